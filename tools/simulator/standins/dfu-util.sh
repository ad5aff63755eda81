# Stand-in for the DFU tool, sourced by a script that sets, when it wants a fault:
#   dfu_write  text a failed write prints instead of its success (and exits 74)
#   write_hangs  how many writes hang, or "always" (write-faults.sh)
#   write_flood  bytes of dots, without a line break, a write prints before its progress
# and, for a write that takes its time, progress_pause: the seconds between two progress lines; standins is
# the folder of the stand-ins.
# It looks at the USB world it runs in: a device is listed when it has a DFU interface and a device node,
# as the real tool lists what libusb can open. (Only existence tests: the simulated world does not answer
# the shell's access checks.)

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
        printf 'Found DFU: [%s:%s] ver=0200, devnum=%s, cfg=1, intf=0, path="%s", alt=0, name="@Internal Flash  /0x90000000/64*128Kg", serial="205E3A8E5748"\n' \
            "$vid" "$pid" "$num" "${dev##*/}"
    done
}


echo "dfu-util 0.11"
echo ""

case "$1" in
    -l)
        dfu_devices
        exit 0
        ;;
    -d)
        wanted=${2#,}
        if ! dfu_devices | grep -q "\[$wanted\]"; then
            echo "dfu-util: No DFU capable USB device available"
            exit 74
        fi
        echo "Opening DFU capable USB device..."
        echo "Device ID $wanted"
        echo "Downloading element to address = 0x90000000, size = 262144"
        hang_if_due "$(printf 'Download\t[=====                    ]  21%%        55296 bytes')" 74
        if [ -n "${write_flood:-}" ]; then
            head -c "$write_flood" /dev/zero | tr '\0' .
        fi
        # The board pulled out mid-download (the simulator's unplug-during-dfu-write, which sets
        # SIM_UNPLUG_DURING): the simulator is told and takes the board out of the world; the next request to
        # the device finds it gone.
        case " ${SIM_UNPLUG_DURING:-} " in
            *" dfu-write "*)
                for p in 4 21; do
                    [ -n "${progress_pause:-}" ] && sleep "$progress_pause"
                    printf 'Download\t[=====                    ] %3d%%       %d bytes\n' "$p" $((p * 2621))
                done
                kill -s USR2 "$SIM_PID"
                waited=0
                while dfu_devices | grep -q "\[$wanted\]" && [ $waited -lt 100 ]; do
                    sleep 0.05
                    waited=$((waited + 1))
                done
                echo "dfu-util: dfuse_download: libusb_control_transfer returned -4 (LIBUSB_ERROR_NO_DEVICE)"
                echo "dfu-util: Error during special command \"SET_ADDRESS\" download"
                exit 74
                ;;
        esac
        if [ -n "${dfu_write:-}" ]; then
            printf 'Download\t[=====                    ]  21%%        55296 bytes\n'
            printf '%s\n' "$dfu_write"
            exit 74
        fi
        for p in 4 21 47 73 100; do
            [ -n "${progress_pause:-}" ] && sleep "$progress_pause"
            printf 'Download\t[=========================] %3d%%       %d bytes\n' "$p" $((p * 2621))
        done
        echo "Download done."
        echo "File downloaded successfully"
        echo "Submitting leave request..."
        exit 0
        ;;
esac

echo "dfu-util: unknown arguments: $*"
exit 64
