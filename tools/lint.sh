#!/usr/bin/env bash
# Static checks over every source of the project: fails when a C++ file is
# not formatted as .clang-format says, when clang-tidy (.clang-tidy) has any
# finding, Linux's and Windows' files alike, when shellcheck finds anything
# in a shell script, or pyflakes in a Python one.
#
# usage: tools/lint.sh
set -euo pipefail
cd "$(dirname "$0")/.."

tidy_build=build/tidy
windows_build=build/tidy-windows
# The tools that `tools/setup lint` installed: Debian's default version of
# each.
clang_format=clang-format
clang_tidy=clang-tidy

mapfile -t sources < <(find src tests fuzz bench -type f \( -name '*.cpp' -o -name '*.h' \) \
  2>/dev/null | sort)
echo "lint: clang-format on ${#sources[@]} files"
"$clang_format" --dry-run --Werror "${sources[@]}"

# Every shell script of tools/ and .ci/, known by its first line, and the
# fuzzer's.
scripts=(fuzz/run.sh)
for f in tools/* .ci/*; do
  if [[ -f $f ]] && head -n 1 "$f" | grep -qE '^#!.*[/ ](ba)?sh$'; then
    scripts+=("$f")
  fi
done
echo "lint: shellcheck on ${#scripts[@]} scripts"
shellcheck "${scripts[@]}"

mapfile -t python < <(find tests bench -type f -name '*.py' | sort)
echo "lint: pyflakes on ${#python[@]} files"
pyflakes3 "${python[@]}"

# Two compile databases; nothing is built. Linux's is made with clang, so
# that clang-tidy sees exactly the flags it understands, and has the fuzz
# target in it. Windows' is the windows preset's, cross-built with
# MinGW-w64, and as a debug build, so that clang-tidy sees the assertions.
# Its tests would run under wine; configuring them asks only for a way to
# run them, which the toolchain takes from wine where it is installed, and
# else is /bin/false: nothing runs.
cmake -S . -B "$tidy_build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DHOSTEL_FUZZ=ON \
  -DBUILD_TESTING=ON >/dev/null
cmake --preset windows -B "$windows_build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF -DCMAKE_CROSSCOMPILING_EMULATOR=/bin/false >/dev/null

# The project's own files that a compile database compiles, one a line,
# sorted (GoogleTest's sources, built from /usr/src in the Windows build,
# are no part of them).
units() {
  python3 - "$1/compile_commands.json" <<'EOF'
import json, os, sys
for entry in json.load(open(sys.argv[1])):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]))
    if not path.startswith(("../", "build/")):
        print(path)
EOF
}
linux_list="$tidy_build/units" windows_list="$windows_build/units"
units "$tidy_build" | sort -u >"$linux_list"
# Windows' own files: those that Linux's build has not.
units "$windows_build" | sort -u | comm -13 "$linux_list" - >"$windows_list"

# Each .cpp is in one database or the other, so that none goes unchecked.
unbuilt=$(find src tests fuzz bench -type f -name '*.cpp' | sort |
  comm -23 - <(sort -u "$linux_list" "$windows_list"))
if [[ -n $unbuilt ]]; then
  echo "lint: no build compiles these, so clang-tidy cannot check them:" >&2
  echo "$unbuilt" >&2
  exit 1
fi

# For Windows, clang-tidy parses as clang for MinGW-w64 (the target that the
# cross compiler names), with that compiler's own C++ library: clang does
# not find the headers of Debian's MinGW-w64 g++ by itself.
windows_cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' \
  "$windows_build"/CMakeFiles/*/CMakeCXXCompiler.cmake)
windows_args=(--extra-arg="--target=$("$windows_cxx" -dumpmachine)" --extra-arg=-nostdinc++)
while IFS= read -r dir; do
  windows_args+=(--extra-arg="-isystem$dir")
done < <("$windows_cxx" -xc++ -E -v - </dev/null 2>&1 |
  sed -n '/^#include <...> search starts here:$/,/^End of search list\.$/s/^ \(.*\/c++.*\)$/\1/p')

# Every file of a list through clang-tidy, as many at once as there are
# processors; their headers come along through the HeaderFilterRegex of
# .clang-tidy. The findings go to the log.
tidy() {
  local list=$1 log=$2
  shift 2
  tr '\n' '\0' <"$list" |
    xargs -0 -r -n 1 -P "$(nproc)" "$clang_tidy" --quiet --warnings-as-errors='*' "$@" \
      >"$log" 2>&1
}
echo "lint: clang-tidy on $(wc -l <"$linux_list") files for Linux" \
  "and $(wc -l <"$windows_list") for Windows"
linux_log="$tidy_build/tidy.log" windows_log="$windows_build/tidy.log"
tidy "$windows_list" "$windows_log" -p "$windows_build" "${windows_args[@]}" &
windows_pid=$!
failed=()
tidy "$linux_list" "$linux_log" -p "$tidy_build" || failed+=("$linux_log")
wait "$windows_pid" || failed+=("$windows_log")
if ((${#failed[@]} > 0)); then
  grep -hv -E '^[0-9]+ (warning|error)s? (and [0-9]+ (warning|error)s? )?generated\.$' \
    "${failed[@]}" >&2
  echo "lint: clang-tidy found problems" >&2
  exit 1
fi
echo "lint: clean"
