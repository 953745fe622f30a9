#!/usr/bin/env python3
"""peers.py: the peers' section of scripts/bench's report, from its raw
files PEERS-SIZE-PROGRAM-ROUND.swap (the frame counter's log: native 64-bit
CLOCK_MONOTONIC nanoseconds, one per frame) and PEERS-SIZE-turns-ROUND (the
turns bench/turns.py gave each program of the round, "PROGRAM START END" on
the same clock). A program's rate is the frames it presented within its
turns over their length.

For each size: each program's frame rate (the median over the rounds), and
pyramid's ratio to each peer with its spread: the median, lowest and
highest of the rounds' ratios (within a round the programs took turns).
The share of the limit is a program's rate over the offscreen EGL
pbuffer's, drawing the same frames and presenting none.
The GLFW loop runs twice a round (glfw and glfwagain): its ratio to itself
is what the bench can tell apart here, the spread two launches of one
program show.
Prints Markdown on standard output."""
import argparse
import bisect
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


def stamps_of(swap):
    with open(swap, "rb") as f:
        data = f.read()
    return sorted(struct.unpack("<%dq" % (len(data) // 8), data[: len(data) // 8 * 8]))


def rate(stamps, stretches):
    """Frames a second over the (start, end] stretches."""
    frames = sum(bisect.bisect_right(stamps, t1) - bisect.bisect_right(stamps, t0)
                 for t0, t1 in stretches)
    return frames / (sum(t1 - t0 for t0, t1 in stretches) / 1e9)


def read_rates(raw):
    """{(size, program): {round: fps}} from the raw folder."""
    rates = {}
    stretches = {}  # (size, program, round) -> [(start, end)], its turns
    turns = re.compile(r"peers-(.+)-turns-(\d+)$")
    for path in glob.glob(os.path.join(raw, "peers-*-turns-*")):
        m = turns.match(os.path.basename(path))
        if not m:
            continue
        with open(path) as f:
            for line in f:
                prog, t0, t1 = line.split()
                stretches.setdefault((m.group(1), prog, int(m.group(2))), []).append(
                    (int(t0), int(t1)))
    for (size, prog, rnd), parts in stretches.items():
        swap = os.path.join(raw, "peers-%s-%s-%d.swap" % (size, prog, rnd))
        if os.path.exists(swap):
            rates.setdefault((size, prog), {})[rnd] = rate(stamps_of(swap), parts)
    return rates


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
    rates = read_rates(args.raw)
    if not rates:
        print("\n## Peers\n\nNo peer was measured.")
        return 1
    sizes = sorted({k[0] for k in rates}, key=size_key)
    programs = [p for p in ORDER if any(k[1] == p for k in rates)]
    print("\n## Peers\n")
    print("Frames per second, the median of %d round(s); each round ran every "
          "program at once and gave them the cores in turns of a quarter of a second. "
          "`fullscreen`: 800x600 on Xorg's dummy driver, the mode switched (no "
          "Xlib+GLX loop there: it switches no mode).\n" % args.rounds)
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
          "the same program (what the bench cannot tell apart here); and "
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
