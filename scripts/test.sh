#!/usr/bin/env bash
# Builds everything and runs every test three times: a plain build, one with
# AddressSanitizer and UndefinedBehaviorSanitizer, and one with
# ThreadSanitizer; then installs the plain build into a temporary prefix and
# checks it, and builds the libFuzzer targets with clang and runs each for
# VX_FUZZ_SECONDS (30). Exits non-zero when any build or test fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

jobs=$(nproc)
# The three builds and the fuzz build take about 7 GB together; a disk short
# of that stops a build half way with "No space left on device".
free_kb=$(df -Pk "$top" | awk 'NR == 2 { print $4 }')
if [ "${free_kb:-0}" -lt $((8 * 1024 * 1024)) ]; then
  echo "== warning: $((free_kb / 1024)) MB free on the disk of $top; a full run needs about 7 GB" >&2
fi
# The soaks draw their faults from a seed; CI runs a fixed one so that a
# failure can be run again as it was. By hand any seed can be given.
export VX_SOAK_SEED=${VX_SOAK_SEED:-1}
status=0
# What failed, repeated at the very end: only the tail of a long run's output
# may be kept.
summary=()

# Prints the end of each failed test's output from ctest's log of the run.
failed_tails() {
  local dir=$1 list="$1/Testing/Temporary/LastTestsFailed.log" shown=0 name
  [ -s "$list" ] || return 0
  while IFS=: read -r _ name; do
    echo "---- $name (last lines of its output)"
    awk -v name="$name" '
      $0 ~ "^[0-9]+/[0-9]+ Test: " && $3 == name { found = 1; next }
      found && /^<end of output>/ { exit }
      found && started { print }
      found && /^----------/ { started = 1 }' "$dir/Testing/Temporary/LastTest.log" | tail -n 25
    shown=$((shown + 1))
    if [ "$shown" -ge 4 ]; then echo "(more failed; see the list above)"; break; fi
  done < "$list"
}
for variant in release asan tsan; do
  dir="$top/build/$variant"
  case $variant in
    release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON) ;;
    tsan) flags=(-DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE_THREAD=ON) ;;
  esac
  echo "== build ($variant)"
  cmake -S "$top" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  # The build's own lines go to a file; they are shown when it fails.
  if ! cmake --build "$dir" -j "$jobs" >"$dir/build.log" 2>&1; then
    tail -n 60 "$dir/build.log"
    status=1
    summary+=("$variant: the build failed (its last lines are above)")
    continue
  fi
  echo "== tests ($variant)"
  rc=0
  # The paced serial rows at 9600 and 2400 baud take up to 30 s each; one
  # build runs them.
  slow=0
  [ "$variant" = release ] && slow=1
  VX_SLOW_TESTS=$slow \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 | tee "$dir/ctest.log" || rc=$?
  if [ "${rc:-0}" -ne 0 ]; then
    status=1
    summary+=("$variant: $(grep -E 'tests passed' "$dir/ctest.log" | tail -n 1)")
    while IFS= read -r line; do summary+=("  $line"); done \
      < <(sed -n '/^The following tests FAILED:/,$p' "$dir/ctest.log" | grep -E '^[[:space:]]+[0-9]+ - ')
    while IFS= read -r line; do summary+=("  $line"); done < <(failed_tails "$dir")
  fi
  if [ "$variant" = release ]; then
    echo "== install check ($variant)"
    if ! "$top/scripts/check-install.sh" "$dir" 2>&1 | tee "$dir/install-check.log"; then
      status=1
      summary+=("$variant: the install check failed; its last lines:")
      while IFS= read -r line; do summary+=("  $line"); done < <(tail -n 15 "$dir/install-check.log")
    fi
  fi
done

echo "== fuzz (clang, AddressSanitizer and UndefinedBehaviorSanitizer)"
dir="$top/build/fuzz"
if CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DVX_SANITIZE=ON -DVX_FUZZ=ON >/dev/null &&
   cmake --build "$dir" -j "$jobs" --target vx_fuzz_targets >"$dir/build.log" 2>&1; then
  if ! "$top/scripts/fuzz.sh" "$dir" "${VX_FUZZ_SECONDS:-30}"; then
    status=1
    summary+=("fuzz: a target found something (above)")
  fi
else
  [ -f "$dir/build.log" ] && tail -n 60 "$dir/build.log"
  status=1
  summary+=("fuzz: the build failed (its last lines are above)")
fi

echo "== summary"
if [ "$status" -eq 0 ]; then
  echo "every build and test passed"
else
  printf '%s\n' "${summary[@]}"
fi
exit $status
