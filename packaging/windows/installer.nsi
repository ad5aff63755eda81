; The Windows installer: the program, dfu-util.exe and, when the build is given a firmware package, its
; Images folder, in a folder of their own under Program Files; a Start menu entry; and an uninstaller that
; Apps & features lists. Built by make-installer.sh, which gives these with -D:
;   VERSION, PROGRAM_FILE, DFU_UTIL_FILE, ICON_FILE, OUT_FILE, and IMAGES_DIR when there are images.
Unicode true
Target amd64-unicode
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; A file that cannot be written (the program still running) ends the install instead of leaving the old one
; under the new version.
AllowSkipFiles off

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "Sentrox Firmware Updater"
!define PUBLISHER "Vantorel"
!define PROGRAM "${PRODUCT}.exe"
!define UNINSTALLER "Uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The manifest asks for elevation; where Windows gives none (UAC off, a standard user), say so and stop
; before anything is written, with Windows' own code for it.
!macro REQUIRE_ADMIN
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_OK|MB_ICONSTOP "$(^Name) must be run by an administrator." /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
  SetShellVarContext all
!macroend

Function .onInit
  !insertmacro REQUIRE_ADMIN
FunctionEnd

Function un.onInit
  !insertmacro REQUIRE_ADMIN
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  File "/oname=${PROGRAM}" "${PROGRAM_FILE}"
  File "/oname=dfu-util.exe" "${DFU_UTIL_FILE}"
  !ifdef IMAGES_DIR
    File /r "${IMAGES_DIR}"
  !endif
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; Apps & features shows the size in KB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section Uninstall
  ; The driver package and the certificate the program put into this PC's stores are removed by the
  ; program itself, which exits 0 once they are gone. Where it cannot, the files stay, so that uninstalling
  ; again can remove them; silently that ends the uninstall with code 2.
  ClearErrors
  ExecWait '"$INSTDIR\${PROGRAM}" --remove-driver' $0
  ${If} ${Errors}
    StrCpy $0 "the program could not be started"
  ${ElseIf} $0 != 0
    StrCpy $0 "exit code $0"
  ${Else}
    StrCpy $0 ""
  ${EndIf}
  ${If} $0 != ""
    MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
      "The USB driver package and the certificate that $(^Name) added to this PC could not be removed ($0). The log in Documents\Vantorel says why. Close $(^Name) if it runs, and uninstall again.$\r$\n$\r$\nUninstall anyway? The driver package and the certificate then stay on this PC: remove the package with pnputil /delete-driver, and the certificate in certlm.msc under Trusted Root Certification Authorities and Trusted Publishers." \
      /SD IDNO IDYES remove_files
    SetErrorLevel 2
    Abort "The USB driver package and the certificate could not be removed ($0); nothing was uninstalled."
  ${EndIf}

remove_files:
  ; Only what was installed: never the folder with whatever else someone put there (firmware copied in
  ; by hand), and never the user's log.
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\dfu-util.exe"
  !ifdef IMAGES_DIR
    RMDir /r "$INSTDIR\Images"
  !endif
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
SectionEnd
