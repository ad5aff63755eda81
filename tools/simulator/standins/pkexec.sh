# Stand-in for polkit's pkexec on a simulated computer, sourced by a script that sets $answer: the
# authentication agent's answer to the one prompt of each run: accept (the user gives the password),
# decline (dismisses the dialog), no-agent (none is running), not-authorized (polkit's rules say no) or
# abort (pkexec dies of a signal, as its terminal prompt does at the end of its input). With $prompts set, each prompt adds a line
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

# The variables pkexec keeps for the program, and refuses the whole run for: a SHELL that /etc/shells does
# not name, or any other of them with a '/' (but XAUTHORITY, a path), a '%' or a '..' in it.
for name in SHELL LANG LINGUAS LANGUAGE LC_COLLATE LC_CTYPE LC_MESSAGES LC_MONETARY LC_NUMERIC LC_TIME LC_ALL \
  TERM COLORTERM DISPLAY XAUTHORITY; do
  eval "set_=\${$name+yes} value=\${$name-}"
  [ -n "$set_" ] || continue
  if [ "$name" = SHELL ]; then
    grep -qxF -- "$value" /etc/shells && continue
    echo "The value for the SHELL variable was not found in the /etc/shells file" >&2
    exit 127
  fi
  suspicious=""
  case "$value" in *%* | *..*) suspicious=yes ;; esac
  case "$name:$value" in XAUTHORITY:*) ;; */*) suspicious=yes ;; esac
  if [ -n "$suspicious" ]; then
    echo "The value for environment variable $name contains suspicious content" >&2
    exit 127
  fi
done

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
  not-authorized)
    echo "Error executing command as another user: Not authorized" >&2
    exit 127
    ;;
  abort)
    kill -s TRAP $$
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
