#!/usr/bin/python3
# A desktop's GlobalShortcuts portal backend for the tests
# (org.freedesktop.impl.portal.GlobalShortcuts): xdg-desktop-portal hands
# it the program's sessions and shortcuts as it would to KDE's. The tests
# drive it over its own interface, org.kestrova.test.Shortcuts at
# /org/kestrova/test: Press(id) sends Activated for the last session's
# shortcut, Asked() gives what the last BindShortcuts asked for
# ("id=preferred_trigger;...").
#
#   fake-shortcuts-backend.py bind|refuse
#
# bind: every shortcut is bound with the key asked for. refuse: the
# desktop refuses to bind (response 2).
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.kestrova.test.Shortcuts"
IMPL = "org.freedesktop.impl.portal.GlobalShortcuts"
PROPS = "org.freedesktop.DBus.Properties"


class Session(dbus.service.Object):
    @dbus.service.method("org.freedesktop.impl.portal.Session", in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()


class Backend(dbus.service.Object):
    def __init__(self, bus, mode):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.bus = bus
        self.mode = mode
        self.session = None
        self.asked = ""

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": dbus.UInt32(1)}

    @dbus.service.method(IMPL, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        self.session = session_handle
        Session(self.bus, session_handle)
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.method(IMPL, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        self.asked = ";".join("%s=%s" % (sid, props.get("preferred_trigger", "")) for sid, props in shortcuts)
        if self.mode == "refuse":
            return dbus.UInt32(2), dbus.Dictionary({}, signature="sv")
        bound = dbus.Array([dbus.Struct((sid, dbus.Dictionary({
            "description": props.get("description", ""),
            "trigger_description": props.get("preferred_trigger", ""),
        }, signature="sv"))) for sid, props in shortcuts], signature="(sa{sv})")
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": bound}, signature="sv")

    @dbus.service.method(IMPL, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass


class Control(dbus.service.Object):
    def __init__(self, bus, backend):
        super().__init__(bus, "/org/kestrova/test")
        self.backend = backend

    @dbus.service.method(NAME, in_signature="s", out_signature="b")
    def Press(self, shortcut_id):
        if self.backend.session is None:
            return False
        now = dbus.UInt64(int(time.monotonic() * 1000))
        none = dbus.Dictionary({}, signature="sv")
        self.backend.Activated(self.backend.session, shortcut_id, now, none)
        self.backend.Deactivated(self.backend.session, shortcut_id, now, none)
        return True

    @dbus.service.method(NAME, in_signature="", out_signature="s")
    def Asked(self):
        return self.backend.asked


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "bind"
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    backend = Backend(bus, mode)
    Control(bus, backend)
    # The name last: whoever waits for it finds the objects in place.
    name = dbus.service.BusName(NAME, bus)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
