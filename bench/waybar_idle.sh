#!/usr/bin/env bash
# `tallywick waybar` as a status bar runs it, on a Codex rollout file this script writes:
#  1. idle: refreshes on a long interval; after the first line, counts the wake-ups (context
#     switches of all its threads) and the CPU time over IDLE_SECONDS, and its resident memory.
#     Goals: no wake-ups, under 20 MB resident.
#  2. updates: refreshes every second while the rollout changes every second, so every refresh
#     prints a new line; CPU time per printed line, next to the same program refreshing with
#     nothing to print (the fetch and the model alone). Goal: under 10 ms per update beyond
#     the fetch.
# Usage: bench/waybar_idle.sh [path/to/tallywick]   (default: build/bench/src/tallywick)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/bench/src/tallywick}
idle=${IDLE_SECONDS:-20}
updates=${UPDATES:-20}
home=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share LC_ALL=C.UTF-8
rollout=$home/.codex/sessions/2026/12/13/rollout-2026-12-13T17-40-00-bench.jsonl
mkdir -p "$(dirname "$rollout")"
write_rollout() {  # used percent
  local resets=$(( $(date +%s) + 3 * 3600 ))
  printf '{"timestamp":"2026-12-13T17:58:02.123Z","type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":%s,"window_minutes":300,"resets_at":%s},"plan_type":"plus"}}}\n' "$1" "$resets" > "$rollout.tmp"
  mv "$rollout.tmp" "$rollout"
}
cpu_ns() {  # time on CPU of every thread of the process, in nanoseconds
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f", s}'
}
switches() {  # voluntary and involuntary context switches of every thread
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {s += $2} END {print s}'
}
lines_of() { wc -l < "$1" | tr -d ' '; }
wait_for_lines() {  # file count
  for _ in $(seq 300); do (( $(lines_of "$1") >= $2 )) && return 0; sleep 0.1; done
  echo "waybar_idle: no output from $program" >&2; exit 1
}

write_rollout 40
# 1. Idle.
"$program" waybar --product codex --interval 3600 > "$home/idle.out" 2>/dev/null &
idle_pid=$!; pids+=("$idle_pid")
wait_for_lines "$home/idle.out" 1
sleep 1
s0=$(switches "$idle_pid"); c0=$(cpu_ns "$idle_pid")
sleep "$idle"
s1=$(switches "$idle_pid"); c1=$(cpu_ns "$idle_pid")
rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$idle_pid/status")
threads=$(ls /proc/"$idle_pid"/task | wc -l)
kill "$idle_pid"

# 2. Updates: every refresh prints, next to refreshes that print nothing.
measure_refreshing() {  # change_each_second(0|1) -> "cpu_ns_per_second lines"
  local out=$home/updates.$1.out
  "$program" waybar --product codex --interval 1 > "$out" 2>/dev/null &
  local pid=$!; pids+=("$pid")
  wait_for_lines "$out" 1
  local start_lines start_cpu
  start_lines=$(lines_of "$out"); start_cpu=$(cpu_ns "$pid")
  for i in $(seq "$updates"); do
    if (( $1 )); then write_rollout $(( 40 + i )); fi
    sleep 1
  done
  local end_cpu end_lines
  end_cpu=$(cpu_ns "$pid"); end_lines=$(lines_of "$out")
  kill "$pid"
  echo "$(( end_cpu - start_cpu )) $(( end_lines - start_lines ))"
}
read -r quiet_ns quiet_lines < <(measure_refreshing 0)
read -r busy_ns busy_lines < <(measure_refreshing 1)

awk -v s=$(( s1 - s0 )) -v c=$(( c1 - c0 )) -v idle="$idle" -v rss="$rss_kb" -v threads="$threads" \
    -v qn="$quiet_ns" -v ql="$quiet_lines" -v bn="$busy_ns" -v bl="$busy_lines" -v n="$updates" 'BEGIN {
  printf "tallywick waybar --product codex (Codex rollout on disk):\n"
  printf "  idle %d s: %d wake-ups (goal 0), %.3f ms CPU, %d threads, resident %.1f MB (goal under 20 MB; %.2fx of the goal)\n",
         idle, s, c / 1e6, threads, rss / 1024, rss / 1024 / 20
  printf "  %d refreshes with nothing new: %.2f ms CPU each (%d lines printed)\n", n, qn / n / 1e6, ql
  if (bl > 0) {
    printf "  %d refreshes that each print a line: %.2f ms CPU per update (%d lines)\n", n, bn / bl / 1e6, bl
    printf "  beyond the refresh itself: %.2f ms per update (goal under 10 ms; %.2fx of the goal)\n",
           (bn - qn) / bl / 1e6, (bn - qn) / bl / 1e6 / 10
  }
}'
