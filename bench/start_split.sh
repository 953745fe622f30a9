#!/usr/bin/env bash
# start_split.sh BUILD_DIR ROUNDS [PYRAMID]: the time from spawn to the first
# frame, less the start-up question, of pyramid (or the PYRAMID given, an
# older build say), the bare SDL2 loop and the GLFW loop, ROUNDS launches
# each, interleaved, on an Xvfb of its own (-noreset: a server that resets
# when its last client leaves makes the next connection wait for the reset).
#   - exec: the program's execve, from strace (tracing execve, clone and
#     wait4 alone, through seccomp, so that the rest runs at full speed);
#   - the first frame: the frame counter's first stamp (bench/swapcount.c);
#   - the question: pyramid's first child, from its fork to its reaping
#     (the box's process; answered No with Escape once it is shown).
# Prints one line a launch, then each program's median.
set -euo pipefail
build=$(cd "$1" && pwd) rounds=$2 pyramid=${3:-$1/pyramid}
now=$build/bench/bench_now swapcount=$build/bench/libbench_swapcount.so
scratch=$(mktemp -d /tmp/pyramid-start-XXXXXX)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$scratch/number" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$scratch"' EXIT
until [[ -s $scratch/number ]]; do sleep 0.05; done
export DISPLAY=:$(head -n1 "$scratch/number")

launch() {
  local prog=$1 title cmd log=$scratch/trace swap=$scratch/swap p w
  case $prog in
    pyramid) cmd=("$pyramid"); title="1er essai d'affichage" ;;
    bare) cmd=("$build/bench/bench_bare_loop"); title="pyramid bare loop" ;;
    glfw) cmd=("$build/bench/bench_glfw_loop"); title="pyramid glfw loop" ;;
  esac
  rm -f "$log" "$swap"
  local offset
  offset=$(python3 -c 'import time; print(time.time() - time.clock_gettime(time.CLOCK_MONOTONIC))')
  strace --seccomp-bpf -f -qq -ttt -o "$log" -e trace=execve,clone,clone3,wait4 \
    env LD_PRELOAD="$swapcount" PYRAMID_SWAPLOG="$swap" vblank_mode=0 "${cmd[@]}" 2>/dev/null &
  p=$!
  if [[ $prog == pyramid ]]; then
    until w=$(xdotool search --onlyvisible --name "Plein ecran" 2>/dev/null | head -n1) && [[ -n $w ]]; do
      kill -0 $p 2>/dev/null || return 1
      sleep 0.01
    done
    xdotool windowfocus --sync "$w" key Escape
  fi
  until [[ -s $swap ]]; do kill -0 $p 2>/dev/null || return 1; sleep 0.005; done
  w=$(xdotool search --name "$title" | head -n1)
  xdotool windowfocus --sync "$w" key Escape
  wait $p || true
  python3 - "$offset" "$prog" "$log" "$swap" <<'PY'
import re, struct, sys
offset, prog, log, swap = float(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
first = struct.unpack("<q", open(swap, "rb").read(8))[0] / 1e9 + offset
lines = open(log).read().splitlines()
start = [l for l in lines if 'execve("' in l and "env" not in l.split('execve("')[1][:40]][0]
main, t_exec = start.split()[0], float(start.split()[1])
forks = [l for l in lines if l.startswith(main + " ") and re.search(r"clone\(.*SIGCHLD", l)]
question = 0.0
if prog == "pyramid" and forks:
    child = re.search(r"= (\d+)$", forks[0]).group(1)
    ends = [l for l in lines if l.startswith(main + " ") and
            (("wait4(" + child in l and "<unfinished" not in l) or "wait4 resumed" in l)]
    question = float(ends[0].split()[1]) - float(forks[0].split()[1])
print("%s %.1f %.1f %.1f" % (prog, (first - t_exec) * 1e3, question * 1e3,
                             (first - t_exec - question) * 1e3))
PY
}

echo "program spawn-to-first-frame-ms question-ms less-the-question-ms"
for ((r = 0; r < rounds; r++)); do
  for prog in pyramid bare glfw; do launch "$prog"; done
done | tee "$scratch/lines"
awk '{ v[$1] = v[$1] " " $4 } END { for (p in v) print p, "median less the question:", v[p] }' \
  "$scratch/lines" | python3 -c '
import statistics, sys
for line in sys.stdin:
    name, rest = line.split(" median less the question: ")
    print("%s: median %.1f ms" % (name, statistics.median(float(x) for x in rest.split())))'
