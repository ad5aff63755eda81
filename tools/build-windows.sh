#!/usr/bin/env bash
# Builds the Windows program on Linux, from a fresh machine: installs what the cross-build needs
# (tools/bootstrap-windows.sh), then "Sentrox Firmware Updater.exe" with MinGW-w64, one .exe that imports
# only the system's DLLs, dfu-util.exe beside it, the installer, and the Windows tests.
#   tools/build-windows.sh [build folder]     (default: build/windows)
# SENTROX_MINGW_PREFIX: where the cross-built libraries go (default: build/mingw-deps), kept between builds.
# SENTROX_FIRMWARE_PACKAGE: a firmware package folder (holding Images) for the installer to hold.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/windows}
prefix=${SENTROX_MINGW_PREFIX:-$root/build/mingw-deps}
jobs=${SENTROX_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}

"$root/tools/bootstrap-windows.sh" "$prefix"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DSENTROX_MINGW_PREFIX="$prefix" -DSENTROX_FIRMWARE_PACKAGE="${SENTROX_FIRMWARE_PACKAGE:-}" \
  -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$jobs"
echo "build-windows: $build/SentroxFirmwareUpdater_artefacts/Release/Sentrox Firmware Updater.exe"
echo "build-windows: $(ls "$build"/Sentrox-Firmware-Updater-Setup-*.exe)"
