#!/usr/bin/env python3
"""turns_test.py: bench/turns.py's promises, on stand-in programs (sleep).

- The turns go round in the order given, one at a time, each at least the
  slice long, and each program's recorded turns add up to the seconds asked.
- Whatever ends the turns (a TERM, a program that has gone), no program is
  left stopped: a stopped program ignores the Escape and the TERM the bench
  ends it with, and the bench would wait for it for ever.

Usage: turns_test.py [PATH/TO/turns.py]"""
import os
import signal
import subprocess
import sys
import tempfile
import time

TURNS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "turns.py")
DEADLINE = 60  # seconds; only bounds a failure
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def state(pid):
    """The process's state letter (T: stopped), or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return None


def running(procs):
    """Every one of them is there, and not stopped."""
    return all(state(p.pid) not in ("T", None) for p in procs)


def wait_until(test, what):
    end = time.monotonic() + DEADLINE
    while not test():
        if time.monotonic() > end:
            check(False, "in %d s: %s" % (DEADLINE, what))
            return False
        time.sleep(0.01)
    return True


def stand_ins(n):
    return [subprocess.Popen(["sleep", "600"]) for _ in range(n)]


def end_all(procs):
    for p in procs:
        if p.poll() is None:
            p.kill()  # a KILL ends a stopped process too
            p.wait()


def turns_command(out, procs, seconds, slice_s="0.05"):
    return [sys.executable, TURNS, "--out", out, "--slice", slice_s, "--warmup", "0.1",
            "--seconds", str(seconds)] + ["p%d=%d" % (i, p.pid) for i, p in enumerate(procs)]


def test_the_turns_go_round(folder):
    procs = stand_ins(3)
    out = os.path.join(folder, "round")
    try:
        done = subprocess.run(turns_command(out, procs, 0.5), timeout=DEADLINE)
        check(done.returncode == 0, "a full run exits 0 (it gave %d)" % done.returncode)
        with open(out) as f:
            turns = [(name, int(t0), int(t1)) for name, t0, t1 in (line.split() for line in f)]
        names = [t[0] for t in turns]
        check(len(names) >= 3 and names == ["p0", "p1", "p2"] * (len(names) // 3),
              "the turns go round in the order given: %s" % " ".join(names[:7]))
        check(all(a[2] <= b[1] for a, b in zip(turns, turns[1:])),
              "one turn ends before the next starts")
        check(all(t1 - t0 >= 0.05e9 for _, t0, t1 in turns), "each turn lasts the slice at least")
        for name in ("p0", "p1", "p2"):
            total = sum(t1 - t0 for n, t0, t1 in turns if n == name) / 1e9
            check(total >= 0.5, "%s's recorded turns add up to the seconds asked (%.3f s)"
                  % (name, total))
        check(running(procs), "every program runs again at the end")
    finally:
        end_all(procs)


def begun_turns(folder, tag, procs, **popen):
    """A long run of turns, once it has stopped a program; None if it never does."""
    turns = subprocess.Popen(turns_command(os.path.join(folder, tag), procs, 600), **popen)
    if wait_until(lambda: any(state(p.pid) == "T" for p in procs), "the turns begin"):
        return turns
    turns.kill()
    turns.wait()
    return None


def test_a_term_leaves_none_stopped(folder):
    procs = stand_ins(2)
    try:
        turns = begun_turns(folder, "term", procs)
        if turns:
            turns.send_signal(signal.SIGTERM)
            code = turns.wait(timeout=DEADLINE)
            check(code != 0, "a TERM'd run exits non-zero (it gave %d)" % code)
            check(running(procs), "after a TERM no program is left stopped")
    finally:
        end_all(procs)


def test_a_program_gone_leaves_none_stopped(folder):
    procs = stand_ins(2)
    try:
        turns = begun_turns(folder, "gone", procs, stderr=subprocess.PIPE, text=True)
        if turns:
            procs[0].kill()
            procs[0].wait()
            _, err = turns.communicate(timeout=DEADLINE)
            check(turns.returncode != 0, "a run whose program has gone exits non-zero")
            check("has gone" in err, "and says so: %r" % err.strip())
            check(running(procs[1:]), "the other program is not left stopped")
    finally:
        end_all(procs)


def main():
    with tempfile.TemporaryDirectory() as folder:
        test_the_turns_go_round(folder)
        test_a_term_leaves_none_stopped(folder)
        test_a_program_gone_leaves_none_stopped(folder)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
