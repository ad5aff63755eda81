# Stand-in for the ESP32 tool, sourced by a script that sets, when it wants a fault:
#   esp_probe  text the probe prints instead of the chip's name (and exits 2)
#   esp_write  text a failed write prints instead of its success (and exits 2)
#   write_hangs  how many writes hang, or "always" (write-faults.sh)
#   write_flood  bytes of trace lines a write prints before its progress
# and, for a write that takes its time, progress_pause: the seconds between two progress lines; standins is
# the folder of the stand-ins. esp_version 5 makes it print as esptool 5 does (default: 4, as 4.7).
#
# As strict as the tool's command line: unknown options, commands, choices, numbers that are none, address
# and file pairs that are incomplete, files that cannot be opened and overlapping images are refused as
# esptool refuses them. It looks at the USB world it runs in: the port given must exist and be the
# wireless module's (Espressif's), and without one some Espressif device must be attached. A write puts
# each file's bytes at its offset into the module's flash, which the roads compare with the package's
# images: for the module of the board on the computer's first port (1-1) the file esp_flash (default: this
# tool's path with ".flash"), for any other module a file of its own beside it, named with the place of its
# USB device ("esptool.1-2.3.flash"), so that a road sees which module a write went to.

. "$standins/write-faults.sh"
# shellcheck source=../../usb-ids.sh
. "$standins/../../usb-ids.sh"

esp_version=${esp_version:-4}
esp_flash=${esp_flash:-$0.flash}

refuse() {
  echo "usage: esptool [-h] [--chip CHIP] [--port PORT] [--baud BAUD] [--before BEFORE] [--after AFTER] ..."
  echo "esptool: error: $*"
  exit 2
}

# A deprecated spelling that esptool 5 still takes, with its warning; 4.x knows only this one.
deprecated() {
  [ "$esp_version" = 5 ] && echo "Warning: Deprecated: $1 is deprecated. Use $2 instead."
  return 0
}

is_number() {
  case "$1" in
    0x[0-9a-fA-F]* | 0X[0-9a-fA-F]*) case "${1#0[xX]}" in *[!0-9a-fA-F]*) return 1 ;; esac ;;
    [0-9]*) case "$1" in *[!0-9]*) return 1 ;; esac ;;
    *) return 1 ;;
  esac
  return 0
}

# one_of OPTION VALUE CHOICE...: the value must be one of the choices.
one_of() {
  option=$1 value=$2
  shift 2
  for choice in "$@"; do
    [ "$value" = "$choice" ] && return 0
  done
  refuse "argument $option: invalid choice: '$value' (choose from $(printf "'%s', " "$@" | sed 's/, $//'))"
}

port="" action=""
while [ $# -gt 0 ] && [ -z "$action" ]; do
  case "$1" in
    --port | -p) [ $# -ge 2 ] || refuse "argument --port/-p: expected one argument"; port=$2; shift ;;
    --baud | -b) is_number "${2:-}" || refuse "argument --baud/-b: invalid arg_auto_int value: '${2:-}'"; shift ;;
    --connect-attempts) is_number "${2:-}" || refuse "argument --connect-attempts: invalid int value: '${2:-}'"; shift ;;
    --before)
      one_of --before "${2:-}" default_reset usb_reset no_reset no_reset_no_sync
      deprecated "Choice '$2' for option '--before'" "'$(echo "$2" | tr _ -)'"
      shift
      ;;
    --after | -a)
      one_of --after "${2:-}" hard_reset soft_reset no_reset no_reset_stub
      deprecated "Choice '$2' for option '--after'" "'$(echo "$2" | tr _ -)'"
      shift
      ;;
    --chip | -c)
      one_of --chip "${2:-}" auto esp8266 esp32 esp32s2 esp32s3 esp32c3 esp32c2 esp32c6 esp32h2 esp32p4
      shift
      ;;
    read_mac) action=probe; deprecated "Command 'read_mac'" "'read-mac'" ;;
    write_flash) action=write; deprecated "Command 'write_flash'" "'write-flash'" ;;
    -*) refuse "unrecognized arguments: $1" ;;
    *) refuse "argument operation: invalid choice: '$1'" ;;
  esac
  shift
done
[ -n "$action" ] || refuse "the following arguments are required: operation"

