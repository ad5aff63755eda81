#!/usr/bin/env bash
# Installs what cross-building and running the Windows program needs: Debian's MinGW-w64, Wine, icoutils
# and NSIS, the libraries Debian does not ship for MinGW (libpng, libjpeg, fmt, googletest), built
# statically from Debian's own sources into a prefix, and dfu-util.exe, built there from Debian's dfu-util
# and libusb-1.0 into the prefix's bin. Quiet when everything is there.
#   tools/bootstrap-windows.sh <prefix>
set -euo pipefail

prefix=${1:?usage: bootstrap-windows.sh <prefix>}
here=$(cd "$(dirname "$0")" && pwd)

"$here/bootstrap.sh"

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  wine wine64 icoutils nsis dpkg-dev xz-utils bzip2
)

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "bootstrap-windows: run as root or install sudo" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "bootstrap-windows: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# One stamp per recipe and version: a changed recipe below gives a new stamp and a rebuild.
stamp="$prefix/.built-png1.6.39-jpeg2.1.5-fmt9.1.0-gtest2"
dfu_stamp="$prefix/.built-dfu-util0.11-libusb1.0.26-stripped"
[[ -f $stamp && -f $dfu_stamp ]] && exit 0

# The libraries' sources come from Debian's source packages, with Debian's patches applied.
if ! apt-get source --print-uris libpng1.6 2>/dev/null | grep -q "^'"; then
  echo "bootstrap-windows: adding Debian's source archive"
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm bookworm-updates" \
    "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
    "${sudo[@]}" tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  "${sudo[@]}" apt-get update -qq
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$prefix"
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

# run_logged NAME COMMAND...: runs the command with its output in NAME's log, shown only when it fails.
run_logged() {
  local name=$1
  shift
  "$@" >>"$work/$name.log" 2>&1 || { cat "$work/$name.log" >&2; echo "bootstrap-windows: $name failed" >&2; exit 1; }
}

# The DFU tool that goes beside the program and into the installer: libusb linked in, so that it needs
# only Windows' own DLLs. libusb's Windows backend reaches WinUSB through the system's DLLs at run time.
if [[ ! -f $dfu_stamp ]]; then
  echo "bootstrap-windows: building dfu-util.exe with libusb-1.0 for MinGW into $prefix"
  (cd "$work" && run_logged source apt-get source -qq dfu-util libusb-1.0)
  mkdir -p "$work/usb-prefix" "$work/build-libusb" "$work/build-dfu-util"
  (cd "$work/build-libusb" &&
    run_logged libusb "$work"/libusb-1.0-*/configure --host=x86_64-w64-mingw32 --prefix="$work/usb-prefix" \
      --enable-static --disable-shared --disable-udev &&
    run_logged libusb make -j"$jobs" install)
  (cd "$work/build-dfu-util" &&
    run_logged dfu-util env PKG_CONFIG_LIBDIR="$work/usb-prefix/lib/pkgconfig" PKG_CONFIG_PATH= \
      "$work"/dfu-util-*/configure --host=x86_64-w64-mingw32 --prefix="$work/usb-prefix" LDFLAGS=-static &&
    run_logged dfu-util make -j"$jobs")
  mkdir -p "$prefix/bin"
  install -m 755 -s --strip-program=x86_64-w64-mingw32-strip "$work"/build-dfu-util/src/dfu-util.exe \
    "$prefix/bin/dfu-util.exe"
  touch "$dfu_stamp"
fi
[[ -f $stamp ]] && exit 0

echo "bootstrap-windows: building libpng, libjpeg, fmt and googletest for MinGW into $prefix"
(cd "$work" && apt-get source -qq libpng1.6 libjpeg-turbo fmtlib >/dev/null 2>&1)

toolchain="$here/../cmake/mingw-w64-x86_64.cmake"
cross=(-G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSENTROX_MINGW_PREFIX="$prefix"
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_POLICY_DEFAULT_CMP0074=NEW -Wno-dev)

build() { # <name> <source> <cmake options>...
  local name=$1 source=$2
  shift 2
  run_logged "$name" cmake -S "$source" -B "$work/build-$name" "${cross[@]}" "$@"
  run_logged "$name" cmake --build "$work/build-$name" --parallel "$jobs"
  run_logged "$name" cmake --install "$work/build-$name"
}

build png "$work"/libpng1.6-*/ -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_ROOT=/usr/x86_64-w64-mingw32
# The SIMD code needs nasm for Windows objects; the plain C path decodes the same pictures. Its own
# install-dir module reads relative folders against the working folder. JUCE's loader reads the library's
# internal header too (JPEG_INTERNALS), which the library does not install.
build jpeg "$work"/libjpeg-turbo-*/ -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
  -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include"
cp "$work"/libjpeg-turbo-*/jpegint.h "$prefix/include/"
build fmt "$work"/fmtlib-*/ -DFMT_DOC=OFF -DFMT_TEST=OFF
# googletest's sources come with Debian's googletest package.
build gtest /usr/src/googletest -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF

touch "$stamp"
