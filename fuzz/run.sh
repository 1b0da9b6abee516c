#!/usr/bin/env bash
# Builds the fuzz target and runs it for a bounded time.
#
# usage: fuzz/run.sh [SECONDS]     (default 60, or $FUZZ_SECONDS)
#
# Fails on any crash, sanitizer report, failed assertion, hang (an input that
# runs longer than 10 s) or memory blow-up. A failing input is left in
# build/fuzz/artifacts/; make it a session in tests/sessions/ once fixed.
# The seeds are the inputs of the recorded sessions, copied at each run into
# build/fuzz/seeds/ (libFuzzer reads every file of a folder, and the .out
# files are no inputs). New inputs the fuzzer finds go to build/fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-60}}
build=build/fuzz

cmake --workflow --preset fuzz

rm -rf "$build/seeds"
mkdir -p "$build/corpus" "$build/artifacts" "$build/seeds"
cp tests/sessions/*.in "$build/seeds/"
log="$build/fuzz.log"
status=0
# The sanitizers' options are compiled in (CMakeLists.txt).
"$build/fuzz/hostel_fuzz" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -print_final_stats=1 -dict=fuzz/hostel.dict -artifact_prefix="$build/artifacts/" \
  "$build/corpus" "$build/seeds" >"$log" 2>&1 || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
units=$(find "$build/corpus" -type f | wc -l)
seeds=$(find "$build/seeds" -type f | wc -l)
echo "fuzz: ${runs:-?} executions in ${took:-?} s; corpus ${units} inputs (seeds ${seeds})"

if ((status != 0)); then
  echo "fuzz: FAILED with status $status; the log ends:" >&2
  tail -n 60 "$log" >&2
  ls -l "$build/artifacts" >&2
  exit 1
fi
