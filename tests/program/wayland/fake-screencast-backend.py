#!/usr/bin/python3
# A desktop's ScreenCast portal backend for the tests
# (org.freedesktop.impl.portal.ScreenCast): xdg-desktop-portal hands it the
# program's sessions as it would to a desktop that offers windows and the
# cursor as metadata, which Debian's wlroots backend does not. What it casts
# are PipeWire streams of the tests' own, made by the producer given on the
# command line (tests/program/wayland/cast, which prints "node <id>" once its
# stream is up): "the monitor", 1280x720, and "a window", 640x480, of the same
# picture; ARGS go to the window's producer (--cursor: the pointer as
# metadata).
#
#   fake-screencast-backend.py PRODUCER [ARGS...]
#
# The tests read it over its own interface, org.kestrova.test.ScreenCast at
# /org/kestrova/test: Choosers() is how many times a user would have seen the
# desktop's chooser (a start without data to restore), Asked() what the last
# SelectSources asked for ("types=N;cursor_mode=N;persist_mode=N;restored=0|1"),
# SetMonitor(x, y, width, height) where the monitor it shares is in the
# desktop's logical coordinates (0, 0, 1280, 720 at first).
import signal
import subprocess
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.kestrova.test.ScreenCast"
IMPL = "org.freedesktop.impl.portal.ScreenCast"
PROPS = "org.freedesktop.DBus.Properties"
MONITOR, WINDOW = 1, 2
HIDDEN, EMBEDDED, METADATA = 1, 2, 4
# What a kept choice holds: the source type the user picked.
VENDOR, DATA_VERSION = "kestrova-test", 1


class Session(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.options = {}
        self.restored = None

    @dbus.service.method("org.freedesktop.impl.portal.Session", in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()


class Backend(dbus.service.Object):
    def __init__(self, bus, streams):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.bus = bus
        # Source type: (node, (width, height)).
        self.streams = streams
        # Where the monitor is in the desktop's logical coordinates, and its
        # logical size (a scaled monitor's is smaller than its stream's).
        self.monitor = (0, 0) + streams[MONITOR][1]
        self.sessions = {}
        self.choosers = 0
        self.asked = ""

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": dbus.UInt32(4), "AvailableSourceTypes": dbus.UInt32(MONITOR | WINDOW),
                "AvailableCursorModes": dbus.UInt32(HIDDEN | EMBEDDED | METADATA)}

    @dbus.service.method(IMPL, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        self.sessions[str(session_handle)] = Session(self.bus, session_handle)
        return dbus.UInt32(0), dbus.Dictionary({"session_id": "kestrova-test"}, signature="sv")

    @dbus.service.method(IMPL, in_signature="oosa{sv}", out_signature="ua{sv}")
    def SelectSources(self, handle, session_handle, app_id, options):
        session = self.sessions.get(str(session_handle))
        if session is None:
            return dbus.UInt32(2), dbus.Dictionary({}, signature="sv")
        session.options = dict(options)
        restore = options.get("restore_data")
        if restore is not None and str(restore[0]) == VENDOR and int(restore[1]) == DATA_VERSION:
            session.restored = int(restore[2])
        self.asked = "types=%d;cursor_mode=%d;persist_mode=%d;restored=%d" % (
            int(options.get("types", MONITOR)), int(options.get("cursor_mode", HIDDEN)),
            int(options.get("persist_mode", 0)), session.restored is not None)
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.method(IMPL, in_signature="oossa{sv}", out_signature="ua{sv}")
    def Start(self, handle, session_handle, app_id, parent_window, options):
        session = self.sessions.get(str(session_handle))
        if session is None:
            return dbus.UInt32(2), dbus.Dictionary({}, signature="sv")
        source = session.restored
        if source is None:
            # The chooser: the user picks a window where windows were asked
            # for, else the monitor.
            self.choosers += 1
            source = WINDOW if int(session.options.get("types", MONITOR)) & WINDOW else MONITOR
        node, size = self.streams[source]
        if source == MONITOR:
            size = self.monitor[2:]
        props = {"source_type": dbus.UInt32(source),
                 "size": dbus.Struct((dbus.Int32(size[0]), dbus.Int32(size[1])), signature=None)}
        if source == MONITOR:
            props["position"] = dbus.Struct((dbus.Int32(self.monitor[0]), dbus.Int32(self.monitor[1])),
                                            signature=None)
        streams = dbus.Array([dbus.Struct((dbus.UInt32(node), dbus.Dictionary(props, signature="sv")))],
                             signature="(ua{sv})")
        results = {"streams": streams}
        persist = int(session.options.get("persist_mode", 0))
        if persist:
            results["persist_mode"] = dbus.UInt32(persist)
            results["restore_data"] = dbus.Struct(
                (VENDOR, dbus.UInt32(DATA_VERSION), dbus.UInt32(source, variant_level=1)), signature="suv")
        return dbus.UInt32(0), dbus.Dictionary(results, signature="sv")


class Control(dbus.service.Object):
    def __init__(self, bus, backend):
        super().__init__(bus, "/org/kestrova/test")
        self.backend = backend

    @dbus.service.method(NAME, in_signature="", out_signature="u")
    def Choosers(self):
        return dbus.UInt32(self.backend.choosers)

    @dbus.service.method(NAME, in_signature="", out_signature="s")
    def Asked(self):
        return self.backend.asked

    @dbus.service.method(NAME, in_signature="iiii", out_signature="")
    def SetMonitor(self, x, y, width, height):
        self.backend.monitor = (int(x), int(y), int(width), int(height))


def start_producer(command):
    producer = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    line = producer.stdout.readline().split()
    if len(line) != 2 or line[0] != "node":
        sys.exit("the stream's producer gave no node: " + " ".join(command))
    return producer, int(line[1])


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: fake-screencast-backend.py PRODUCER [ARGS...]")
    monitor, monitor_node = start_producer([sys.argv[1], "--size", "1280x720"])
    window, window_node = start_producer([sys.argv[1], "--size", "640x480"] + sys.argv[2:])
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    backend = Backend(bus, {MONITOR: (monitor_node, (1280, 720)), WINDOW: (window_node, (640, 480))})
    Control(bus, backend)
    # The name last: whoever waits for it finds the objects in place.
    name = dbus.service.BusName(NAME, bus)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    try:
        loop.run()
    finally:
        for producer in (monitor, window):
            producer.terminate()
            producer.wait()


if __name__ == "__main__":
    main()
