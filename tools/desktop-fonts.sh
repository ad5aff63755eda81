#!/usr/bin/env bash
# Prints a folder that holds a desktop's fonts, Debian's Noto set (fonts-noto-core), unpacked from the package
# without installing it: a test or a benchmark shows it to a program as the user's own fonts folder, and the
# machine's fonts stay as they are. The folder (build/desktop-fonts unless given) is kept for the next run.
#
#   tools/desktop-fonts.sh [FOLDER]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
folder=$(realpath -m "${1:-$root/build/desktop-fonts}")
package=fonts-noto-core

if [[ ! -f $folder/.complete ]]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  # apt-get download writes into the working folder, and as root only into one its sandbox user may write.
  chmod 755 "$scratch"
  if ! (cd "$scratch" && apt-get download -qq "$package" 2>/dev/null); then
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    (cd "$scratch" && apt-get download -qq "$package")
  fi
  dpkg-deb -x "$scratch"/"$package"_*.deb "$scratch/unpacked"
  rm -rf "$folder"
  mkdir -p "$folder"
  cp -r "$scratch/unpacked/usr/share/fonts/." "$folder/"
  touch "$folder/.complete"
fi

echo "$folder"
