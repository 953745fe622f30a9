#!/usr/bin/python3
"""analyse.py: turns the raw measurements of scripts/bench into report.md,
the gnuplot script and data of the frame-time plot, and the table printed
on standard output.

Raw files (in --raw), per launch TAG = PROGRAM-ROUND on x11 and
MODE-PROGRAM-ROUND in the other modes (wayland, fullscreen):
  TAG.swap         swap timestamps, native uint64 CLOCK_MONOTONIC ns
  TAG.answer       CLOCK_MONOTONIC ns of the answer to the start-up question
  TAG.exit         "PRESS GONE": EPOCHREALTIME seconds just before Escape was
                   pressed and just after the process was reaped
  TAG.screen       fullscreen: the screen's size before and after the end
  TAG.hwm          VmHWM in kB, read just before the program was ended
  TAG.cpu          two "NS TICKS HZ" samples of the program's CPU time
  TAG.own-frames   the bare loop's own count of its frames
  PROGRAM.alloc    alloccount.c's log
  PROGRAM.callgrind  callgrind's dump of the steady stretch (.1 suffix)
"""
import argparse
import glob
import os
import re
import statistics
import struct
import subprocess
import sys

PROGRAMS = [("pyramid", "pyramid"), ("bare", "bare loop"), ("glxgears", "glxgears")]
MODE_TEXT = {
    "x11": "x11 (Xvfb, windowed)",
    "wayland": "wayland (weston, windowed)",
    "fullscreen": "fullscreen (Xorg dummy, 800x600)",
}
# Objects whose frames an allocation's call stack is looked through to find
# who asked: the allocator and the C++ runtime ask on behalf of their caller.
ALLOCATOR_OBJECTS = ("libc.so", "libstdc++.so", "libgcc_s.so", "libbench_alloccount.so")
APP_DIRS = ("/app/", "/window/", "/scene/")


def read_swaps(path):
    if not os.path.exists(path):
        return []
    data = open(path, "rb").read()
    count = len(data) // 8
    return list(struct.unpack("=%dQ" % count, data[: count * 8]))


