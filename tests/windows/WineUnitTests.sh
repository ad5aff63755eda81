#!/usr/bin/env bash
# A Windows test program run whole under Wine, in a prefix of its own, with no display.
#   WineUnitTests.sh <test exe>
set -euo pipefail

tests=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"
# shellcheck source=wine.sh
source "$here/wine.sh"

start_wine_prefix
# Unit tests need no display; a name that is none keeps Wine's window driver off any X server.
export DISPLAY=no-display
timeout -k 5 600 wine "$tests" --gtest_brief=1
