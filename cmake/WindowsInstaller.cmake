# The Windows program's tools and installer. dfu-util.exe, cross-built into the MinGW prefix by
# tools/bootstrap-windows.sh, lies beside the program as it does once installed; the installer
# (packaging/windows) holds both and, when SENTROX_FIRMWARE_PACKAGE names a firmware package folder, its
# Images folder. esptool cannot be built here: the user installs it (docs/hardware.md).
if(NOT WIN32 OR MSVC)
  return()
endif()

set(SENTROX_FIRMWARE_PACKAGE "" CACHE PATH "Firmware package folder (holding Images) for the Windows installer")

find_program(SENTROX_DFU_UTIL_EXE dfu-util.exe PATHS "${SENTROX_MINGW_PREFIX}/bin" NO_DEFAULT_PATH)
if(NOT SENTROX_DFU_UTIL_EXE)
  message(FATAL_ERROR "dfu-util.exe not found in ${SENTROX_MINGW_PREFIX}/bin: run tools/bootstrap-windows.sh")
endif()
add_custom_command(TARGET SentroxFirmwareUpdater POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${SENTROX_DFU_UTIL_EXE}" "$<TARGET_FILE_DIR:SentroxFirmwareUpdater>/dfu-util.exe")

find_program(SENTROX_MAKENSIS makensis)
if(NOT SENTROX_MAKENSIS)
  message(FATAL_ERROR "makensis not found: run tools/bootstrap-windows.sh")
endif()
set(SENTROX_INSTALLER "${PROJECT_BINARY_DIR}/Sentrox-Firmware-Updater-Setup-${SENTROX_VERSION}.exe")
set(installer_script "${PROJECT_SOURCE_DIR}/packaging/windows/make-installer.sh")
# JUCE's own icon file, made from the same pictures as the program's icon groups.
set(SENTROX_INSTALLER_ICON "${PROJECT_BINARY_DIR}/SentroxFirmwareUpdater_artefacts/JuceLibraryCode/icon.ico")
set(package_files "")
if(SENTROX_FIRMWARE_PACKAGE)
  file(GLOB_RECURSE package_files CONFIGURE_DEPENDS "${SENTROX_FIRMWARE_PACKAGE}/Images/*")
endif()
add_custom_command(OUTPUT "${SENTROX_INSTALLER}"
  COMMAND bash "${installer_script}" "$<TARGET_FILE:SentroxFirmwareUpdater>" "${SENTROX_DFU_UTIL_EXE}"
    "${SENTROX_INSTALLER_ICON}" "${SENTROX_VERSION}" "${SENTROX_INSTALLER}" "${SENTROX_FIRMWARE_PACKAGE}"
  DEPENDS SentroxFirmwareUpdater "${installer_script}" "${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi"
    "${SENTROX_DFU_UTIL_EXE}" ${package_files}
  COMMENT "Making ${SENTROX_INSTALLER}"
  VERBATIM)
add_custom_target(sentrox_installer ALL DEPENDS "${SENTROX_INSTALLER}")
