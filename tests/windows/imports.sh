# Sourced by the tests that read a Windows program's headers: fails (through the caller's `fail`) unless
# every DLL the program imports is one of Windows' own.
#   expect_only_windows_dlls <objdump -p output>
expect_only_windows_dlls() {
  local dll
  while read -r dll; do
    case ${dll,,} in
      advapi32.dll | comdlg32.dll | dxgi.dll | gdi32.dll | imm32.dll | kernel32.dll | msvcrt.dll | ole32.dll | \
        oleaut32.dll | setupapi.dll | shell32.dll | shlwapi.dll | user32.dll | version.dll | wininet.dll | \
        winmm.dll | ws2_32.dll | wsock32.dll | cfgmgr32.dll | crypt32.dll) ;;
      *) fail "imports $dll, which Windows does not have" ;;
    esac
  done < <(sed -n 's/^\s*DLL Name: //p' <<<"$1")
}
