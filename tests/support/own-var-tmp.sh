#!/usr/bin/env bash
# Runs a command with a /var/tmp of its own (a private mount namespace), so that the program's machine-wide
# single-instance lock, which lives there, is the command's alone and program tests can run side by side.
#   own-var-tmp.sh COMMAND [ARGUMENT]...
set -euo pipefail

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
rc=0
unshare --mount --propagation private bash -c 'mount --bind "$1" /var/tmp && shift && "$@"' _ "$folder" "$@" || rc=$?
exit $rc
