#!/usr/bin/env bash
# Peak memory and idle CPU of the tray application: starts `tallywick-tray --demo` on Qt's
# offscreen platform, lets it settle (launch and the first refresh), then measures ten idle
# seconds. Goals: peak memory under 60 MB, under 0.1 s of CPU time while idle.
# Usage: bench/tray_idle.sh [path/to/tallywick-tray]   (default: build/bench/src/tallywick-tray)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/bench/src/tallywick-tray}
settle=${SETTLE_SECONDS:-3}
idle=${IDLE_SECONDS:-10}
home=$(mktemp -d)
pid=
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen LANG=${LANG:-zh_CN.UTF-8}

ticks=$(getconf CLK_TCK)
cpu_ticks() {  # user + system time of the process, in clock ticks
  awk '{print $14 + $15}' "/proc/$1/stat"
}

"$program" --demo >/dev/null 2>&1 &
pid=$!
sleep "$settle"
kill -0 "$pid" 2>/dev/null || { echo "tray_idle: $program exited early" >&2; exit 1; }
start_ticks=$(cpu_ticks "$pid")
startup_seconds=$(awk -v t="$start_ticks" -v hz="$ticks" 'BEGIN {printf "%.2f", t / hz}')
sleep "$idle"
end_ticks=$(cpu_ticks "$pid")
peak_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")

idle_cpu=$(awk -v a="$start_ticks" -v b="$end_ticks" -v hz="$ticks" 'BEGIN {printf "%.3f", (b - a) / hz}')
peak_mb=$(awk -v k="$peak_kb" 'BEGIN {printf "%.1f", k / 1024}')
rss_mb=$(awk -v k="$rss_kb" 'BEGIN {printf "%.1f", k / 1024}')
echo "tallywick-tray --demo (offscreen), after ${settle} s of start-up and ${idle} idle seconds:"
echo "  CPU time to start and refresh once: ${startup_seconds} s"
echo "  CPU time while idle:  ${idle_cpu} s   (goal under 0.1 s; $(awk -v c="$idle_cpu" 'BEGIN {printf "%.2f", c / 0.1}')x of the goal)"
echo "  peak memory (VmHWM):  ${peak_mb} MB  (goal under 60 MB; $(awk -v m="$peak_mb" 'BEGIN {printf "%.2f", m / 60}')x of the goal); resident now ${rss_mb} MB"
