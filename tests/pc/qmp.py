"""QEMU's machine protocol (QMP) over a unix socket: commands, their replies
(events are passed over) and the human monitor through it."""

import json
import socket
import time

from pcbase import BenchError


class Qmp:
    """A connection made by connect(); errors() gives QEMU's stderr so far
    for the failure texts."""

    def __init__(self, sock, errors):
        self.sock = sock
        self.buf = b""
        self.errors = errors

    def send(self, obj):
        self.sock.sendall(json.dumps(obj).encode() + b"\r\n")

    def read(self):
        while b"\n" not in self.buf:
            data = self.sock.recv(65536)
            if not data:
                raise BenchError("QMP connection closed: %s" % self.errors())
            self.buf += data
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)

    def command(self, command, **arguments):
        msg = {"execute": command}
        if arguments:
            msg["arguments"] = arguments
        self.send(msg)
        while True:
            reply = self.read()
            if "event" in reply:
                continue
            if "error" in reply:
                raise BenchError("QMP %s failed: %s" % (command, reply["error"]))
            return reply.get("return")

    def hmp(self, command_line):
        return self.command("human-monitor-command", **{"command-line": command_line})

    def quit(self):
        """Asks QEMU to end, without waiting for the answer."""
        try:
            self.sock.settimeout(2)
            self.send({"execute": "quit"})
        except OSError:
            pass

    def close(self):
        self.sock.close()


def connect(path, alive, errors, timeout=20):
    """Connects to the QMP socket at path once QEMU has opened it, reads the
    greeting and enables commands. alive() tells whether QEMU still runs."""
    deadline = time.monotonic() + timeout
    while True:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(path)
            break
        except OSError:
            s.close()
            if not alive() or time.monotonic() > deadline:
                raise BenchError("QEMU did not open its QMP socket: %s" % errors())
            time.sleep(0.05)
    s.settimeout(30)
    link = Qmp(s, errors)
    link.read()  # the greeting
    link.command("qmp_capabilities")
    return link
