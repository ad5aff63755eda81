#!/usr/bin/env bash
# Draws the pictures compiled into the updater (the device pictures, the spinner ring, the help
# icon) and writes them into Resources/. The drawing lives in tools/artwork/ and is built as the
# make-artwork target, so it uses the same JUCE renderer and Roboto fonts as the app. The output is
# the same on every run: the committed files change only when the drawing does.
#
#   tools/make-artwork.sh [--preview DIR]
#
# --preview DIR also writes each picture as the window shows it at its initial size.
# ARTWORK_BUILD_DIR picks the build directory (default build/artwork); JOBS the build's parallelism.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

preview=()
case ${1-} in
  "") ;;
  --preview)
    [[ $# -eq 2 ]] || { echo "usage: $0 [--preview DIR]" >&2; exit 2; }
    preview=("$2") ;;
  *) echo "usage: $0 [--preview DIR]" >&2; exit 2 ;;
esac

tools/bootstrap.sh

build=${ARTWORK_BUILD_DIR:-build/artwork}
# A build directory given by the caller keeps its own settings.
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" --parallel "${JOBS:-$(nproc)}" --target make-artwork
"$build/tools/artwork/make-artwork" Resources "${preview[@]}" >/dev/null
echo "wrote the pictures into $root/Resources"
