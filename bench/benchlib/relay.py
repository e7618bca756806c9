"""A TCP relay on loopback between PAXLNK and a network port's server, that cuts what the
server sends into more segments than it came in: "split" sends each piece's first byte in a
segment of its own and the rest right after it (as pyserial's RFC 2217 server and many
device servers send a packet), "bytes" sends every byte in a segment of its own. What PAXLNK
sends goes on as it came. TCP_NODELAY both ways, so each send is a segment.

    python3 relay.py PORT_FILE TARGET_PORT MODE

writes the port it listens on to PORT_FILE, serves one connection, and ends with it."""

import os
import select
import socket
import sys
import time

# Between a split piece's first byte and its rest: long enough that the reader wakes for the
# first byte alone, short beside a packet's line time (7.4 ms at 115200 bit/s).
SPLIT_GAP_SECONDS = 0.0001


def _nodelay(sock):
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


def _send_cut(sock, data, mode):
    if mode == "split":
        sock.sendall(data[:1])
        if len(data) > 1:
            time.sleep(SPLIT_GAP_SECONDS)
            sock.sendall(data[1:])
    else:
        for i in range(len(data)):
            sock.sendall(data[i:i + 1])


def main(port_file, target_port, mode):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    with open(port_file + ".new", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(port_file + ".new", port_file)
    client, _ = listener.accept()
    server = socket.create_connection(("127.0.0.1", target_port))
    _nodelay(client)
    _nodelay(server)
    while True:
        ready, _, _ = select.select([client, server], [], [])
        if client in ready:
            data = client.recv(65536)
            if not data:
                break
            server.sendall(data)
        if server in ready:
            data = server.recv(65536)
            if not data:
                break
            _send_cut(client, data, mode)
    client.close()
    server.close()


class Relay:
    """The relay in a process of its own, in front of 127.0.0.1:target_port."""

    def __init__(self, target_port, mode, directory):
        import subprocess
        port_file = os.path.join(directory, "relay.port")
        self.port = None
        self.problem = None
        self.process = subprocess.Popen([sys.executable, os.path.abspath(__file__), port_file,
                                         str(target_port), mode],
                                        stdin=subprocess.DEVNULL, close_fds=True)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and self.process.poll() is None:
            if os.path.exists(port_file):
                with open(port_file) as f:
                    self.port = int(f.read())
                return
            time.sleep(0.01)
        self.problem = "the relay did not come up"

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        self.process = None


if __name__ == "__main__":
    try:
        main(sys.argv[1], int(sys.argv[2]), sys.argv[3])
    except OSError:
        pass  # either side went away: the relay's work is over
