#!/usr/bin/python3
'''Drives pkttyagent, polkit's text authentication agent, as a user at a terminal would:

  polkitagent.py PID ANSWER

registers pkttyagent for process PID (on a terminal of its own: pkttyagent reads the password
from its terminal), prints "registered" once polkitd has it, then copies what the agent shows
to standard output and answers every password prompt with ANSWER ("-": leaves every prompt
unanswered, as a user who walks away from the dialog). Ends when the agent ends.
'''

import os
import pty
import sys
import time

PROMPT = b'Password:'


def main():
    target, answer = sys.argv[1], sys.argv[2]
    registered_r, registered_w = os.pipe()
    os.set_inheritable(registered_w, True)
    child, terminal = pty.fork()
    if child == 0:
        os.execvp('pkttyagent', ['pkttyagent', '--process', target,
                                 '--notify-fd', str(registered_w)])
    os.close(registered_w)
    # pkttyagent closes the descriptor once it is registered (or ends).
    while os.read(registered_r, 64):
        pass
    print('registered', flush=True)
    seen = b''
    while True:
        try:
            data = os.read(terminal, 1024)
        except OSError:  # the agent closed its terminal
            break
        if not data:
            break
        sys.stdout.buffer.write(data)
        sys.stdout.flush()
        seen += data
        if PROMPT in seen:
            seen = b''
            if answer != '-':
                time.sleep(0.05)  # the agent switches echo off after the prompt
                os.write(terminal, answer.encode() + b'\n')
    _, status = os.waitpid(child, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == '__main__':
    main()