images="" # offset and file, one pair a line
if [ "$action" = probe ]; then
  [ $# -eq 0 ] || refuse "unrecognized arguments: $*"
else
  while [ $# -gt 0 ]; do
    case "$1" in
      --flash_mode)
        one_of --flash_mode "${2:-}" keep qio qout dio dout
        deprecated "Option '--flash_mode'" "'--flash-mode'"
        shift
        ;;
      --flash_freq)
        one_of --flash_freq "${2:-}" keep 80m 60m 48m 40m 30m 26m 24m 20m 16m 15m 12m
        deprecated "Option '--flash_freq'" "'--flash-freq'"
        shift
        ;;
      --flash_size)
        one_of --flash_size "${2:-}" detect keep 256KB 512KB 1MB 2MB 2MB-c1 4MB 4MB-c1 8MB 16MB 32MB 64MB 128MB
        deprecated "Option '--flash_size'" "'--flash-size'"
        shift
        ;;
      -*) refuse "unrecognized arguments: $1" ;;
      *)
        is_number "$1" || refuse "argument <address> <filename>: Address \"$1\" must be a number"
        [ $# -ge 2 ] || refuse "argument <address> <filename>: Must be pairs of an address and the binary filename to write there"
        [ -r "$2" ] && [ -f "$2" ] || refuse "argument <address> <filename>: [Errno 2] No such file or directory: '$2'"
        images="$images$(($1)) $2
"
        shift
        ;;
    esac
    shift
  done
  [ -n "$images" ] || refuse "the following arguments are required: <address> <filename>"
  # Each image takes whole 4 KiB sectors; two may not share one.
  end=0
  overlap=$(printf '%s' "$images" | sort -n | while read -r offset file; do
    size=$(wc -c < "$file")
    if [ $((offset & ~4095)) -lt "$end" ]; then
      printf 'Detected overlap at address: 0x%x for file: %s' "$offset" "$file"
      break
    fi
    end=$(((offset + size + 4095) & ~4095))
  done)
  [ -z "$overlap" ] || refuse "argument <address> <filename>: $overlap"
fi

if [ "$esp_version" = 5 ]; then
  echo "esptool v5.1.0"
else
  echo "esptool.py v4.7.0"
fi

# The tool's words when nothing answers on the port.
no_connection() {
  echo "Connecting......................................"
  echo ""
  echo "A fatal error occurred: Failed to connect to ESP32-S3: No serial data received."
  exit 2
}

given_port=$port
if [ -n "$port" ]; then
  if [ ! -e "$port" ]; then
    echo "A fatal error occurred: Could not open $port, the port doesn't exist"
    exit 2
  fi
  [ "$esp_version" = 5 ] && echo "Serial port $port:" || echo "Serial port $port"
  vid=""
  read -r vid < "/sys/class/tty/${port##*/}/device/../idVendor" 2>/dev/null || true
  [ "$vid" = "$espressif_vid" ] || no_connection
else
  for tty in /sys/class/tty/*; do
    vid=""
    read -r vid < "$tty/device/../idVendor" 2>/dev/null || continue
    [ "$vid" = "$espressif_vid" ] && port=/dev/${tty##*/} && break
  done
  if [ -z "$port" ]; then
    echo "A fatal error occurred: Could not connect to an Espressif device on any of the 0 available serial ports."
    exit 2
  fi
  echo "Serial port (auto-detected)"
fi

echo "Connecting..."

chip_lines() {
  if [ "$esp_version" = 5 ]; then
    echo "Connected to ESP32-S3 on $port:"
    echo "Chip type:          ESP32-S3 (QFN56) (revision v0.2)"
    echo "Features:           Wi-Fi, BT 5 (LE), Dual Core + LP Core, 240MHz, Embedded PSRAM 8MB (AP_3v3)"
    echo "Crystal frequency:  40MHz"
    echo "USB mode:           USB-Serial/JTAG"
    echo "MAC:                34:85:18:7a:10:2c"
    echo ""
    echo "Stub flasher running."
  else
    echo "Detecting chip type... ESP32-S3"
    echo "Chip is ESP32-S3 (QFN56) (revision v0.2)"
    echo "Features: WiFi, BLE, Embedded PSRAM 8MB (AP_3v3)"
    echo "MAC: 34:85:18:7a:10:2c"
  fi
}

