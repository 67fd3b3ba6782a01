#!/usr/bin/python3
'''A small NTP server for the time-sync tests: answers every client request on 127.0.0.1:123
with the machine's real time (this process is not on the sandbox clock), as a stratum 1
server would. Prints "ready" once it listens and "answered" for each answer.
'''

import socket
import struct
import time

NTP_EPOCH = 2208988800  # 1900-01-01 to 1970-01-01, in seconds


def stamp(t):
    return struct.pack('!II', int(t) + NTP_EPOCH, int((t % 1) * 2**32))


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(('127.0.0.1', 123))
    print('ready', flush=True)
    while True:
        request, client = server.recvfrom(512)
        received = time.time()
        if len(request) < 48:
            continue
        # Leap indicator 0, version 4, mode 4 (server); stratum 1; the client's poll;
        # precision 2^-23; no root delay or dispersion; reference "LOCL"; the reference,
        # receive and transmit times; the client's transmit time as the origin.
        answer = (bytes([0x24, 1, request[2], 0xe9]) + struct.pack('!II', 0, 0) + b'LOCL' +
                  stamp(received) + request[40:48] + stamp(received) + stamp(time.time()))
        server.sendto(answer, client)
        print('answered', flush=True)


if __name__ == '__main__':
    main()
