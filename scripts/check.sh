#!/usr/bin/env bash
# Builds the C++ tests with clang's sanitizers and runs them (after scripts/setup.sh):
#   build-check/  AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer: the C++
#                 unit and end-to-end tests, then every fuzz target for a minute on its corpus;
#   build-tsan/   ThreadSanitizer: the server program, and the server's and the store's tests.
# A finding stops the program that made it. Every report, also of the programs the tests start,
# is written to <tree>/sanitizer-logs/, printed at the end and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Configures and builds a clang tree with the given sanitizers, with the fuzz targets or not
# (ON/OFF); further arguments are targets.
build() {
  local tree=$1 sanitizers=$2 fuzz=$3
  shift 3
  # Light optimisation, line tables for the stacks of reports, and assertions on, but Boost's:
  # Beast's HTTP parser asserts an invariant of its own on some malformed chunked bodies (found
  # by the request_frame fuzz target; the input is in its corpus) which holds no memory fault
  # under the sanitizers, and the shipped build compiles it out as well.
  cmake -S . -B "$tree" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Sanitize \
    -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -gline-tables-only -DBOOST_DISABLE_ASSERTS" -DVANTOREL_SANITIZE="$sanitizers" \
    -DVANTOREL_FUZZ="$fuzz" -DVANTOREL_BENCH=OFF >/dev/null
  ninja -C "$tree" -j "$(nproc)" "$@"
  rm -rf "$tree/sanitizer-logs"
  mkdir -p "$tree/sanitizer-logs"
}

# Prints the reports written under the tree; false when there are any. (A log may also hold a
# mere warning of the sanitizer, such as a name too long to print.)
no_reports() {
  local reports
  mapfile -t reports < <(grep -lE "SUMMARY: |ERROR: |runtime error: |CHECK failed" "$1"/sanitizer-logs/* 2>/dev/null)
  ((${#reports[@]} == 0)) && return 0
  echo "Sanitizer reports in $1/sanitizer-logs:"
  cat "${reports[@]}"
  return 1
}

status=0

build build-check address,undefined ON
logs=$PWD/build-check/sanitizer-logs
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$logs/report"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/report"
# The browser suite runs once, in the main tree: against this tree's server it takes eight
# minutes more; so does the Debian package's check, which is of the shipped build. The window
# tests run apart, below.
window_tests='^Desktop(Program|Closing)\.'
ctest --test-dir build-check --output-on-failure -j2 -E "^web_|^debian_package$|$window_tests" || status=1
# The Qt window: Chromium inside libQt6WebEngineCore frees a page's object with a delete sized
# for another type when the page closes, a report ASan cannot suppress for one library alone.
# A test that fails is run once more: once in many runs under ASan the program's first window
# did not show within a minute (the failed run's output, with the X server's windows, stays in
# the log above the second run), and the sanitizers' own reports fail the check below in any case.
ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0" \
  ctest --test-dir build-check --output-on-failure -R "$window_tests" --repeat until-pass:2 ||
  status=1
# Every reader of outside bytes, a minute each on its corpus (scripts/fuzz.sh).
VANTOREL_FUZZ_BUILD=build-check ./scripts/fuzz.sh all 60 || status=1
no_reports build-check || status=1

build build-tsan thread OFF vantorel-server web_client server_test store_test
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/sanitizers/tsan.supp:log_path=$PWD/build-tsan/sanitizer-logs/report"
# The server's and the store's tests: many connections and saves at once, slow clients,
# stopping, files arriving while requests are served, the maintenance thread beside them. The
# two-device tests (SlowSync*) run in build-check only: ctest gives them their network namespace.
build-tsan/bin/server_test --gtest_brief=1 --gtest_filter='-SlowSync*' &
server=$!
build-tsan/bin/store_test --gtest_brief=1 &
store=$!
wait $server || status=1
wait $store || status=1
no_reports build-tsan || status=1

exit $status
