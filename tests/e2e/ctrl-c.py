"""Runs a command on a terminal of its own, as its controlling terminal, and types Ctrl+C on it
once the file READY holds something: the kernel then sends SIGINT to every process of the
terminal's foreground group, as when a user presses it. Ends with the command's status.

    ctrl-c.py READY COMMAND [ARGS...]
"""

import os
import pty
import sys
import time

ready, command = sys.argv[1], sys.argv[2:]
pid, terminal = pty.fork()
if pid == 0:
    os.execvp(command[0], command)

deadline = time.monotonic() + 10
while not (os.path.exists(ready) and os.path.getsize(ready) > 0):
    if time.monotonic() > deadline:
        sys.exit('ctrl-c.py: %s stayed empty for 10 s' % ready)
    time.sleep(0.01)
os.write(terminal, b'\x03')
# What the command writes on the terminal, until its end closes it.
while True:
    try:
        if not os.read(terminal, 4096):
            break
    except OSError:
        break
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status) % 256)
