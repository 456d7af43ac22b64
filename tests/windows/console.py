#!/usr/bin/env python3
"""Runs a command on a terminal of its own (a pty, 300 x 50), as a person at
a console would, and writes what it showed to OUTPUT; exits with the
command's status. With --ctrl-c TRACE:TEXT it types Ctrl+C once the file
TRACE holds a line ending in TEXT (under Wine the terminal is the program's
console, which turns Ctrl+C into the console's event).

    console.py [--ctrl-c TRACE:TEXT] OUTPUT COMMAND...
"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time

args = sys.argv[1:]
ctrl_c = None
if args[0] == "--ctrl-c":
    trace, _, text = args[1].partition(":")
    ctrl_c = (trace, text)
    args = args[2:]
output, command = args[0], args[1:]

pid, fd = pty.fork()
if pid == 0:
    os.execvp(command[0], command)
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 300, 0, 0))
shown = b""
deadline = time.time() + 300
while time.time() < deadline:
    if ctrl_c:
        try:
            with open(ctrl_c[0], errors="replace") as f:
                if any(line.rstrip("\r\n").endswith(ctrl_c[1]) for line in f):
                    os.write(fd, b"\x03")
                    ctrl_c = None
        except FileNotFoundError:
            pass
    ready, _, _ = select.select([fd], [], [], 0.05)
    if ready:
        try:
            data = os.read(fd, 65536)
        except OSError:  # the terminal's other side is closed: the command ended
            break
        if not data:
            break
        shown += data
else:
    os.kill(pid, 9)  # still running after five minutes
_, status = os.waitpid(pid, 0)
with open(output, "wb") as f:
    f.write(shown)
sys.exit(os.waitstatus_to_exitcode(status))
