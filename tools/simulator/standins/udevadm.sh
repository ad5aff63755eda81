# Stand-in for udev's administration tool in a simulation, sourced by a script. A trigger applies the access
# rules installed in the simulated rules directory (SIM_UDEV_RULES_DIR) to the USB devices it matches: a
# device that a rule names gets a device node this user can open, as the real rule grants. Reloading and
# settling just succeed, unless $reload_fails is set: then udev does not answer a reload, as when its
# daemon is not running.

if [ "$1" = control ] && [ -n "${reload_fails:-}" ]; then
  echo "Failed to send reload request: Connection refused" >&2
  exit 1
fi

case "$1" in
  control | settle) exit 0 ;;
  trigger) ;;
  *)
    echo "udevadm: unknown command '$1'" >&2
    exit 2
    ;;
esac

vid="" pid=""
for argument in "$@"; do
  case "$argument" in
    --attr-match=idVendor=*) vid=${argument#--attr-match=idVendor=} ;;
    --attr-match=idProduct=*) pid=${argument#--attr-match=idProduct=} ;;
  esac
done

for dev in /sys/bus/usb/devices/*; do
  [ -f "$dev/idVendor" ] || continue
  read -r v < "$dev/idVendor"
  read -r p < "$dev/idProduct"
  [ "$v" = "$vid" ] && [ "$p" = "$pid" ] || continue
  grep -q -s -F "ATTR{idVendor}==\"$v\", ATTR{idProduct}==\"$p\"" "${SIM_UDEV_RULES_DIR:-/nonexistent}"/*.rules ||
    continue
  read -r bus < "$dev/busnum"
  read -r num < "$dev/devnum"
  node=$(printf '%s/dev/bus/usb/%03d/%03d' "$UMOCKDEV_DIR" "$bus" "$num")
  mkdir -p "${node%/*}" && : > "$node"
done
exit 0
