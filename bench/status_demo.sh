#!/usr/bin/env bash
# Median wall time and peak memory of `tallywick status --demo --json`, next to /bin/true
# measured the same way in the same run (goals: under 30 ms and under 15 MB).
# Usage: bench/status_demo.sh [path/to/tallywick]   (default: build/bench/src/tallywick)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/bench/src/tallywick}
runs=${RUNS:-30}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share

measure() {  # prints "median_ms peak_kb"
  local times=() peak=0
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%M' -o "$home/time.out" "$@" >/dev/null 2>&1
    local start end
    start=$(date +%s%N); "$@" >/dev/null 2>&1; end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
    local kb
    kb=$(tail -n 1 "$home/time.out")
    (( kb > peak )) && peak=$kb
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "$(awk -v us="$median" 'BEGIN {printf "%.2f", us / 1000}') $peak"
}

read -r base_ms base_kb < <(measure /bin/true)
read -r ms kb < <(measure "$program" status --demo --json)
echo "/bin/true:                       ${base_ms} ms, ${base_kb} KB peak"
echo "tallywick status --demo --json:  ${ms} ms, ${kb} KB peak"
awk -v a="$ms" -v b="$base_ms" -v k="$kb" -v bk="$base_kb" \
  'BEGIN {printf "ratio to /bin/true: %.1fx time, %.1fx memory\n", a / (b > 0 ? b : 0.01), k / bk}'
