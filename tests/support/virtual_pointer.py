#!/usr/bin/env python3
"""Gives a headless Wayland compositor's default seat a pointer.

A headless seat has no pointer until some pointer device exists, so its
clients never bind one and a click made with the compositor's own cursor
commands reaches nobody. This client creates a virtual pointer
(zwlr_virtual_pointer_manager_v1), prints "ready" once the compositor has
it, and keeps it for as long as it runs. It speaks the Wayland wire protocol
itself, so the tests need no client library.

Usage: virtual_pointer.py   (with XDG_RUNTIME_DIR and WAYLAND_DISPLAY set)
"""
import os
import socket
import struct
import sys

DISPLAY, REGISTRY, FIRST_SYNC, MANAGER, POINTER, SECOND_SYNC = 1, 2, 3, 4, 5, 6
MANAGER_INTERFACE = "zwlr_virtual_pointer_manager_v1"


def fail(message):
    sys.exit(f"virtual_pointer: {message}")


def wire_string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


class Connection:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.pending = b""

    def send(self, obj, opcode, payload=b""):
        size = 8 + len(payload)
        self.sock.sendall(struct.pack("<II", obj, size << 16 | opcode) + payload)

    def events(self):
        """Yields (object, opcode, body) for every event, as they come."""
        while True:
            while len(self.pending) >= 8:
                obj, word = struct.unpack_from("<II", self.pending)
                size = word >> 16
                if len(self.pending) < size:
                    break
                body, self.pending = self.pending[8:size], self.pending[size:]
                yield obj, word & 0xFFFF, body
            data = self.sock.recv(4096)
            if not data:
                fail("the compositor closed the connection")
            self.pending += data

    def round_trip(self, callback, on_event=lambda obj, opcode, body: None):
        """Sends wl_display.sync and handles events until its callback is done."""
        self.send(DISPLAY, 0, struct.pack("<I", callback))
        for obj, opcode, body in self.events():
            if obj == DISPLAY and opcode == 0:  # wl_display.error
                code = struct.unpack_from("<I", body, 4)[0]
                text = body[12:].rstrip(b"\0").decode(errors="replace")
                fail(f"protocol error {code}: {text}")
            if obj == callback and opcode == 0:
                return
            on_event(obj, opcode, body)


def main():
    path = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"])
    connection = Connection(path)
    found = {}

    def note_global(obj, opcode, body):
        if obj == REGISTRY and opcode == 0:  # wl_registry.global
            name, length = struct.unpack_from("<II", body)
            interface = body[8 : 8 + length - 1].decode()
            found[interface] = name

    connection.send(DISPLAY, 1, struct.pack("<I", REGISTRY))  # get_registry
    connection.round_trip(FIRST_SYNC, note_global)
    if MANAGER_INTERFACE not in found:
        fail(f"the compositor has no {MANAGER_INTERFACE}")
    bind = struct.pack("<I", found[MANAGER_INTERFACE]) + wire_string(MANAGER_INTERFACE)
    connection.send(REGISTRY, 0, bind + struct.pack("<II", 1, MANAGER))
    # create_virtual_pointer with no seat: the compositor's default seat.
    connection.send(MANAGER, 0, struct.pack("<II", 0, POINTER))
    connection.round_trip(SECOND_SYNC)
    print("ready", flush=True)
    for _ in connection.events():
        pass


if __name__ == "__main__":
    main()
