# Installing on Linux and the Debian package. The program looks for its tools and its Images folder in
# its own folder, so it gets a folder of its own (lib/sentrox-firmware-updater below the prefix) and a
# link to it in the PATH. Beside them: the desktop entry, the icons, the AppStream data, the udev rule that
# gives the user at the seat the maker's devices, and the guide to real hardware.
if(NOT (UNIX AND NOT APPLE))
  return()
endif()

include(GNUInstallDirs)

set(SENTROX_PACKAGE_NAME "sentrox-firmware-updater")
set(SENTROX_APP_ID "com.vantorel.SentroxFirmwareUpdater")
set(SENTROX_INSTALL_APPDIR "lib/${SENTROX_PACKAGE_NAME}")

set(packaging_source "${PROJECT_SOURCE_DIR}/packaging/linux")
set(packaging_binary "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${packaging_binary}")

# A umask of the build machine must not end up in the package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS SentroxFirmwareUpdater sentrox-access-rule RUNTIME DESTINATION "${SENTROX_INSTALL_APPDIR}")

# pkexec shows the action's message and keeps the rights a few minutes for a helper at exactly this path;
# the path is the one the install gives it (the package's prefix under CPack), so it is written then.
# polkit reads /usr/share/polkit-1/actions only: below another prefix pkexec asks in its general words.
set(SENTROX_POLICY "${SENTROX_APP_ID}.policy")
install(CODE "
  set(SENTROX_HELPER_PATH \"\${CMAKE_INSTALL_PREFIX}/${SENTROX_INSTALL_APPDIR}/sentrox-access-rule\")
  configure_file(\"${packaging_source}/${SENTROX_POLICY}.in\" \"${packaging_binary}/${SENTROX_POLICY}\" @ONLY)
")
install(FILES "${packaging_binary}/${SENTROX_POLICY}" DESTINATION "${CMAKE_INSTALL_DATADIR}/polkit-1/actions")

# Relative, so that a staged or relocated tree works as well; the program finds its own folder through
# the link.
file(RELATIVE_PATH SENTROX_LINK_TARGET "/prefix/${CMAKE_INSTALL_BINDIR}"
  "/prefix/${SENTROX_INSTALL_APPDIR}/${SENTROX_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${packaging_binary}/bin")
file(CREATE_LINK "${SENTROX_LINK_TARGET}" "${packaging_binary}/bin/${SENTROX_PACKAGE_NAME}" SYMBOLIC)
install(FILES "${packaging_binary}/bin/${SENTROX_PACKAGE_NAME}" DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The system's dfu-util beside the program, as the build puts it there: a relative link from the folder
# the install gives the program, so that the package's tree holds no link out of itself. esptool has no
# Debian package: docs/hardware.md says how to put it beside the program.
install(CODE "
  set(app_dir \"\${CMAKE_INSTALL_PREFIX}/${SENTROX_INSTALL_APPDIR}\")
  file(RELATIVE_PATH link \"\${app_dir}\" /usr/bin/dfu-util)
  file(CREATE_LINK \"\${link}\" \"\$ENV{DESTDIR}\${app_dir}/dfu-util\" SYMBOLIC)
")

# The firmware images are the maker's and come in their own package; the folder waits for them.
install(FILES "${packaging_source}/Images-README.txt" DESTINATION "${SENTROX_INSTALL_APPDIR}/Images"
  RENAME README.txt)

install(FILES "${packaging_source}/${SENTROX_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

# Software centres show the approved screens (docs/screens/rendered), published under this address with their
# file names.
set(SENTROX_SCREENSHOTS_URL "https://${SENTROX_HELP_HOST}/updater/screenshots"
  CACHE STRING "Where the approved screens are published for software centres (https, no trailing slash)")
configure_file("${packaging_source}/${SENTROX_APP_ID}.metainfo.xml.in"
  "${packaging_binary}/${SENTROX_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${packaging_binary}/${SENTROX_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# Desktop icons from the artwork of the Windows icon groups: the small sizes from the simpler 48 px master,
# which stays readable, the large ones from the 256 px master.
find_program(SENTROX_CONVERT convert REQUIRED)
set(icon_outputs)
foreach(size 16 22 24 32 48 64 128 256)
  if(size LESS_EQUAL 48)
    set(icon_source "${PROJECT_SOURCE_DIR}/Resources/icon-48.png")
  else()
    set(icon_source "${PROJECT_SOURCE_DIR}/Resources/icon-256.png")
  endif()
  set(icon_dir "${packaging_binary}/icons/${size}x${size}/apps")
  set(icon_file "${icon_dir}/${SENTROX_APP_ID}.png")
  add_custom_command(OUTPUT "${icon_file}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${icon_dir}"
    # No time stamps: the same artwork gives the same files.
    COMMAND "${SENTROX_CONVERT}" "${icon_source}" -filter Lanczos -resize "${size}x${size}" -strip
      -define png:exclude-chunks=date,time -define png:color-type=6 "PNG32:${icon_file}"
    DEPENDS "${icon_source}"
    VERBATIM)
  list(APPEND icon_outputs "${icon_file}")
endforeach()
add_custom_target(sentrox_desktop_icons ALL DEPENDS ${icon_outputs})
install(DIRECTORY "${packaging_binary}/icons/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor")

install(FILES "${packaging_source}/70-sentrox-firmware-updater.rules" DESTINATION "${SENTROX_UDEV_RULES_DIR}")

install(FILES "${packaging_source}/copyright" "${PROJECT_SOURCE_DIR}/docs/hardware.md"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${SENTROX_PACKAGE_NAME}")

# The changelog and the manual page, compressed as Debian keeps them: no name or time stamp in the gzip
# header, so that the same text gives the same file.
find_program(SENTROX_GZIP gzip REQUIRED)
set(compressed)
foreach(pair "changelog|changelog.gz" "${SENTROX_PACKAGE_NAME}.1|${SENTROX_PACKAGE_NAME}.1.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT "${packaging_binary}/${output}"
    COMMAND sh -c "'${SENTROX_GZIP}' -9nc \"$1\" > \"$2\"" gzip "${packaging_source}/${source}" "${packaging_binary}/${output}"
    DEPENDS "${packaging_source}/${source}"
    VERBATIM)
  list(APPEND compressed "${packaging_binary}/${output}")
endforeach()
add_custom_target(sentrox_packaging_docs ALL DEPENDS ${compressed})
install(FILES "${packaging_binary}/changelog.gz" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${SENTROX_PACKAGE_NAME}")
install(FILES "${packaging_binary}/${SENTROX_PACKAGE_NAME}.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${SENTROX_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${SENTROX_VERSION}")
set(CPACK_PACKAGE_VENDOR "Vantorel")
set(CPACK_PACKAGE_CONTACT "Vantorel <support@vantorel.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for Vantorel's Sentrox and Tovik USB audio devices")
set(CPACK_PACKAGE_DESCRIPTION
  "Updates the wireless module and the main firmware of the Sentrox 60,
Sentrox 30, Tovik Duo, Tovik Rim and Tovik Stage one screen at a time, and
gives the user at the seat access to these devices without root. The firmware
images come in Vantorel's own firmware package. The wireless module is written
with esptool, which is put beside the program by hand: see hardware.md in
/usr/share/doc/sentrox-firmware-updater.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
# The install's prefix is the package's (/usr) while it runs, for the paths written at install time.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${SENTROX_HELP_HOST}/")
# What the program links comes from dpkg-shlibdeps; the X11 libraries JUCE opens itself when it opens the
# display are added by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "dfu-util, libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2")
# The "Help Center" link opens the browser through xdg-open; JUCE opens libXss only to hold off the screen saver.
# Without udev, which reads the package's rule, nobody but root may open the devices; pkexec (apart from
# polkitd in Debian 12) asks for the rights where a rule must be installed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libxss1, udev, pkexec")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${packaging_source}/postinst;${packaging_source}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
