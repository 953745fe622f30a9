#!/usr/bin/env python3
"""turns.py: gives running programs the machine in turns, so that a peer
comparison sees them all under the same conditions.

    turns.py --out FILE [--slice S] [--warmup W] --seconds T
             [--raise NAME=WINDOW]... NAME=PID...

The programs are stopped (SIGSTOP) on start. Then each in turn, in the
order given, is continued for S seconds and stopped again, cycle after
cycle: first W seconds each unrecorded, then T seconds each, recorded. One
line per recorded turn goes to FILE: "NAME START END", CLOCK_MONOTONIC
nanoseconds. With --raise, NAME's X window (on $DISPLAY) is raised before
each of its turns, for windows that cover each other. Whatever happens,
every program is continued at the end.

On this kind of machine, a program's frame rate drifts by a quarter from one
launch to the next, over seconds; two programs given turns a quarter of a
second long see the same drift, and their ratio keeps what is theirs."""
import argparse
import os
import signal
import subprocess
import sys
import time


def now():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


def run_turns(programs, windows, slice_s, seconds, record):
    """Turns of slice_s seconds each, until each program has had `seconds`."""
    turns = []
    cycles = max(1, round(seconds / slice_s))
    for _ in range(cycles):
        for name, pid in programs:
            if name in windows:
                subprocess.run(["xdotool", "windowraise", windows[name]], check=True)
            os.kill(pid, signal.SIGCONT)
            t0 = now()
            time.sleep(slice_s)
            t1 = now()
            os.kill(pid, signal.SIGSTOP)
            if record:
                turns.append((name, t0, t1))
    return turns


def stop_on_term(signum, frame):
    raise KeyboardInterrupt


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--slice", type=float, default=0.25)
    parser.add_argument("--warmup", type=float, default=1.0)
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--raise", action="append", default=[], dest="windows",
                        metavar="NAME=WINDOW")
    parser.add_argument("programs", nargs="+", metavar="NAME=PID")
    args = parser.parse_args()
    programs = []
    for item in args.programs:
        name, _, pid = item.partition("=")
        if not name or not pid.isdigit():
            parser.error("not NAME=PID: %s" % item)
        programs.append((name, int(pid)))
    windows = dict(item.partition("=")[::2] for item in args.windows)
    signal.signal(signal.SIGTERM, stop_on_term)
    try:
        for _, pid in programs:
            os.kill(pid, signal.SIGSTOP)
        run_turns(programs, windows, args.slice, args.warmup, record=False)
        turns = run_turns(programs, windows, args.slice, args.seconds, record=True)
    except ProcessLookupError as e:
        print("turns.py: a program has gone: %s" % e, file=sys.stderr)
        return 1
    except subprocess.CalledProcessError as e:
        print("turns.py: %s failed" % " ".join(e.cmd), file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 1
    finally:
        for _, pid in programs:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
    with open(args.out, "w") as f:
        for name, t0, t1 in turns:
            f.write("%s %d %d\n" % (name, t0, t1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
