#!/usr/bin/python3
"""fake_screensaver.py LOG: an org.freedesktop.ScreenSaver of the tests' own.

It owns the name on the session bus that DBUS_SESSION_BUS_ADDRESS names and
records what its clients ask, as a GNOME or KDE session keeps the list of
what holds the screen on that its user sees. One line per event in LOG,
written at once:

  ready                               the name is owned
  inhibit SENDER COOKIE APP<TAB>REASON
  uninhibit SENDER COOKIE
  gone SENDER                         a client left the bus holding a cookie

Runs until it is sent SIGTERM.
"""
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.ScreenSaver"


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus, path, log, holds):
        super().__init__(bus, path)
        self.log = log
        self.holds = holds  # cookie -> sender, shared by both paths

    def write(self, line):
        self.log.write(line + "\n")
        self.log.flush()

    @dbus.service.method(NAME, in_signature="ss", out_signature="u", sender_keyword="sender")
    def Inhibit(self, app, reason, sender=None):
        cookie = len(self.holds) + 1
        self.holds[cookie] = sender
        self.write(f"inhibit {sender} {cookie} {app}\t{reason}")
        return cookie

    @dbus.service.method(NAME, in_signature="u", out_signature="", sender_keyword="sender")
    def UnInhibit(self, cookie, sender=None):
        self.holds.pop(int(cookie), None)
        self.write(f"uninhibit {sender} {int(cookie)}")


def main():
    log = open(sys.argv[1], "a", encoding="utf-8")
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    holds = {}
    # Both paths the desktops serve it on.
    services = [ScreenSaver(bus, path, log, holds)
                for path in ("/org/freedesktop/ScreenSaver", "/ScreenSaver")]

    def owner_changed(name, old, new):
        if not new and old in holds.values():
            for cookie in [c for c, s in holds.items() if s == old]:
                holds.pop(cookie)
            services[0].write(f"gone {old}")

    bus.add_signal_receiver(owner_changed, signal_name="NameOwnerChanged",
                            dbus_interface="org.freedesktop.DBus", bus_name="org.freedesktop.DBus")
    if bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != \
            dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.exit(f"fake_screensaver: {NAME} is taken")
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    services[0].write("ready")
    loop.run()


if __name__ == "__main__":
    main()
