# Stand-in for the ESP32 tool, sourced by a script that sets, when it wants a fault:
#   esp_probe  text the probe prints instead of the chip's name (and exits 2)
#   esp_write  text a failed write prints instead of its success (and exits 2)
# and, for a write that takes its time, progress_pause: the seconds between two progress lines.
# It looks at the USB world it runs in: the port given must exist, and without one some Espressif
# device must be attached.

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
if [ -n "${esp_write:-}" ]; then
    echo "Writing at 0x00010000... (12 %)"
    printf '%s\n' "$esp_write"
    exit 2
fi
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
