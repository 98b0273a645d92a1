#!/usr/bin/python3
"""An SSH server on 127.0.0.1 whose git server misbehaves, for the tests of the bounds a client reads
a git command's answer with. It runs for the whole test and serves every connection from a thread of
its own, so that no process starts between a client's request and the first byte of the answer: on
a loaded machine a process per command (sshd's forced command) can take seconds to say anything,
which a test of a trickle or of a silence would read as the silence itself.

    /usr/bin/python3 tests/services/odd_ssh_server.py --host-key KEY --client-key KEY.pub --port-file FILE

It takes the client key KEY.pub alone, listens on a free port and writes its number to FILE once it
accepts. The repository's name in the command the client runs ("git-upload-pack '<path>'") says
what its git server does:
  trickle  a valid ref advertisement, a byte every half second, without end
  endless  valid refs/heads/b-N lines as fast as the connection takes them, without end
  mute     a valid advertisement of main, then nothing, whatever the client asks, until it goes
Anything else is refused on the error output with status 128, as a server without that repository
answers.
"""

import argparse
import base64
import os
import socket
import threading
import time

import paramiko

OID = "0123456789abcdef0123456789abcdef01234567"


def pkt(text):
    data = text.encode()
    return b"%04x" % (len(data) + 4) + data


def refs(first, count):
    return b"".join(pkt("%s refs/heads/b-%d\n" % (OID, n)) for n in range(first, first + count))


HEAD = pkt("%s HEAD\0multi_ack side-band-64k ofs-delta\n" % OID)


class Server(paramiko.ServerInterface):
    def __init__(self, client_key):
        self.client_key = client_key
        self.command = None
        self.asked = threading.Event()

    def get_allowed_auths(self, username):
        return "publickey"

    def check_auth_publickey(self, username, key):
        return paramiko.AUTH_SUCCESSFUL if key == self.client_key else paramiko.AUTH_FAILED

    def check_channel_request(self, kind, chanid):
        if kind == "session":
            return paramiko.OPEN_SUCCEEDED
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

    def check_channel_exec_request(self, channel, command):
        self.command = command.decode("utf-8", "replace")
        self.asked.set()
        return True


def answer(channel, command):
    """What the git server says to `command`, until the client goes."""
    if "trickle" in command:
        for byte in HEAD + refs(0, 100000):
            channel.sendall(bytes([byte]))
            time.sleep(0.5)
    elif "endless" in command:
        channel.sendall(HEAD)
        n = 0
        while True:
            channel.sendall(refs(n, 1000))
            n += 1000
    elif "mute" in command:
        channel.sendall(HEAD + pkt("%s refs/heads/main\n" % OID) + b"0000")
        while channel.recv(65536):
            pass
    else:
        channel.sendall_stderr(b"fatal: no such repository here: %s\n" % command.encode())
        channel.send_exit_status(128)


def serve(connection, host_key, client_key):
    transport = paramiko.Transport(connection)
    transport.add_server_key(host_key)
    server = Server(client_key)
    try:
        transport.start_server(server=server)
        channel = transport.accept(None)
        if channel is None or not server.asked.wait():
            return
        answer(channel, server.command)
        channel.close()
    except (EOFError, OSError, paramiko.SSHException):
        pass  # the client went: the end of every answer but a refusal
    finally:
        transport.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host-key", required=True)
    parser.add_argument("--client-key", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    host_key = paramiko.Ed25519Key.from_private_key_file(args.host_key)
    with open(args.client_key) as f:
        client_key = paramiko.Ed25519Key(data=base64.b64decode(f.read().split()[1]))

    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(args.port_file + ".part", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.replace(args.port_file + ".part", args.port_file)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, host_key, client_key), daemon=True).start()


if __name__ == "__main__":
    main()
