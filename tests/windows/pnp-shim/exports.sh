#!/usr/bin/env bash
# Writes the shim's module definition: its own three calls, and every other export of Wine's setupapi.dll
# forwarded to that DLL under the name wsetupapi.dll.
#   exports.sh <objdump> <Wine's setupapi.dll> <out.def>
set -euo pipefail
objdump=$1 wine_dll=$2 out=$3
own=(CM_Locate_DevNodeW CM_Get_Parent CM_Get_DevNode_PropertyW)
{
  echo "LIBRARY setupapi.dll"
  echo "EXPORTS"
  printf '%s\n' "${own[@]}"
  "$objdump" -p "$wine_dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([A-Za-z_][A-Za-z0-9_@]*\)$/\1/p' |
    grep -vxF -f <(printf '%s\n' "${own[@]}") | sed 's/.*/&=wsetupapi.&/'
} >"$out.new"
[[ $(wc -l <"$out.new") -gt 100 ]] || { echo "exports.sh: no exports read from $wine_dll" >&2; exit 1; }
mv "$out.new" "$out"
