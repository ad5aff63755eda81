# Stand-in for the DFU tool, only for what no device can make the real tool do; sourced by a script that
# sets:
#   write_hangs  how many writes hang, or "always" (write-faults.sh)
#   write_flood  bytes of dots, without a line break, a write prints before its progress
# and progress_pause, the seconds between two progress lines; standins is the folder of the stand-ins.
# As strict as the tool on the program's command lines: a device is listed when it has a DFU interface and
# a device node, as the real tool lists what libusb can open; a write reads its whole image first and
# writes only to a device that -d names and that sits at the port path -p names, when given (the real
# tool's exact match: "1-1" is not "1-1.2"). Its texts are the real tool's (docs/simulator.md). (Only
# existence tests: the simulated world does not answer the shell's access checks.)

. "$standins/write-faults.sh"

dfu_devices() {
  for intf in /sys/bus/usb/devices/*:*; do
    [ -f "$intf/bInterfaceClass" ] || continue
    read -r cls < "$intf/bInterfaceClass"
    read -r sub < "$intf/bInterfaceSubClass"
    [ "$cls" = fe ] && [ "$sub" = 01 ] || continue
    dev=${intf%:*}
    read -r vid < "$dev/idVendor"
    read -r pid < "$dev/idProduct"
    read -r bus < "$dev/busnum"
    read -r num < "$dev/devnum"
    [ -e "$(printf '/dev/bus/usb/%03d/%03d' "$bus" "$num")" ] || continue
    printf 'Found DFU: [%s:%s] ver=0200, devnum=%s, cfg=1, intf=0, path="%s", alt=0, name="@External Flash  /0x90000000/64*064Kg", serial="205E3A8E5748"\n' \
      "$vid" "$pid" "$num" "${dev##*/}"
  done
}

echo "dfu-util 0.11"
echo ""

if [ "$#" -eq 1 ] && [ "$1" = -l ]; then
  dfu_devices
  exit 0
fi

wanted="" path="" alt="" image=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    -d) wanted=$2 ;;
    -p) path=$2 ;;
    -s) alt=$2 ;;
    -D) image=$2 ;;
    *)
      echo "dfu-util: unknown arguments: $*"
      exit 64
      ;;
  esac
  [ "$#" -ge 2 ] || {
    echo "dfu-util: option $1 needs an argument"
    exit 64
  }
  shift 2
done

case "$wanted" in
  ,????:????) wanted=${wanted#,} ;;
  *)
    echo "dfu-util: Invalid match specifier: $wanted"
    exit 64
    ;;
esac
if [ "$alt" != "0x90000000:leave:mass-erase:force" ] || [ -z "$image" ]; then
  echo "dfu-util: unexpected download arguments: -s $alt -D $image"
  exit 64
fi

# The real tool reads the whole image before it looks for the device.
if ! [ -f "$image" ] || ! [ -r "$image" ]; then
  echo "dfu-util: Could not open file $image for reading: No such file or directory"
  exit 74
fi
size=$(($(wc -c < "$image") + 0))
echo "dfu-util: Warning: Invalid DFU suffix signature"
echo "dfu-util: A valid DFU suffix will be required in a future dfu-util release"

if ! dfu_devices | grep "\[$wanted\]" | grep -q -F "path=\"${path:-}${path:+\"}"; then
  echo "dfu-util: No DFU capable USB device available"
  exit 74
fi
echo "Opening DFU capable USB device..."
echo "Device ID $wanted"
echo "Downloading element to address = 0x90000000, size = $size"
hang_if_due "$(printf 'Download\t[=====                    ]  21%%        %d bytes' $((size / 5)))" 74
if [ -n "${write_flood:-}" ]; then
  head -c "$write_flood" /dev/zero | tr '\0' .
fi
for p in 4 21 47 73 100; do
  [ -n "${progress_pause:-}" ] && sleep "$progress_pause"
  printf 'Download\t[=========================] %3d%%       %d bytes\n' "$p" $((p * size / 100))
done
echo "Download done."
echo "File downloaded successfully"
echo "Submitting leave request..."
# The boot loader in the simulator leaves DFU mode, as the real tool's request makes it.
[ -z "${SIM_PID:-}" ] || kill -s URG "$SIM_PID"
echo "Transitioning to dfuMANIFEST state"
exit 0
