#!/usr/bin/env bash
# The probe on a private X server: a close request left in Xlib's queue reaches the window.
set -euo pipefail

probe=$1 close_window=$2
# shellcheck source=../support/xvfb.sh
source "$(dirname "$0")/../support/xvfb.sh"
trap stop_xvfb EXIT
start_xvfb
"$close_window" --prepare
"$probe" "$close_window"
