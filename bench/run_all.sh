#!/usr/bin/env bash
# Runs every benchmark program and every side-by-side comparison script.
# usage: bench/run_all.sh BUILD_DIR [filter]
set -euo pipefail
build=${1:-build}
filter=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
for b in "$build"/*_bench; do
  [ -x "$b" ] || continue
  [[ -z "$filter" || "$b" == *"$filter"* ]] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done
for s in "$here"/*_compare.py; do
  [ -f "$s" ] || continue
  [[ -z "$filter" || "$s" == *"$filter"* ]] || continue
  echo "== $(basename "$s")"
  /usr/bin/python3 "$s" "$build"
done
