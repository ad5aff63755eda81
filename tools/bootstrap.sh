#!/usr/bin/env bash
# Installs the Debian packages that building and testing the updater need, when they are missing.
# Quiet when everything is there; safe to run any number of times.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  juce-modules-source libfmt-dev libserialport-dev libudev-dev
  googletest libgtest-dev libgmock-dev
  xvfb xdotool imagemagick tesseract-ocr tesseract-ocr-eng
  fonts-roboto-unhinted dfu-util umockdev libumockdev-dev
  dpkg-dev desktop-file-utils appstream lintian libxml2-utils polkitd pkexec dbus libglib2.0-dev
  clang libclang-rt-14-dev lld
  libbenchmark-dev gnuplot-nox procps python3
  openssl libssl-dev osslsigncode
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "bootstrap: installing ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "bootstrap: run as root or install sudo" >&2; exit 1; }
  sudo=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
