#!/usr/bin/env bash
# The whole check, as CI runs it on a fresh Debian 12 machine:
#   1. install the build and test dependencies,
#   2. the format check (clang-format), a RelWithDebInfo build in build/ with its tests (and the benchmarks
#      built and listed, not timed),
#   3. an AddressSanitizer + UBSan build in build-asan/ with its tests,
#   4. the threaded suites built and run under ThreadSanitizer (build-tsan/),
#   5. libFuzzer runs (build-fuzz/, clang): the drive-answer parsers, and the
#      virtual recorder's disc files and cue sheets, 30 s each,
#   6. the Windows builds (build-win-x86_64/, build-win-i686/, mingw-w64)
#      checked and tested under wine (scripts/windows/stage.sh).
# Set SORVAN_SKIP_DEPS=1 to skip step 1, SORVAN_BENCH_SMOKE=1 to also run
# every benchmark briefly.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
failures=()
step="installing dependencies"
summary_printed=0
trap 'rc=$?; rm -f "${times_file:-}"; if (( rc != 0 && summary_printed == 0 )); then echo "test.sh: FAILED while $step (exit $rc)"; fi' EXIT

# Wall time and CPU time (user + system of every command it ran) of each
# stage, printed at the end.
# ("times" runs in this shell: a subshell would not see the children.)
timings=()
times_file="$(mktemp)"
cpu_seconds() { # into cpu
  times >"$times_file"
  cpu="$(tail -n 1 "$times_file" | awk '{ n = 0; for (i = 1; i <= 2; i++) { split($i, a, "m"); sub("s", "", a[2]); n += a[1] * 60 + a[2] } printf "%.1f", n }')"
}
stage_start() { stage_name="$1"; stage_wall=$SECONDS; cpu_seconds; stage_cpu="$cpu"; }
stage_end() {
  cpu_seconds
  timings+=("$(printf '%-34s %5d s wall %6s CPU-min' "$stage_name" $((SECONDS - stage_wall)) \
    "$(awk -v now="$cpu" -v then="$stage_cpu" 'BEGIN { printf "%.1f", (now - then) / 60 }')")")
}

stage_start "dependencies"
if [[ "${SORVAN_SKIP_DEPS:-0}" != 1 ]]; then
  bash scripts/install-deps.sh --test
fi
stage_end

run_tests() { # name build-dir
  step="testing $1"
  echo "=== tests: $1 ==="
  if ! ctest --test-dir "$2" -j"$jobs" --output-on-failure --no-tests=error; then
    failures+=("tests ($1)")
  fi
}

# Every C and C++ file in the style of .clang-format.
stage_start "format check"
step="checking the format"
echo "=== format: clang-format --dry-run ==="
if command -v clang-format >/dev/null 2>&1; then
  if ! git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; then
    failures+=("format (run: git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format -i)")
  fi
else
  failures+=("clang-format missing: the format was not checked")
fi
stage_end

stage_start "RelWithDebInfo build"
step="building RelWithDebInfo"
echo "=== build: RelWithDebInfo (build/) ==="
# (The suites with line tables only: cmake/BuildCost.cmake.)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVAN_BUILD_TESTS=ON \
  -DSORVAN_BUILD_BENCH=ON -DSORVAN_BUILD_DRIVER=ON -DSORVAN_WERROR=ON -DSORVAN_LEAN_SUITES=ON
cmake --build build -j"$jobs"
stage_end
stage_start "RelWithDebInfo tests, benchmarks"
run_tests "RelWithDebInfo" build

echo "=== benchmarks: listed$( [[ "${SORVAN_BENCH_SMOKE:-0}" == 1 ]] && echo ' and run briefly') ==="
if [[ -d build/bench ]]; then
  while IFS= read -r bench; do
    if ! "$bench" --benchmark_list_tests >/dev/null; then
      failures+=("benchmark $(basename "$bench") does not start")
      continue
    fi
    # A case that fails calls SkipWithError, which Google Benchmark reports
    # but does not count in its exit status: look for its mark as well (a
    # peer that is not installed is a skip, not a failure).
    if [[ "${SORVAN_BENCH_SMOKE:-0}" == 1 ]]; then
      if ! "$bench" --benchmark_min_time=0.01 2>&1 | tee build/bench-smoke.log; then
        failures+=("benchmark $(basename "$bench")")
      elif grep 'ERROR OCCURRED' build/bench-smoke.log | grep -qv 'not installed'; then
        failures+=("benchmark $(basename "$bench"): a case failed")
      fi
    fi
  done < <(find build/bench -type f -perm -u+x ! -path '*/CMakeFiles/*' | sort)
