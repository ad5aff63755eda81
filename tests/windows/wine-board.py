#!/usr/bin/env python3
"""A running Sentrox board for the road under Wine: its control port and its wireless module's port are
pseudo-terminals, which the test maps to COM5 and COM6. It prints the two PTYs' paths, one per line, and then
speaks the control protocol on the first: version queries of the main firmware (component 0x01) and of the
module (0x03), and the DFU command, after which it runs the --on-dfu command (the board restarting into
its boot loader) and answers nothing more. Its firmware runs again once the DFU tool has written the main
flash (mcu.flash in the world folder, changed after the DFU command), then reporting --written-mcu; the
module reports --written-esp once its flash (esp.flash) was written. Each event is one line on standard
output."""
import argparse
import os
import select
import subprocess
import sys
import tty

PACKET = 24

parser = argparse.ArgumentParser()
parser.add_argument("--world", required=True)
parser.add_argument("--mcu", required=True)
parser.add_argument("--esp", required=True)
parser.add_argument("--written-mcu", required=True)
parser.add_argument("--written-esp", required=True)
parser.add_argument("--on-dfu", required=True)
args = parser.parse_args()


def open_line():
    master, slave = os.openpty()
    tty.setraw(slave)
    tty.setraw(master)
    # The board keeps its end of the line open, so the line stays up between the program's opens.
    return master, slave


control, control_line = open_line()
module, module_line = open_line()
print(os.ttyname(control_line), flush=True)
print(os.ttyname(module_line), flush=True)


def say(text):
    print("board: " + text, flush=True)


def modified(name):
    try:
        return os.stat(os.path.join(args.world, name)).st_mtime_ns
    except FileNotFoundError:
        return None


def checksum(packet):
    total = packet[2] + packet[3] + packet[5] + sum(packet[7:23])
    return (-total) & 0x7F


def answer(request, payload):
    packet = bytearray(PACKET)
    packet[0], packet[1], packet[2], packet[3] = 0xF0, 0x15, request[2], (request[3] + 0x60) & 0xFF
    packet[7:23] = payload.ljust(16, b"\0")[:16]
    packet[23] = 0xF7
    packet[4] = checksum(packet)
    return bytes(packet)


def valid(request):
    return (len(request) == PACKET and request[0] == 0xF0 and request[1] == 0x15 and request[23] == 0xF7
            and request[4] == checksum(request))


esp_at_start = modified("esp.flash")
in_dfu_mode = False
mcu_at_dfu = None
firmware = args.mcu
buffer = b""

while True:
    readable, _, _ = select.select([control, module], [], [], 0.2)
    if module in readable:
        # The module's port: what esptool sends there is the stand-in's business, not the board's.
        os.read(module, 4096)
    if in_dfu_mode and modified("mcu.flash") != mcu_at_dfu:
        in_dfu_mode, firmware = False, args.written_mcu
        say("left DFU mode, running firmware " + firmware)
    if control not in readable:
        continue
    chunk = os.read(control, 4096)
    if in_dfu_mode:
        continue  # the control port's firmware is not running
    buffer += chunk
    while len(buffer) >= PACKET:
        request, buffer = buffer[:PACKET], buffer[PACKET:]
        if not valid(request):
            say("refused a request that is no packet: " + request.hex())
            continue
        if request[2] == 0x7E and request[3] == 0x00 and request[7] in (0x01, 0x03):
            if request[7] == 0x01:
                version = firmware
            else:
                version = args.written_esp if modified("esp.flash") != esp_at_start else args.esp
            os.write(control, answer(request, version.encode()))
            say("answered the version query of component 0x%02X: %s" % (request[7], version))
        elif request[2] == 0x7F and request[3] == 0x10 and request[7] == 0x01:
            os.write(control, answer(request, b""))
            mcu_at_dfu, in_dfu_mode, buffer = modified("mcu.flash"), True, b""
            say("told to enter DFU mode")
            done = subprocess.run(args.on_dfu, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
            say("in DFU mode" if done.returncode == 0 else "could not enter DFU mode (rc %d)" % done.returncode)
        else:
            say("refused an unknown request: " + request.hex())
