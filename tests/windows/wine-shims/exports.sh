#!/usr/bin/env bash
# Writes a shim's module definition: the calls the shim makes itself, and every other export of Wine's DLL
# forwarded to that DLL, which the road puts beside the shim under another name.
#   exports.sh <objdump> <Wine's DLL> <out.def> <module> <Wine's DLL's new name> <own call>...
set -euo pipefail
objdump=$1 wine_dll=$2 out=$3 module=$4 renamed=$5
shift 5
own=("$@")
{
  echo "LIBRARY $module.dll"
  echo "EXPORTS"
  printf '%s\n' "${own[@]}"
  "$objdump" -p "$wine_dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([A-Za-z_][A-Za-z0-9_@]*\)$/\1/p' |
    grep -vxF -f <(printf '%s\n' "${own[@]}") | sed "s/.*/&=$renamed.&/"
} >"$out.new"
[[ $(wc -l <"$out.new") -gt $((${#own[@]} + 2)) ]] || { echo "exports.sh: no exports read from $wine_dll" >&2; exit 1; }
mv "$out.new" "$out"
