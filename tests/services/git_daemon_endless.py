"""A git daemon whose ref advertisement never ends: it takes every connection on 127.0.0.1, reads
the request line and sends reference after reference, without the flush-pkt that would end them,
until the client goes. Its port is written to the file named by --port-file once it listens."""

import argparse
import os
import socket
import threading


def pkt(line: bytes) -> bytes:
    return b"%04x" % (len(line) + 4) + line


def serve(connection: socket.socket, block: bytes) -> None:
    with connection:
        try:
            connection.recv(65536)
            connection.sendall(pkt(b"%s HEAD\0multi_ack side-band-64k ofs-delta\n" % (b"1" * 40)))
            while True:
                connection.sendall(block)
        except OSError:
            pass


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    options = parser.parse_args()
    block = b"".join(pkt(b"%s refs/heads/branch-%07d\n" % (b"1" * 40, n)) for n in range(16384))
    listener = socket.create_server(("127.0.0.1", 0))
    with open(options.port_file + ".part", "w") as out:
        out.write(str(listener.getsockname()[1]))
    os.replace(options.port_file + ".part", options.port_file)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, block), daemon=True).start()


if __name__ == "__main__":
    main()
