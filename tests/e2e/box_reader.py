#!/usr/bin/python3
"""Reads a message box as a screen reader reads it, through the accessibility
bus (AT-SPI), for the end-to-end tests.

box_reader.py CAPTION OUT SECONDS: waits, up to SECONDS, for an application
with a dialog named CAPTION, then writes to OUT (whole, by a rename) one line
per thing of it a screen reader names: "dialog NAME", then "icon NAME",
"label NAME" and "button NAME" for each inside it, in the order the reader
walks them. Exits 1, OUT unwritten, when none comes by then."""

import os
import sys
import time

import pyatspi

ROLES = {
    pyatspi.ROLE_ICON: "icon",
    pyatspi.ROLE_LABEL: "label",
    pyatspi.ROLE_PUSH_BUTTON: "button",
}


def find_dialog(caption):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for window in app:
            if window is not None and window.name == caption and window.getRole() in (
                pyatspi.ROLE_DIALOG,
                pyatspi.ROLE_ALERT,
                pyatspi.ROLE_FRAME,
            ):
                return window
    return None


def walk(accessible, lines):
    for child in accessible:
        if child is None:
            continue
        kind = ROLES.get(child.getRole())
        if kind:
            lines.append(f"{kind} {child.name}")
        walk(child, lines)


def main():
    caption, out, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    deadline = time.monotonic() + seconds
    while True:
        try:
            dialog = find_dialog(caption)
            if dialog is not None:
                lines = [f"dialog {dialog.name}"]
                walk(dialog, lines)
                # Read again until the buttons are there: GTK may announce
                # the window before its contents.
                if any(line.startswith("button ") for line in lines):
                    with open(out + ".part", "w", encoding="utf-8") as f:
                        f.write("\n".join(lines) + "\n")
                    os.rename(out + ".part", out)
                    return 0
        except Exception:  # an application going away mid-walk; look again
            pass
        if time.monotonic() > deadline:
            return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())
