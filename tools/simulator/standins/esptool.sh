# Stand-in for the ESP32 tool, sourced by a script that sets, when it wants a fault:
#   esp_probe  text the probe prints instead of the chip's name (and exits 2)
#   esp_write  text a failed write prints instead of its success (and exits 2)
#   write_hangs  how many writes hang, or "always" (write-faults.sh)
#   write_flood  bytes of trace lines a write prints before its progress
# and, for a write that takes its time, progress_pause: the seconds between two progress lines; standins is
# the folder of the stand-ins.
# It looks at the USB world it runs in: the port given must exist, and without one some Espressif
# device must be attached.

. "$standins/write-faults.sh"

port=""
if [ "$1" = "--port" ]; then
    port=$2
fi

case " $* " in
    *" read_mac "*) action=probe ;;
    *" write_flash "*) action=write ;;
    *) echo "esptool: unknown arguments: $*"; exit 2 ;;
esac

echo "esptool.py v4.7.0"

if [ -n "$port" ]; then
    if [ ! -e "$port" ]; then
        echo "A fatal error occurred: Could not open $port, the port doesn't exist"
        exit 2
    fi
    echo "Serial port $port"
else
    found=""
    for vid in /sys/bus/usb/devices/*/idVendor; do
        [ -f "$vid" ] && read -r v < "$vid" && [ "$v" = 303a ] && found=yes
    done
    if [ -z "$found" ]; then
        echo "A fatal error occurred: Could not connect to an Espressif device on any of the 0 available serial ports."
        exit 2
    fi
    echo "Serial port (auto-detected)"
fi

echo "Connecting..."

if [ "$action" = probe ]; then
    if [ -n "${esp_probe:-}" ]; then
        printf '%s\n' "$esp_probe"
        exit 2
    fi
    echo "Detecting chip type... ESP32-S3"
    echo "Chip is ESP32-S3 (QFN56) (revision v0.2)"
    echo "Features: WiFi, BLE, Embedded PSRAM 8MB (AP_3v3)"
    echo "MAC: 34:85:18:7a:10:2c"
    echo "Hard resetting via RTS pin..."
    exit 0
fi

for file in "$@"; do
    case "$file" in
        *.bin)
            if [ ! -f "$file" ]; then
                echo "A fatal error occurred: [Errno 2] No such file or directory: '$file'"
                exit 2
            fi
            ;;
    esac
done

echo "Chip is ESP32-S3 (QFN56) (revision v0.2)"
echo "Changing baud rate to 460800"

hang_if_due "Writing at 0x00010000... (12 %)" 2
if [ -n "${write_flood:-}" ]; then
    yes "TRACE +0.003 --- Cmd FLASH_DATA (0x03) | data_len 16400 | wait_response 1 | timeout 10.000" |
        head -c "$write_flood"
fi
if [ -n "${esp_write:-}" ]; then
    echo "Writing at 0x00010000... (12 %)"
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
            echo "Writing at 0x000$((p * 1000))... ($p %)"
        done
        kill -s USR2 "$SIM_PID"
        module_attached() {
            if [ -n "$port" ]; then
                [ -e "$port" ]
            else
                grep -q -s -x 303a /sys/bus/usb/devices/*/idVendor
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
for p in 12 37 62 88 100; do
    [ -n "${progress_pause:-}" ] && sleep "$progress_pause"
    echo "Writing at 0x000$((p * 1000))... ($p %)"
done
echo "Wrote 1048576 bytes (612345 compressed) at 0x00010000 in 14.2 seconds (effective 590.7 kbit/s)..."
echo "Hash of data verified."
echo ""
echo "Leaving..."
echo "Hard resetting via RTS pin..."
exit 0
