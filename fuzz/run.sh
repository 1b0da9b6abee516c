#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time: hostel_fuzz, a
# whole run of the program, two thirds of it, and conversions_fuzz, the
# Windows layer's conversions, the rest.
#
# usage: fuzz/run.sh [SECONDS]     (default 60, or $FUZZ_SECONDS)
#
# Fails on any crash, sanitizer report, failed assertion, hang (an input that
# runs longer than 10 s) or memory blow-up. A failing input is left in
# build/fuzz/artifacts/; make it a session in tests/sessions/ (or a row of
# the Windows layer's tests) once fixed. hostel_fuzz's seeds are the inputs
# of the recorded sessions, copied at each run into build/fuzz/seeds/
# (libFuzzer reads every file of a folder, and the .out files are no
# inputs). New inputs the fuzzer finds go to build/fuzz/corpus/ and
# build/fuzz/conversions-corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-60}}
build=build/fuzz

cmake --workflow --preset fuzz

rm -rf "$build/seeds"
mkdir -p "$build/corpus" "$build/conversions-corpus" "$build/artifacts" "$build/seeds"
cp tests/sessions/*.in "$build/seeds/"

# run TARGET SECONDS CORPUS [ARGUMENT...]: one target, with more of
# libFuzzer's arguments, its log in $build/TARGET.log and a line of its
# figures; its failure fails the run, after the other has run too.
failed=0
run() {
  local target=$1 time=$2 corpus=$3 log="$build/$1.log" status=0
  shift 3
  # The sanitizers' options are compiled in (CMakeLists.txt).
  "$build/fuzz/$target" \
    -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "$corpus" "$@" \
    >"$log" 2>&1 || status=$?
  local runs took units
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  units=$(find "$corpus" -type f | wc -l)
  echo "fuzz: $target: ${runs:-?} executions in ${took:-?} s; corpus ${units} inputs"
  if ((status != 0)); then
    echo "fuzz: $target FAILED with status $status; the log ends:" >&2
    tail -n 60 "$log" >&2
    ls -l "$build/artifacts" >&2
    failed=1
  fi
}

# A third of the time for the conversions, at least a second each.
conversions_seconds=$(((seconds + 2) / 3))
hostel_seconds=$((seconds > conversions_seconds ? seconds - conversions_seconds : 1))
run hostel_fuzz "$hostel_seconds" "$build/corpus" -dict=fuzz/hostel.dict "$build/seeds"
run conversions_fuzz "$conversions_seconds" "$build/conversions-corpus"
exit "$failed"