# progress_line ADDRESS PERCENT: one line of the write's progress.
progress_line() {
  if [ "$esp_version" = 5 ]; then
    printf 'Writing at 0x%08x [%-30.*s] %3d.%d%% %d/65536 bytes... \n' "$1" $(($2 * 30 / 100)) \
      "==============================" "$2" $(($2 == 100 ? 0 : $2 % 7)) $(($2 * 655))
  else
    printf 'Writing at 0x%08x... (%d %%)\n' "$1" "$2"
  fi
}

# Esptool 5 resets the chip on the way out whether the command worked or not.
reset_line() {
  echo ""
  echo "Hard resetting via RTS pin..."
}

if [ "$action" = probe ]; then
  if [ -n "${esp_probe:-}" ]; then
    printf '%s\n' "$esp_probe"
    exit 2
  fi
  chip_lines
  reset_line
  exit 0
fi

chip_lines
echo "Changing baud rate to 460800"

hang_if_due "$(progress_line 65536 12)" 2
if [ -n "${write_flood:-}" ]; then
  yes "TRACE +0.003 --- Cmd FLASH_DATA (0x03) | data_len 16400 | wait_response 1 | timeout 10.000" |
    head -c "$write_flood"
fi
if [ -n "${esp_write:-}" ]; then
  progress_line 65536 12
  [ "$esp_version" = 5 ] && reset_line
  printf '%s\n' "$esp_write"
  exit 2
fi
# The board pulled out mid-write (the simulator's unplug-during-module-write, which sets SIM_UNPLUG_DURING):
# the simulator is told, takes the board out of the world, and the tool finds its port gone, as pySerial
# reports it.
case " ${SIM_UNPLUG_DURING:-} " in
  *" module-write "*)
    for p in 12 37; do
      [ -n "${progress_pause:-}" ] && sleep "$progress_pause"
      progress_line 65536 "$p"
    done
    kill -s USR2 "$SIM_PID"
    module_attached() {
      if [ -n "$given_port" ]; then
        [ -e "$given_port" ]
      else
        grep -q -s -x "$espressif_vid" /sys/bus/usb/devices/*/idVendor
      fi
    }
    waited=0
    while module_attached && [ $waited -lt 100 ]; do
      sleep 0.05
      waited=$((waited + 1))
    done
    echo ""
    echo "A serial exception error occurred: device reports readiness to read but returned no data (device disconnected or multiple access on port?)"
    echo "Note: This error originates from pySerial. It is likely not a problem with esptool, but with the hardware connection or drivers."
    exit 1
    ;;
esac

# The module's own flash, by the place of its USB device: the tty's link names the interface that carries it.
link=$(readlink "/sys/class/tty/${port##*/}" 2>/dev/null || true)
module_place=${link%/tty/*}
module_place=${module_place##*/}
module_place=${module_place%%:*}
case $module_place in
  "" | 1-1 | 1-1.*) ;;
  *) esp_flash=${esp_flash%.flash}.$module_place.flash ;;
esac

# Each image into the module's flash at its offset; the last one with its progress shown as it goes.
count=$(printf '%s' "$images" | wc -l)
n=0
printf '%s' "$images" | while read -r offset file; do
  n=$((n + 1))
  size=$(wc -c < "$file")
  printf 'Flash will be erased from 0x%08x to 0x%08x...\n' "$offset" $(((offset + size + 4095) / 4096 * 4096 - 1))
  if [ "$n" -eq "$count" ]; then
    for p in 12 37 62 88 100; do
      [ -n "${progress_pause:-}" ] && sleep "$progress_pause"
      progress_line "$offset" "$p"
    done
  fi
  [ -f "$esp_flash" ] || : > "$esp_flash"
  dd if="$file" of="$esp_flash" bs=65536 seek="$offset" oflag=seek_bytes conv=notrunc status=none
  if [ "$esp_version" = 5 ]; then
    printf 'Wrote %d bytes (%d compressed) at 0x%08x in 0.4 seconds (1294.2 kbit/s).\n' "$size" $((size / 3 + 1)) "$offset"
  else
    printf 'Wrote %d bytes (%d compressed) at 0x%08x in 0.4 seconds (effective 1294.2 kbit/s)...\n' "$size" $((size / 3 + 1)) "$offset"
  fi
  echo "Hash of data verified."
done
if [ "$esp_version" != 5 ]; then
  echo ""
  echo "Leaving..."
  echo "Hard resetting via RTS pin..."
else
  reset_line
fi
exit 0
