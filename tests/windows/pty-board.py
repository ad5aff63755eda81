#!/usr/bin/env python3
"""A board on a pseudo-terminal for the Windows serial-port tests under Wine, whose COM port is mapped to
the PTY. It prints the PTY's path, then answers each 24-byte request by its first byte:
  'A' the whole answer (the request with every byte plus one), 'P' its first 10 bytes, 'S' nothing.
Every request it got is appended to the record file, one hex line each."""
import os
import sys
import tty

record = sys.argv[1]
master, slave = os.openpty()
tty.setraw(slave)
# The board keeps its end open, so the line stays up between the test program's opens.
print(os.ttyname(slave), flush=True)

buffer = b""
while True:
    try:
        chunk = os.read(master, 64)
    except OSError:
        break
    if not chunk:
        break
    buffer += chunk
    while len(buffer) >= 24:
        request, buffer = buffer[:24], buffer[24:]
        with open(record, "a") as out:
            out.write(request.hex() + "\n")
        answer = bytes((b + 1) & 0xFF for b in request)
        kind = chr(request[0])
        if kind == "A":
            os.write(master, answer)
        elif kind == "P":
            os.write(master, answer[:10])
