#!/usr/bin/python3
"""Puts a real MPRIS player on the session bus under another name.

mpv's MPRIS plugin always takes the name "mpv". A test that needs a real
player answering as another one (the watched "spotify", beside an "mpv")
runs that mpv on a bus of its own and this relay in front of it: the relay
owns org.mpris.MediaPlayer2.NAME on the session bus, hands every call on
/org/mpris/MediaPlayer2 (properties included) to the player and its answer
back, in the order they came, and sends on every signal the player emits.
The player stays out of sight of the session bus's clients, so they see one
player, NAME. Prints "ready" once NAME is owned; ends when the player leaves
its bus or the session bus goes.

A player may send its change signals some time after it has carried out a
command. To make that moment last, SIGUSR1 holds the player's signals back
(the relay prints "holding", then "held STATUS" for each signal held that
carries a PlaybackStatus, "held" for any other) and SIGUSR2 sends them on,
in order, and ends the hold ("released"). SIGHUP marks the signals held so
far ("marked"): the next SIGUSR2 sends only those on and goes on holding the
ones after them ("released marked"). Calls are relayed all the while.

Usage: mpris_relay.py NAME PLAYER-BUS-ADDRESS
       (the session bus from DBUS_SESSION_BUS_ADDRESS)
"""
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PATH = "/org/mpris/MediaPlayer2"
PREFIX = "org.mpris.MediaPlayer2."
STANDARD = "org.freedesktop.DBus."


def connect(address):
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def player_name(bus):
    """The first MPRIS name on the player's bus, waiting for it to appear."""
    for _ in range(1000):
        names = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "ListNames", None, GLib.VariantType("(as)"), Gio.DBusCallFlags.NONE, -1,
                              None).unpack()[0]
        found = sorted(name for name in names if name.startswith(PREFIX))
        if found:
            return found[0]
        GLib.usleep(10000)
    sys.exit("mpris_relay: no MPRIS player appeared on its bus")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-2])
    name, player_address = sys.argv[1], sys.argv[2]
    loop = GLib.MainLoop()
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    session.set_exit_on_close(False)
    session.connect("closed", lambda *_: loop.quit())
    player_bus = connect(player_address)
    player_bus.connect("closed", lambda *_: loop.quit())
    player = player_name(player_bus)

    xml = player_bus.call_sync(player, PATH, STANDARD + "Introspectable", "Introspect", None,
                               GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
    node = Gio.DBusNodeInfo.new_for_xml(xml)

    def forward(connection, sender, path, interface, method, parameters, invocation):
        def answered(bus, result):
            try:
                invocation.return_value(bus.call_finish(result))
            except GLib.Error as error:
                remote = Gio.DBusError.get_remote_error(error) or "org.freedesktop.DBus.Error.Failed"
                Gio.DBusError.strip_remote_error(error)
                invocation.return_dbus_error(remote, error.message)

        # Sent at once, so calls reach the player in the order they came; no
        # timeout, since a frozen player answers when it is thawed.
        player_bus.call(player, path, interface, method, parameters, None, Gio.DBusCallFlags.NONE,
                        GLib.MAXINT, None, answered)

    # Without property handlers, Get, GetAll and Set come to `forward` too.
    for interface in node.interfaces:
        if not interface.name.startswith(STANDARD):
            session.register_object(PATH, interface, forward, None, None)

    held = []
    holding = [False]
    # How many of the held signals the next release sends, if marked.
    marked = [None]

    def resend(bus, sender, path, interface, member, parameters):
        if holding[0]:
            held.append((path, interface, member, parameters))
            status = parameters.unpack()[1].get("PlaybackStatus") if member == "PropertiesChanged" else None
            print("held " + status if status else "held", flush=True)
        else:
            session.emit_signal(None, path, interface, member, parameters)

    def hold():
        holding[0] = True
        print("holding", flush=True)
        return GLib.SOURCE_CONTINUE

    def mark():
        marked[0] = len(held)
        print("marked", flush=True)
        return GLib.SOURCE_CONTINUE

    def release():
        count = len(held) if marked[0] is None else marked[0]
        for path, interface, member, parameters in held[:count]:
            session.emit_signal(None, path, interface, member, parameters)
        del held[:count]
        if marked[0] is None:
            holding[0] = False
            print("released", flush=True)
        else:
            marked[0] = None
            print("released marked", flush=True)
        return GLib.SOURCE_CONTINUE

    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGUSR1, hold)
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGUSR2, release)
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGHUP, mark)

    player_bus.signal_subscribe(player, None, None, PATH, None, Gio.DBusSignalFlags.NONE, resend)
    Gio.bus_watch_name_on_connection(player_bus, player, Gio.BusNameWatcherFlags.NONE, None,
                                     lambda *_: loop.quit())

    def acquired(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(session, PREFIX + name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired,
                                   lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
