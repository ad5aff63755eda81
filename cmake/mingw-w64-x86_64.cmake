# Cross-builds the Windows program on Linux with Debian's MinGW-w64 (the posix thread model, which
# std::thread and std::mutex need). The libraries Debian does not ship for MinGW (libpng, libjpeg, fmt,
# googletest) are built from Debian's sources into SENTROX_MINGW_PREFIX by tools/build-windows.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SENTROX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SENTROX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SENTROX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SENTROX_MINGW_TRIPLE}-windres)

if(NOT SENTROX_MINGW_PREFIX)
  set(SENTROX_MINGW_PREFIX "$ENV{SENTROX_MINGW_PREFIX}")
endif()
set(SENTROX_MINGW_PREFIX "${SENTROX_MINGW_PREFIX}" CACHE PATH "Where the cross-built libraries are installed")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SENTROX_MINGW_PREFIX)

# Target libraries from the MinGW tree and the cross-built prefix only; programs (juceaide, windres,
# wine) from the host. JUCE's CMake package is the host's: it holds module sources and a host juceaide.
set(CMAKE_FIND_ROOT_PATH /usr/${SENTROX_MINGW_TRIPLE} ${SENTROX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "JUCE's CMake package (the host's)")

# One .exe that imports only the system's DLLs: no MinGW runtime to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Debian's MinGW zlib comes as a DLL import library and a static one: the static one, for the one .exe.
set(ZLIB_LIBRARY /usr/${SENTROX_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "zlib, static")
