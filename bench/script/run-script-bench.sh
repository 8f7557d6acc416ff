#!/usr/bin/env bash
# Times each script benchmark with our interpreter and with Lua 5.4, in turn:
# one warm-up run each, then RUNS interleaved pairs. Checks the printed values
# and prints median seconds, the median of the per-pair ratios ours/Lua, the
# reference interpreter's ratio for comparison, and the geometric mean.
# usage: run-script-bench.sh [SQ_BINARY] [BENCH_DIR] [RUNS]   (default: build/tools/sq/sq)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
sq=$(realpath "${1:-$repo/build/tools/sq/sq}")
dir=${2:-$(cd "$(dirname "$0")/../../../shared/bench/script" && pwd)}
runs=${3:-5}
lua=${LUA:-lua5.4}

declare -A expected=(
  [fib]="3524578" [loops]="664645" [mandel]="81006" [arrays]="965974314 true 0 99999"
  [tables]="4000000 33333" [strings]="8554690" [methods]="86887" [closures]="557599594"
  [generators]="497499916" [sieve]="17984")
declare -A reference=(
  [fib]=4.04 [loops]=4.62 [mandel]=3.50 [arrays]=1.05 [tables]=1.13
  [strings]=3.18 [methods]=2.36 [closures]=2.89 [generators]=0.89 [sieve]=2.81)
order=(fib loops mandel arrays tables strings methods closures generators sieve)

# Runs one program, checks its output, prints its wall time in seconds.
timed_run() {
  local want=$1; shift
  local start end out
  start=$(date +%s.%N)
  out=$("$@")
  end=$(date +%s.%N)
  if [ "$out" != "$want" ]; then
    echo "wrong result from $*: got '$out', want '$want'" >&2
    exit 1
  fi
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f\n", b - a}' 
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

cd "$dir"
printf '%-11s %9s %9s %9s %11s\n' benchmark "ours(s)" "lua(s)" ratio "reference"
logsum=0
for name in "${order[@]}"; do
  want=${expected[$name]}
  timed_run "$want" "$sq" "$name.nut" >/dev/null
  timed_run "$want" "$lua" "$name.lua" >/dev/null
  ours=() theirs=() ratios=()
  for ((i = 0; i < runs; i++)); do
    a=$(timed_run "$want" "$sq" "$name.nut")
    b=$(timed_run "$want" "$lua" "$name.lua")
    ours+=("$a") theirs+=("$b") ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN {print a / b}')")
  done
  mo=$(printf '%s\n' "${ours[@]}" | median)
  ml=$(printf '%s\n' "${theirs[@]}" | median)
  mr=$(printf '%s\n' "${ratios[@]}" | median)
  logsum=$(awk -v s="$logsum" -v r="$mr" 'BEGIN {print s + log(r)}')
  printf '%-11s %9.3f %9.3f %9.2f %11.2f\n' "$name" "$mo" "$ml" "$mr" "${reference[$name]}"
done
printf '%-11s %9s %9s %9.2f %11.2f\n' "geo. mean" "" "" "$(awk -v s="$logsum" -v n="${#order[@]}" 'BEGIN {print exp(s / n)}')" 2.3
