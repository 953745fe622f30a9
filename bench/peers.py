#!/usr/bin/env python3
"""peers.py: the peers' section of scripts/bench's report, from its raw
files PEERS-SIZE-PROGRAM-ROUND.swap (the frame counter's log: native 64-bit
CLOCK_MONOTONIC nanoseconds, one per frame) and .span (the measured
stretch's start and end, the same clock).

For each size: each program's frame rate (the median over the rounds), and
pyramid's ratio to each peer with its spread: the median, lowest and
highest of the rounds' ratios (each round's launches ran side by side in
time). The share of the limit is a program's rate over the offscreen EGL
pbuffer's, drawing the same frames and presenting none.
The GLFW loop runs twice a round (glfw and glfwagain): its ratio to itself
is what the bench can tell apart here, the spread two launches of one
program show.
Prints Markdown on standard output."""
import argparse
import glob
import os
import re
import statistics
import struct
import sys

NAMES = {
    "pyramid": "pyramid",
    "bare": "SDL2 loop",
    "glfw": "GLFW loop",
    "glfwagain": "GLFW loop again",
    "glx": "Xlib+GLX loop",
    "egl": "EGL pbuffer (limit)",
}
ORDER = ["pyramid", "bare", "glfw", "glfwagain", "glx", "egl"]


def rate(swap, span):
    with open(span) as f:
        t0, t1 = (int(v) for v in f.read().split())
    with open(swap, "rb") as f:
        data = f.read()
    stamps = struct.unpack("<%dq" % (len(data) // 8), data[: len(data) // 8 * 8])
    frames = sum(1 for t in stamps if t0 < t <= t1)
    return frames / ((t1 - t0) / 1e9)


def ratio_cell(rates, size, mine, theirs):
    """The median of the rounds' ratios of one program's rate to another's,
    [lowest, highest]."""
    a, b = rates.get((size, mine), {}), rates.get((size, theirs), {})
    ratios = [a[r] / b[r] for r in a if r in b and b[r] > 0]
    if not ratios:
        return "n/a"
    return "%.3f [%.3f, %.3f]" % (statistics.median(ratios), min(ratios), max(ratios))


def size_key(size):
    if size == "fullscreen":
        return (10**9, 0)
    w, h = size.split("x")
    return (int(w) * int(h), int(w))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--raw", required=True)
    parser.add_argument("--rounds", type=int, required=True)
    args = parser.parse_args()
    rates = {}  # (size, program) -> {round: fps}
    pattern = re.compile(r"peers-(.+)-([a-z]+)-(\d+)\.span$")
    for span in glob.glob(os.path.join(args.raw, "peers-*.span")):
        m = pattern.search(os.path.basename(span))
        swap = span[: -len(".span")] + ".swap"
        if not m or not os.path.exists(swap):
            continue
        size, prog, rnd = m.group(1), m.group(2), int(m.group(3))
        rates.setdefault((size, prog), {})[rnd] = rate(swap, span)
    if not rates:
        print("\n## Peers\n\nNo peer was measured.")
        return 1
    sizes = sorted({k[0] for k in rates}, key=size_key)
    programs = [p for p in ORDER if any(k[1] == p for k in rates)]
    print("\n## Peers\n")
    print("Frames per second, the median of %d round(s); each round ran every launch "
          "once, interleaved. `fullscreen`: 800x600 on Xorg's dummy driver, the "
          "mode switched (no Xlib+GLX loop there: it switches no mode).\n" % args.rounds)
    print("| size | " + " | ".join(NAMES[p] for p in programs) + " |")
    print("|---|" + "---:|" * len(programs))
    for size in sizes:
        cells = []
        for p in programs:
            r = rates.get((size, p))
            cells.append("%.0f" % statistics.median(r.values()) if r else "n/a")
        print("| %s | %s |" % (size, " | ".join(cells)))
    print("\npyramid's rate over each peer's: the median of the rounds' ratios "
          "[lowest, highest]; the GLFW loop's over its second launch of the round, "
          "the same program (what two launches of one program differ by here); and "
          "each window's share of the limit (over the EGL pbuffer's rate).\n")
    others = [p for p in programs if p not in ("pyramid", "egl", "glfwagain")]
    head = ["pyramid / " + NAMES[p] for p in others]
    control = "glfw" in programs and "glfwagain" in programs
    if control:
        head.append("GLFW loop / itself")
    shares = [p for p in programs if p not in ("egl", "glfwagain")] if "egl" in programs else []
    head += ["share of limit: " + NAMES[p] for p in shares]
    print("| size | " + " | ".join(head) + " |")
    print("|---|" + "---:|" * len(head))
    for size in sizes:
        cells = []
        for p in others:
            cells.append(ratio_cell(rates, size, "pyramid", p))
        if control:
            cells.append(ratio_cell(rates, size, "glfw", "glfwagain"))
        limit = rates.get((size, "egl"), {})
        for p in shares:
            theirs = rates.get((size, p), {})
            ratios = [theirs[r] / limit[r] for r in theirs if r in limit and limit[r] > 0]
            cells.append("%.2f" % statistics.median(ratios) if ratios else "n/a")
        print("| %s | %s |" % (size, " | ".join(cells)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