def read_number(path):
    try:
        return int(open(path).read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def read_exit_ms(path):
    try:
        press, gone = (float(v) for v in open(path).read().split()[:2])
    except (OSError, ValueError):
        return None
    return (gone - press) * 1000


def value_range(values, digits=1):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    return f"{min(values):,.{digits}f} to {max(values):,.{digits}f}"


def percentile(values, p):
    """Nearest-rank percentile of a non-empty list."""
    ordered = sorted(values)
    rank = max(1, min(len(ordered), int(-(-p * len(ordered) // 100))))
    return ordered[rank - 1]


def window_stats(stamps, warmup_ns, seconds_ns):
    """fps and frame times (ns) of the frames in the measuring window, which
    starts WARMUP after the first frame and lasts SECONDS."""
    if not stamps:
        return None
    begin = stamps[0] + warmup_ns
    end = begin + seconds_ns
    inside = [t for t in stamps if begin <= t <= end]
    if len(inside) < 2:
        return None
    times = [b - a for a, b in zip(inside, inside[1:])]
    return {
        "fps": len(times) / ((inside[-1] - inside[0]) / 1e9),
        "median_ms": statistics.median(times) / 1e6,
        "p99_ms": percentile(times, 99) / 1e6,
        "times": times,
        "covered_s": (inside[-1] - inside[0]) / 1e9,
    }


def cpu_per_frame(path, stamps):
    """CPU milliseconds (every thread, user and system) per frame presented
    between the two samples in PATH."""
    try:
        samples = [line.split() for line in open(path) if line.strip()]
        (t0, c0, hz), (t1, c1, _) = samples[0], samples[1]
    except (OSError, ValueError, IndexError):
        return None
    frames = sum(1 for t in stamps if int(t0) <= t < int(t1))
    if frames == 0:
        return None
    return (int(c1) - int(c0)) / int(hz) * 1000 / frames


def median_or_none(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(value, digits=1, unit=""):
    if value is None:
        return "n/a"
    return f"{value:,.{digits}f}{unit}"


# ---- callgrind ------------------------------------------------------------------------------------


def parse_callgrind(path):
    """Self instructions per (object, file, function), call counts and
    inclusive costs per called function, and the total, from a callgrind
    dump made with the default options (events: Ir, positions: line)."""
    names = {"ob": {}, "fl": {}, "fn": {}}
    kind_of = {"ob": "ob", "cob": "ob", "fl": "fl", "fi": "fl", "fe": "fl", "cfi": "fl",
               "cfl": "fl", "fn": "fn", "cfn": "fn"}
    self_cost = {}
    calls_to = {}      # (cob, cfn) -> [calls, inclusive]
    edges = []         # (ob, fl, fn, cob, cfn, inclusive)
    total = 0
    ob = fl = fn = None
    cob = cfn = None
    pending_call = None
    line_re = re.compile(r"^([a-z]+)=(.*)$")

    def name(kind, text):
        text = text.strip()
        table = names[kind_of[kind]]
        m = re.match(r"^\((\d+)\)(?: (.*))?$", text)
        if not m:
            return text
        if m.group(2) is not None:
            table[m.group(1)] = m.group(2)
            return m.group(2)
        return table.get(m.group(1), "?")

    with open(path) as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            m = line_re.match(line)
            if m and m.group(1) in kind_of:
                key, value = m.group(1), m.group(2)
                resolved = name(key, value)
                if key == "ob":
                    ob = resolved
                elif key == "fl":
                    fl = resolved
                elif key == "fn":
                    fn = resolved
                    cob = None
                elif key == "cob":
                    cob = resolved
                elif key == "cfn":
                    cfn = resolved
                continue
            if m and m.group(1) == "calls":
                pending_call = int(m.group(2).split()[0])
                continue
            if line.startswith(("totals:", "summary:")):
                total = max(total, int(line.split()[1]))
                continue
            if ":" in line.split(" ")[0]:
                continue  # header lines: version:, cmd:, events:, ...
            parts = line.split()
            if not parts or not re.match(r"^[+\-*]?\d*$", parts[0]):
                continue
            cost = int(parts[1]) if len(parts) > 1 else 0
            if pending_call is not None:
                target_ob = cob if cob is not None else ob
                entry = calls_to.setdefault((target_ob, cfn), [0, 0])
                entry[0] += pending_call
                entry[1] += cost
                edges.append((ob, fl, fn, target_ob, cfn, cost))
                pending_call = None
                cob = None
            else:
                key = (ob, fl, fn)
                self_cost[key] = self_cost.get(key, 0) + cost
    if total == 0:
        total = sum(self_cost.values())
    return {"self": self_cost, "calls": calls_to, "edges": edges, "total": total}


def callgrind_summary(path, program):
    if not os.path.exists(path):
        return None
    data = parse_callgrind(path)
    program = os.path.realpath(program)
    frames = sum(c for (o, f), (c, _) in data["calls"].items()
                 if f == "glXSwapBuffers" and o and o.endswith("libbench_swapcount.so"))
    if frames == 0:
        return None
    by_object = {}
    host = 0
    host_functions = {}
    for (o, fl, fn), cost in data["self"].items():
        short = os.path.basename(o or "?")
        by_object[short] = by_object.get(short, 0) + cost
        if o and os.path.realpath(o) == program and not any(d in (fl or "") for d in APP_DIRS):
            host += cost
            host_functions[fn] = host_functions.get(fn, 0) + cost
    foreign = {}
    for o, fl, fn, target, cfn, inc in data["edges"]:
        if (o and os.path.realpath(o) == program and not any(d in (fl or "") for d in APP_DIRS)
                and fn not in ("main", "(below main)")
                and not (target and os.path.realpath(target) == program)):
            foreign[(fn, cfn)] = foreign.get((fn, cfn), 0) + inc
    inclusive = {}
    for name in ("PeekMessageA", "SwapBuffers", "SDL_PollEvent", "SDL_GL_SwapWindow"):
        inclusive[name] = sum(inc for (o, f), (c, inc) in data["calls"].items() if f == name)
    # The main thread: everything under main(); the rest is llvmpipe's threads.
    main_thread = sum(inc for (o, f), (c, inc) in data["calls"].items()
                      if f == "main" and o and os.path.realpath(o) == program)
    return {
        "frames": frames,
        "total": data["total"],
        "main_thread": main_thread,
        "host": host,
        "host_functions": sorted(host_functions.items(), key=lambda kv: -kv[1]),
        "by_object": sorted(by_object.items(), key=lambda kv: -kv[1]),
        "inclusive": inclusive,
        "foreign_calls": sorted(foreign.items(), key=lambda kv: -kv[1]),
    }


# ---- allocations ----------------------------------------------------------------------------------


def addr2line(binary, offset):
    try:
        out = subprocess.run(["addr2line", "-f", "-C", "-i", "-e", binary, hex(offset)],
                             capture_output=True, text=True, timeout=30).stdout.split("\n")
    except (OSError, subprocess.SubprocessError):
        return "?"
    # -i lists inlined frames innermost first: keep the outermost function.
    pairs = [(out[i], out[i + 1]) for i in range(0, len(out) - 1, 2)]
    if not pairs:
        return "?"
    fn, where = pairs[-1]
    where = where.split(" ")[0]
    # A hardened build names its files relative to the source folder ("./").
    if where.startswith("/"):
        where = os.path.relpath(where, start=os.getcwd())
    else:
        where = os.path.normpath(where)
    return f"{fn} ({where})"


def alloc_summary(path, program):
    if not os.path.exists(path):
        return None
    info = {"sites": []}
    program = os.path.realpath(program)
    for line in open(path):
        parts = line.split()
        if not parts:
            continue
        if parts[0] in ("frames_in_window", "allocations", "bytes"):
            info[parts[0]] = int(parts[1])
        elif parts[0] == "site":
            frames = []
            for item in parts[1:]:
                obj, _, off = item.rpartition("+")
                frames.append((obj, int(off, 16) if off.startswith("0x") else 0))
            owner = None
            for obj, off in frames:
                if not os.path.basename(obj).startswith(ALLOCATOR_OBJECTS):
                    owner = (obj, off)
                    break
            ours = None
            for obj, off in frames:
                if os.path.realpath(obj) == program:
                    # The return address is just past the call: look up the call.
                    ours = addr2line(obj, max(off - 1, 0))
                    break
            info["sites"].append({
                "owner": os.path.basename(owner[0]) if owner else "?",
                "owner_is_ours": bool(owner) and os.path.realpath(owner[0]) == program,
                "our_frame": ours,
            })
    return info


# ---- the report -----------------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--raw", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--rounds", type=int, required=True)
    ap.add_argument("--seconds", type=float, required=True)
    ap.add_argument("--warmup", type=float, required=True)
    ap.add_argument("--pyramid", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--glfw", default="")
    ap.add_argument("--alloc-from", type=int, required=True)
    ap.add_argument("--alloc-count", type=int, required=True)
    ap.add_argument("--command", required=True)
    ap.add_argument("--modes", default="x11")
    ap.add_argument("--peers", action="store_true")  # the peers' section follows (peers.py)
    args = ap.parse_args()
    raw, out = args.raw, args.out

    modes = args.modes.split()
    checks = []

    def launch(mode, prog, r):
        tag = f"{prog}-{r}" if mode == "x11" else f"{mode}-{prog}-{r}"
        stamps = read_swaps(os.path.join(raw, tag + ".swap"))
        st = window_stats(stamps, args.warmup * 1e9, args.seconds * 1e9)
        answer = read_number(os.path.join(raw, tag + ".answer"))
        startup = (stamps[0] - answer) / 1e6 if stamps and answer else None
        own = read_number(os.path.join(raw, tag + ".own-frames"))
        if own is not None:
            checks.append((tag, own, len(stamps)))
        return {"stats": st, "startup_ms": startup,
                "exit_ms": read_exit_ms(os.path.join(raw, tag + ".exit")),
                "cpu_ms": cpu_per_frame(os.path.join(raw, tag + ".cpu"), stamps),
                "hwm_kb": read_number(os.path.join(raw, tag + ".hwm"))}

    by_mode = {}
    for mode in modes:
        progs = [p for p, _ in PROGRAMS if mode == "x11" or p != "glxgears"]
        by_mode[mode] = {p: [launch(mode, p, r) for r in range(1, args.rounds + 1)] for p in progs}
    empty = [{"stats": None, "startup_ms": None, "exit_ms": None, "cpu_ms": None, "hwm_kb": None}
             for _ in range(args.rounds)]
    per = by_mode.get("x11", {p: empty for p, _ in PROGRAMS})

    summary = {}
    for prog, _ in PROGRAMS:
        rows = per[prog]
        good = [x["stats"] for x in rows if x["stats"]]
        summary[prog] = {
            "fps": median_or_none([s["fps"] for s in good]),
            "median_ms": median_or_none([s["median_ms"] for s in good]),
            "p99_ms": median_or_none([s["p99_ms"] for s in good]),
            "startup_ms": median_or_none([x["startup_ms"] for x in rows]),
            "exit_ms": median_or_none([x["exit_ms"] for x in rows]),
            "cpu_ms": median_or_none([x["cpu_ms"] for x in rows]),
            "hwm_mb": (median_or_none([x["hwm_kb"] for x in rows]) or 0) / 1024 or None,
            "times": [t for s in good for t in s["times"]],
            "rounds_ok": len(good),
        }

    alloc = {"pyramid": alloc_summary(os.path.join(raw, "pyramid.alloc"), args.pyramid),
             "bare": alloc_summary(os.path.join(raw, "bare.alloc"), args.bare)}
    cg_programs = (("pyramid", args.pyramid), ("bare", args.bare), ("glfw", args.glfw))
    cg_files = {p: sorted(glob.glob(os.path.join(raw, p + ".callgrind*"))) for p, _ in cg_programs}
    # The dump asked for by callgrind_control -d is the numbered one; the
    # final one at exit covers the time after it.
    cg = {}
    for p, program in cg_programs:
        dumps = [f for f in cg_files[p] if re.search(r"\.\d+$", f)]
        cg[p] = callgrind_summary(dumps[0], program) if dumps else None

    sp, sb, sg = summary["pyramid"], summary["bare"], summary["glxgears"]
    ratio = sp["fps"] / sb["fps"] if sp["fps"] and sb["fps"] else None
    paired = [per["pyramid"][r]["stats"]["fps"] / per["bare"][r]["stats"]["fps"]
              for r in range(args.rounds)
              if per["pyramid"][r]["stats"] and per["bare"][r]["stats"]]
    startup_delta = (sp["startup_ms"] - sb["startup_ms"]
                     if sp["startup_ms"] is not None and sb["startup_ms"] is not None else None)

    def per_frame(a):
        if not a or not a.get("frames_in_window"):
            return None
        return a["allocations"] / a["frames_in_window"]

    def ours_per_frame(a):
        if not a or not a.get("frames_in_window"):
            return None
        ours = sum(1 for s in a["sites"] if s["owner_is_ours"])
        # Only the first 64 allocations keep their stacks; scale when more.
        recorded = len(a["sites"])
        if recorded and a["allocations"] > recorded:
            ours = ours * a["allocations"] / recorded
        return ours / a["frames_in_window"]

    lines = []
    add = lines.append
    add("# pyramid benchmarks")
    add("")
    measured = modes + (["peers"] if args.peers else [])
    add(f"Command: `{args.command}`. Modes measured: {', '.join(measured)}; the tables up to the "
        "per-round one are x11's: one Xvfb server (1024x768x24), Mesa's software renderer, "
        f"{args.rounds} interleaved round(s) of {args.seconds:g} s per program after a "
        f"{args.warmup:g} s warm-up; each figure is the median over the rounds. Frames are counted "
        "outside the programs by `libbench_swapcount.so` (preloaded; it stamps every "
        "`glXSwapBuffers` and `eglSwapBuffers` with CLOCK_MONOTONIC). Every mode's start-up, "
        "exit and frame rate against the bare loop: *Every mode* below.")
    add("")
    add("The programs: *pyramid* is the program as shipped, windowed (its start-up question "
        "answered No); *bare loop* (`bench/bare_loop.cpp`) draws the same scene in the same "
        "800x600 window with the same GL setup on plain SDL2, without the Win32 layer, so the "
        "difference between the two is what that layer costs; *glxgears* is Mesa's demo at "
        "800x600, a yardstick for the machine. All draw as fast as they can (no vsync).")
    add("")
    add("## Frame rate, start-up, memory")
    add("")
    add("| program | fps | median frame time | p99 frame time | CPU time per frame | "
        "start-up to first frame | peak RSS (VmHWM) |")
    add("|---|---:|---:|---:|---:|---:|---:|")
    for prog, label in PROGRAMS:
        s = summary[prog]
        startup = fmt(s["startup_ms"], 1, " ms") if prog != "glxgears" else "(not asked)"
        add(f"| {label} | {fmt(s['fps'], 0)} | {fmt(s['median_ms'], 3, ' ms')} | "
            f"{fmt(s['p99_ms'], 3, ' ms')} | {fmt(s['cpu_ms'], 3, ' ms')} | {startup} | {fmt(s['hwm_mb'], 1, ' MiB')} |")
    add("")
    add("*fps*: frames presented per second; *frame time*: the time from one presented frame to "
        "the next, its median and the 99th percentile (1 frame in 100 takes longer), lower is "
        "better; *CPU time per frame*: the CPU time of all the program's threads divided by its "
        "frames; *start-up*: from the answer to the start-up question to the first frame; "
        "*VmHWM*: the most memory the program held at once.")
    add("")
    spread = (f"this run's rounds gave {fmt(min(paired), 3)} to {fmt(max(paired), 3)}"
              if paired else "this run measured no pair of rounds")
    add(f"- fps ours / bare: **{fmt(ratio, 3)}**, the median fps of pyramid over the bare "
        f"loop's. The goal is at least 0.99, pyramid's Win32 layer costing at most 1 % of the "
        f"frame rate: {'met' if ratio is not None and ratio >= 0.99 else 'missed'} in this run. "
        f"Read it with the spread between rounds: {spread}, and on a machine shared with "
        "other work rounds have ranged from 0.68 to 1.31, so one run meeting or missing the "
        "goal by less than that says nothing about either program.")
    cpu_ratio = sp["cpu_ms"] / sb["cpu_ms"] if sp["cpu_ms"] and sb["cpu_ms"] else None
    add(f"- CPU time per frame ours / bare: {fmt(cpu_ratio, 3)} (all threads, user and system, "
        "from /proc/PID/stat over the measured seconds; less sensitive than the frame rate to "
        "other load on the machine, though not to its effect on caches)")
    if paired:
        add(f"- fps ours / bare round by round (each round runs both programs one after the "
            f"other): median {fmt(statistics.median(paired), 3)}, from {fmt(min(paired), 3)} to "
            f"{fmt(max(paired), 3)}; a spread wider than the gap to 1 means the machine's own "
            "variation, not either program, decides the figure")
    add(f"- start-up ours - bare: **{fmt(startup_delta, 1, ' ms')}** (the goal: within 10 ms "
        "of the bare loop either way, "
        f"{'met' if startup_delta is not None and abs(startup_delta) <= 10 else 'missed'}). "
        "Measured from just before the key release that answers the \"Plein ecran\" box (both "
        "programs show the same SDL box) to the end of the first `glXSwapBuffers`; it includes "
        "starting `xdotool` for the release, the same for both.")
    add("")
    add("Per round (fps / start-up ms / VmHWM MiB):")
    add("")
    add("| round | " + " | ".join(label for _, label in PROGRAMS) + " |")
    add("|---|" + "---|" * len(PROGRAMS))
    for r in range(args.rounds):
        cells = []
        for prog, _ in PROGRAMS:
            x = per[prog][r]
            cells.append(f"{fmt(x['stats']['fps'] if x['stats'] else None, 0)} / "
                         f"{fmt(x['startup_ms'], 1)} / {fmt((x['hwm_kb'] or 0) / 1024 or None, 1)}")
        add(f"| {r + 1} | " + " | ".join(cells) + " |")
    add("")
    add("## Every mode: pyramid against the bare loop")
    add("")
    add("The same interleaved rounds, each round running every mode's launches one after the "
        "other, the order turned each round and, within a mode, pyramid and the bare loop taking "
        "turns at going first. *x11*: windowed on the Xvfb server above. "
        "*wayland*: windowed, both programs clients of a weston of the bench's own (its x11 "
        "backend on a second Xvfb, pixman renderer; SDL's wayland driver, EGL), the start-up "
        "question answered No by the bench's zenity, which stamps the answer. *fullscreen*: "
        "on Xorg with the dummy driver at 1024x768, the question answered Yes (Return), so "
        "pyramid switches the display to 800x600 with its display guardian started first; the "
        "bare loop (`--fullscreen`) creates its window with `SDL_WINDOW_FULLSCREEN` at "
        "800x600, SDL switching the mode when it maps it and giving the desktop mode back at "
        "`SDL_DestroyWindow`, with no guardian. *Exit*: from just before Escape is pressed "
        "(xdotool; on wayland into weston's window) to the process reaped, so it holds the "
        "program's whole teardown, the mode given back included. Figures are medians over "
        "the rounds; *per round* gives the range, over the rounds, of pyramid's figure minus "
        "(or over) the bare loop's in the same round, the spread to read a gap against.")
    add("")
    add("| mode | fps pyramid / bare | fps ratio | per round | start-up pyramid / bare | "
        "start-up difference | per round | exit pyramid / bare | exit difference | per round |")
    add("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    mode_lines = []
    for mode in modes:
        rows = by_mode[mode]
        pr, br = rows["pyramid"], rows["bare"]
        fp = median_or_none([x["stats"]["fps"] for x in pr if x["stats"]])
        fb = median_or_none([x["stats"]["fps"] for x in br if x["stats"]])
        fr = fp / fb if fp and fb else None
        rr = [a["stats"]["fps"] / b["stats"]["fps"] for a, b in zip(pr, br)
              if a["stats"] and b["stats"]]

        def delta(key):
            a = median_or_none([x[key] for x in pr])
            b = median_or_none([x[key] for x in br])
            d = a - b if a is not None and b is not None else None
            rounds = [x[key] - y[key] for x, y in zip(pr, br)
                      if x[key] is not None and y[key] is not None]
            return a, b, d, rounds

        sa, sb_, sd, sr = delta("startup_ms")
        ea, eb, ed, er = delta("exit_ms")
        add(f"| {MODE_TEXT.get(mode, mode)} | {fmt(fp, 0)} / {fmt(fb, 0)} | {fmt(fr, 3)} | "
            f"{value_range(rr, 3)} | {fmt(sa, 1)} / {fmt(sb_, 1)} ms | {fmt(sd, 1, ' ms')} | "
            f"{value_range(sr)} ms | {fmt(ea, 1)} / {fmt(eb, 1)} ms | {fmt(ed, 1, ' ms')} | "
            f"{value_range(er)} ms |")
        mode_lines.append(
            f"{mode:<11} fps ratio {fmt(fr, 3)} ({value_range(rr, 3)}); start-up {fmt(sa, 1)} vs "
            f"{fmt(sb_, 1)} ms, {fmt(sd, 1, ' ms')} ({value_range(sr)}); exit {fmt(ea, 1)} vs "
            f"{fmt(eb, 1)} ms, {fmt(ed, 1, ' ms')} ({value_range(er)})")
    add("")
    add("Per round and mode (fps / start-up ms / exit ms):")
    add("")
    add("| round | " + " | ".join(f"{m} {label}" for m in modes for p, label in PROGRAMS
                                 if p in by_mode[m]) + " |")
    add("|---|" + "---|" * sum(len(by_mode[m]) for m in modes))
    for r in range(args.rounds):
        cells = []
        for m in modes:
            for p, _ in PROGRAMS:
                if p not in by_mode[m]:
                    continue
                x = by_mode[m][p][r]
                cells.append(f"{fmt(x['stats']['fps'] if x['stats'] else None, 0)} / "
                             f"{fmt(x['startup_ms'], 1)} / {fmt(x['exit_ms'], 1)}")
        add(f"| {r + 1} | " + " | ".join(cells) + " |")
    add("")
    add("Frame counter check (the bare loop counts its own frames and writes the count at exit):")
    add("")
    for tag, own, logged in checks:
        add(f"- {tag}: own count {own}, swap log {logged}: {'equal' if own == logged else 'DIFFERENT'}")
    add("")
    add("![frame-time distributions](frame-times.png)")
    add("")

    add("## Heap allocations per frame (steady state)")
    add("")
    add(f"Counted by `libbench_alloccount.so` (preloaded after the frame counter) over frames "
        f"{args.alloc_from} to {args.alloc_from + args.alloc_count - 1}, in every thread; each "
        "allocation is attributed to the innermost caller outside libc, libstdc++ and libgcc. "
        "*Allocations* and *bytes* are totals over those frames; the per-frame columns divide "
        "them by the frames. *In our code* counts the allocations whose caller is in the "
        "program's own executable, estimated from the sampled call stacks below.")
    add("")
    add("| program | frames | allocations | per frame | per frame in our code | bytes | "
        "bytes per frame |")
    add("|---|---:|---:|---:|---:|---:|---:|")
    for prog, label in (("pyramid", "pyramid"), ("bare", "bare loop")):
        a = alloc[prog]
        if not a:
            add(f"| {label} | n/a | n/a | n/a | n/a | n/a | n/a |")
            continue
        frames = a.get("frames_in_window", 0)
        add(f"| {label} | {frames} | {a.get('allocations', 0)} | "
            f"{fmt(per_frame(a), 3)} | {fmt(ours_per_frame(a), 3)} | {a.get('bytes', 0):,} | "
            f"{fmt(a.get('bytes', 0) / frames if frames else None, 0)} |")
    add("")
    for prog, label in (("pyramid", "pyramid"), ("bare", "bare loop")):
        a = alloc[prog]
        if not a or not a["sites"]:
            continue
        counts = {}
        for s in a["sites"]:
            key = (s["owner"], s["our_frame"] or "-")
            counts[key] = counts.get(key, 0) + 1
        sampled = len(a["sites"])
        add(f"Where {label}'s allocations come from: the call stacks of the first {sampled} "
            f"allocations in the window (of {a.get('allocations', 0)}; `alloccount.c` keeps "
            "the stacks of the first 64 only), by the object that asked for the memory and, "
            "where the stack passes through the program's own code, its innermost function "
            "there (- where it does not):")
        add("")
        for (owner, frame), c in sorted(counts.items(), key=lambda kv: -kv[1]):
            add(f"- {c} of {sampled} sampled: {owner}; {frame}")
        add("")

    add("## Instructions per frame (callgrind)")
    add("")
    if cg["pyramid"] or cg["bare"]:
        add("Method: each program runs under `valgrind --tool=callgrind`; after a warm-up of frames "
            "the counters are zeroed (`callgrind_control -z`), and dumped (`-d`) some frames later, "
            "so the dump holds only steady state. Frames in the dump are the calls of the frame "
            "counter's `glXSwapBuffers` wrapper. *Total* is every instruction of every thread "
            "(llvmpipe's too). *Host* is the self cost of every function in the `pyramid` "
            "executable that is not defined in `app/`, `window/` or `scene/`: the Win32 layer and "
            "the SDL backend (`host/`), the C++ library code inlined or instantiated in them, none "
            "of SDL, Mesa or libc. Inclusive figures are everything under the function, SDL and "
            "Mesa included.")
        add("")
        add("| program | frames | total / frame | main thread / frame | host / frame | host share | "
            "PeekMessageA incl. / frame | SwapBuffers incl. / frame | SDL_PollEvent incl. / frame "
            "| SDL_GL_SwapWindow incl. / frame |")
        add("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for prog, label in (("pyramid", "pyramid"), ("bare", "bare loop"), ("glfw", "GLFW loop")):
            c = cg[prog]
            if not c:
                add(f"| {label} | n/a | | | | | | | | |")
                continue
            f = c["frames"]
            inc = c["inclusive"]
            host = c["host"] / f if prog == "pyramid" else None
            add(f"| {label} | {f} | {fmt(c['total'] / f, 0)} | {fmt(c['main_thread'] / f, 0)} | "
                f"{fmt(host, 0)} | "
                f"{fmt(100 * c['host'] / c['total'] if prog == 'pyramid' else None, 3, ' %')} | "
                f"{fmt(inc['PeekMessageA'] / f if prog == 'pyramid' else None, 0)} | "
                f"{fmt(inc['SwapBuffers'] / f if prog == 'pyramid' else None, 0)} | "
                f"{fmt(inc['SDL_PollEvent'] / f, 0)} | {fmt(inc['SDL_GL_SwapWindow'] / f, 0)} |")
        add("")
        if cg["pyramid"]:
            c = cg["pyramid"]
            f = c["frames"]
            inc = c["inclusive"]
            extra = (inc["PeekMessageA"] - inc["SDL_PollEvent"]) + (inc["SwapBuffers"] - inc["SDL_GL_SwapWindow"])
            add(f"Host overhead including the extra SDL calls it makes (PeekMessageA incl. - "
                f"SDL_PollEvent incl. + SwapBuffers incl. - SDL_GL_SwapWindow incl.): "
                f"**{fmt(extra / f, 0)} instructions per frame**, "
                f"{fmt(100 * extra / c['total'], 3, ' %')} of the frame's total, "
                f"{fmt(100 * extra / c['main_thread'] if c['main_thread'] else None, 2, ' %')} of "
                "the main thread's (which draws, swaps and waits for llvmpipe's threads).")
            add("")
            add("Calls from host code into other objects, inclusive instructions per frame:")
            add("")
            for (caller, callee), cost in c["foreign_calls"][:8]:
                add(f"- `{caller}` -> `{callee}`: {fmt(cost / f, 1)}")
            add("")
            add("pyramid's host functions by self instructions per frame:")
            add("")
            add("| function | instructions / frame |")
            add("|---|---:|")
            for fn, cost in cg["pyramid"]["host_functions"][:15]:
                add(f"| `{fn}` | {fmt(cost / f, 1)} |")
            add("")
            add("Self instructions per frame by object (pyramid). `???` is code that belongs to "
                "no file: the shaders and rasteriser stages llvmpipe compiles at run time with "
                "LLVM into memory of its own, where most of a frame's drawing happens.")
            add("")
            for obj, cost in cg["pyramid"]["by_object"][:8]:
                add(f"- {obj}: {fmt(cost / f, 0)}")
            add("")
    else:
        add("Not measured in this run (`--smoke` or `--no-callgrind`).")
        add("")

    with open(os.path.join(out, "report.md"), "w") as f:
        f.write("\n".join(lines))

    # ---- plot: empirical distribution of frame times, one curve each ----
    gp = [f'set terminal pngcairo size 900,560 font "sans,10"',
          f'set output "{os.path.join(out, "frame-times.png")}"',
          'set title "Frame-time distribution, all rounds pooled: a curve further left draws faster"',
          'set xlabel "frame time (ms, log scale; left is better)"',
          'set ylabel "fraction of frames taking at most x"',
          'set logscale x', 'set grid', 'set key bottom right', 'set yrange [0:1]']
    plots = []
    for prog, label in PROGRAMS:
        times = sorted(summary[prog]["times"])
        data = os.path.join(out, f"frame-times-{prog}.dat")
        with open(data, "w") as f:
            n = len(times)
            step = max(1, n // 2000)
            for i in range(0, n, step):
                f.write(f"{times[i] / 1e6:.6f} {(i + 1) / n:.6f}\n")
            if n:
                f.write(f"{times[-1] / 1e6:.6f} 1.0\n")
        if times:
            plots.append(f'"{data}" using 1:2 with lines lw 2 title "{label}"')
    if not plots:
        plots.append("0 notitle")
    gp.append("plot " + ", ".join(plots))
    with open(os.path.join(out, "frame-times.gp"), "w") as f:
        f.write("\n".join(gp) + "\n")

    # ---- the table on standard output ----
    print()
    print(f"{'program':<10} {'fps':>8} {'median ms':>10} {'p99 ms':>8} {'CPU ms/frame':>13} "
          f"{'start-up ms':>12} {'VmHWM MiB':>10}")
    for prog, label in PROGRAMS:
        s = summary[prog]
        print(f"{label:<10} {fmt(s['fps'], 0):>8} {fmt(s['median_ms'], 3):>10} {fmt(s['p99_ms'], 3):>8} "
              f"{fmt(s['cpu_ms'], 3):>13} "
              f"{(fmt(s['startup_ms'], 1) if prog != 'glxgears' else '-'):>12} {fmt(s['hwm_mb'], 1):>10}")
    if paired:
        print(f"fps ours/bare per round: median {fmt(statistics.median(paired), 3)}, "
              f"range {fmt(min(paired), 3)}..{fmt(max(paired), 3)}")
    print(f"fps ours/bare {fmt(ratio, 3)} (goal >= 0.99, within the spread above); "
          f"start-up ours-bare {fmt(startup_delta, 1, ' ms')} (goal within +-10 ms)")
    for line in mode_lines:
        print(line)
    print(f"heap allocations/frame: pyramid {fmt(per_frame(alloc['pyramid']), 3)} "
          f"(ours {fmt(ours_per_frame(alloc['pyramid']), 3)}), bare {fmt(per_frame(alloc['bare']), 3)}")
    if cg["pyramid"]:
        c = cg["pyramid"]
        print(f"instructions/frame: pyramid total {fmt(c['total'] / c['frames'], 0)}, "
              f"host {fmt(c['host'] / c['frames'], 0)}"
              + (f"; bare total {fmt(cg['bare']['total'] / cg['bare']['frames'], 0)}" if cg["bare"] else ""))
    bad = [tag for tag, own, logged in checks if own != logged]
    if bad:
        print("error: the swap log disagrees with the bare loop's own count: " + ", ".join(bad),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
