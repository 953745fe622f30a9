#!/usr/bin/python3
"""mutter_keys.py FIFO LOG: a keyboard for a mutter of the tests' own.

Opens a remote-desktop session on mutter (org.gnome.Mutter.RemoteDesktop on
the session bus that DBUS_SESSION_BUS_ADDRESS names) and keeps it: mutter
ends the session, and lets go of every key it holds, when its caller leaves
the bus. The session's virtual keyboard is the seat's keyboard from the
first key on, which is typed here. Commands come one a line from FIFO:

  N down KEYSYM                       the key (a number) pressed
  N up KEYSYM                         and let go

and each is answered in LOG, written at once:

  ready                               the session is started and has typed
  done N                              command N was sent to mutter
  failed N MESSAGE                    mutter refused it

Runs until it is sent SIGTERM.
"""
import os
import sys
import time

import dbus

SERVICE = "org.gnome.Mutter.RemoteDesktop"
SESSION = SERVICE + ".Session"
SHIFT_L = 0xFFE1


def main():
    fifo, log_path = sys.argv[1], sys.argv[2]
    bus = dbus.SessionBus()
    # mutter owns the name a moment after it takes clients; the tests bound
    # the wait.
    while not bus.name_has_owner(SERVICE):
        time.sleep(0.02)
    desktop = dbus.Interface(bus.get_object(SERVICE, "/org/gnome/Mutter/RemoteDesktop"), SERVICE)
    session = dbus.Interface(bus.get_object(SERVICE, desktop.CreateSession()), SESSION)
    session.Start()
    # mutter 43 makes the session's virtual keyboard at its first key, and
    # that key goes nowhere: a Shift tapped now puts the keyboard in the
    # seat (the tests wait until the seat has it) before any client comes.
    session.NotifyKeyboardKeysym(dbus.UInt32(SHIFT_L), True)
    session.NotifyKeyboardKeysym(dbus.UInt32(SHIFT_L), False)
    # Opened for writing too, so that no writer closing it is an end of file;
    # unbuffered, so that a line is acted on as soon as it is written.
    commands = os.fdopen(os.open(fifo, os.O_RDWR), "rb", buffering=0)
    with open(log_path, "a", encoding="utf-8") as log:
        log.write("ready\n")
        log.flush()
        for line in commands:
            words = line.decode("ascii", "replace").split()
            if len(words) != 3 or words[1] not in ("down", "up"):
                continue
            try:
                session.NotifyKeyboardKeysym(dbus.UInt32(int(words[2])), words[1] == "down")
                log.write("done %s\n" % words[0])
            except dbus.DBusException as error:
                log.write("failed %s %s\n" % (words[0], error.get_dbus_message()))
            log.flush()


main()
