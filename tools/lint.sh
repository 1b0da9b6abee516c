#!/usr/bin/env bash
# Static checks: fails when a source is not formatted as .clang-format says,
# or when clang-tidy (.clang-tidy) has any finding.
#
# usage: tools/lint.sh
set -euo pipefail
cd "$(dirname "$0")/.."

tidy_build=build/tidy
# The clang tools that tools/setup lint installed: Debian's default version
# of each.
clang_format=clang-format
clang_tidy=clang-tidy

mapfile -t sources < <(find src tests fuzz bench -type f \( -name '*.cpp' -o -name '*.h' \) \
  2>/dev/null | sort)

echo "lint: clang-format on ${#sources[@]} files"
"$clang_format" --dry-run --Werror "${sources[@]}"

# A compile database with the fuzz target in it, made with clang so that
# clang-tidy sees exactly the flags it understands. Nothing is built.
cmake -S . -B "$tidy_build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DHOSTEL_FUZZ=ON \
  -DBUILD_TESTING=ON >/dev/null

# The program's sources, the fuzz target and the tests; their headers come
# along through the HeaderFilterRegex of .clang-tidy. The Windows files
# (*_win32.cpp) need Windows' headers, which this build has not: the
# windows preset compiles them with every warning as an error.
mapfile -t checked < <(find src fuzz tests -type f -name '*.cpp' ! -name '*_win32*' | sort)
echo "lint: clang-tidy on ${#checked[@]} files"
log="$tidy_build/tidy.log"
if ! printf '%s\0' "${checked[@]}" |
  xargs -0 -n 1 -P "$(nproc)" "$clang_tidy" --quiet -p "$tidy_build" --warnings-as-errors='*' \
    >"$log" 2>&1; then
  grep -v -E '^[0-9]+ (warning|error)s? (and [0-9]+ (warning|error)s? )?generated\.$' "$log" >&2
  echo "lint: clang-tidy found problems" >&2
  exit 1
fi
echo "lint: clean"