fi

stage_end
stage_start "AddressSanitizer + UBSan build"
step="building with AddressSanitizer + UBSan"
echo "=== build: AddressSanitizer + UBSan (build-asan/) ==="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSORVAN_SANITIZE=address,undefined -DSORVAN_BUILD_BENCH=OFF -DSORVAN_WERROR=ON
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
stage_end
stage_start "AddressSanitizer + UBSan tests"
run_tests "AddressSanitizer + UBSan" build-asan
stage_end

# The threaded parts (writer and reader, cache, transport and pass-through,
# discovery, events and threads, the chain lock, the bus driver's stop and
# removal beside requests in progress, the Video CD burns) once more under
# ThreadSanitizer; the suites run as plain programs, since only their
# targets are built here.
stage_start "ThreadSanitizer build and tests"
step="building with ThreadSanitizer"
echo "=== build: ThreadSanitizer (build-tsan/), threaded suites ==="
tsan_suites=(recording/recording_tests device_cache/device_cache_tests scsi_transport/scsi_transport_tests
  passthrough/passthrough_tests platform_sync/platform_sync_tests api_discovery/api_discovery_tests streams/streams_tests
  driver/driver_tests videocd/videocd_disc_tests grabbing/grabbing_tests)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSORVAN_SANITIZE=thread -DSORVAN_BUILD_BENCH=OFF -DSORVAN_WERROR=ON
cmake --build build-tsan -j"$jobs" --target "${tsan_suites[@]##*/}"
step="testing with ThreadSanitizer"
for suite in "${tsan_suites[@]}"; do
  echo "--- ${suite##*/} (ThreadSanitizer)"
  if ! TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "build-tsan/tests/$suite" --gtest_brief=1; then
    failures+=("tests (ThreadSanitizer: ${suite##*/})")
  fi
done

stage_end

# The drive-answer parsers under libFuzzer, for a bounded time: clang only.
stage_start "libFuzzer build and runs"
if command -v clang++ >/dev/null 2>&1; then
  step="building the libFuzzer target"
  echo "=== build: clang + libFuzzer (build-fuzz/) ==="
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSORVAN_BUILD_BENCH=OFF
  cmake --build build-fuzz -j"$jobs" --target answer_parser_fuzzer vr_disc_fuzzer vr_cue_fuzzer
  step="fuzzing the drive-answer parsers"
  mkdir -p build-fuzz/corpus
  if ! build-fuzz/tests/scsi/answer_parser_fuzzer -max_total_time=30 -seed=1 build-fuzz/corpus; then
    failures+=("libFuzzer: drive-answer parsers")
  fi
  # A disc file opened and driven by commands and both exports; a cue sheet
  # parsed, written back and imported. New inputs go to build-fuzz/, the
  # seeds stay as they are.
  for target in disc cue; do
    step="fuzzing the virtual recorder's ${target} input"
    mkdir -p "build-fuzz/corpus-$target"
    if ! "build-fuzz/tests/emulator/vr_${target}_fuzzer" -max_total_time=30 -seed=1 \
        -artifact_prefix="build-fuzz/crash-$target-" "build-fuzz/corpus-$target" "tests/emulator/fuzz/$target"; then
      failures+=("libFuzzer: virtual recorder $target input")
    fi
  done
else
  failures+=("clang++ missing: the libFuzzer target was not run")
fi

# Windows: both architectures cross-built, their DLLs checked and their
# suites run under wine with one wine server per build.
stage_end
stage_start "Windows stage"
step="the Windows stage"
if ! bash scripts/windows/stage.sh; then
  failures+=("Windows stage")
fi

stage_end

echo "=== time per stage ==="
printf '%s\n' "${timings[@]}"
summary_printed=1
if (( ${#failures[@]} )); then
  failed="$(printf '%s; ' "${failures[@]}")"
  echo "test.sh: FAILED: ${failed%; }"
  exit 1
fi
echo "test.sh: PASSED (RelWithDebInfo and AddressSanitizer + UBSan builds, all tests; ThreadSanitizer threaded suites; libFuzzer run; Windows stage)"
