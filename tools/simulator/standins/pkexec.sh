# Stand-in for polkit's pkexec on a simulated computer, sourced by a script that sets $answer: the
# authentication agent's answer to the one prompt of each run: accept (the user gives the password),
# decline (dismisses the dialog) or no-agent (none is running). With $prompts set, each prompt adds a line
# to that file. On acceptance it runs the program as root would: in pkexec's clean environment, with only
# the simulated computer's view of its devices and files kept, and with the rights to write udev's rules.

for argument in "$@"; do
  case "$argument" in
    --disable-internal-agent | --keep-cwd) shift ;;
    --user | -u | --help | --version)
      echo "pkexec stand-in: option $argument not simulated" >&2
      exit 127
      ;;
    *) break ;;
  esac
done

if [ $# -eq 0 ]; then
  echo "pkexec --version | --help | [--user username] PROGRAM [ARGUMENTS...]" >&2
  exit 127
fi

program=$1
case "$program" in
  /*) ;;
  *)
    # The real tool looks a bare name up on its own PATH; the updater always names the helper in full.
    echo "pkexec stand-in: '$program' is not an absolute path" >&2
    exit 127
    ;;
esac
if [ ! -x "$program" ] || [ -d "$program" ]; then
  echo "Cannot run program $program: No such file or directory" >&2
  exit 127
fi

[ -z "${prompts:-}" ] || echo "$program" >>"$prompts"

case "${answer:-}" in
  accept) ;;
  decline)
    echo "Error executing command as another user: Request dismissed" >&2
    exit 126
    ;;
  no-agent)
    echo "Error executing command as another user: No authentication agent found." >&2
    exit 127
    ;;
  *)
    echo "pkexec stand-in: no answer set" >&2
    exit 127
    ;;
esac

for name in LD_PRELOAD UMOCKDEV_DIR SIM_UDEV_RULES_DIR SIM_UDEVADM SIM_PKEXEC; do
  eval "value=\${$name-}"
  [ -z "$value" ] || set -- "$name=$value" "$@"
done
exec /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root USER=root LOGNAME=root SHELL=/bin/sh \
  "PKEXEC_UID=$(id -u)" "$@"
