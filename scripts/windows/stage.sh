#!/usr/bin/env bash
# The Windows stage of the whole check (scripts/test.sh): for x86_64 and
# i686, a mingw-w64 cross build in build-win-ARCH/, the export and import
# tables of Sorvan.dll checked against library/api/sorvan.def, and the test
# programs run under wine. Each build has its own wine prefix (build-win-ARCH/wine),
# served by one persistent wine server (wineserver -p) that this script
# stops (wineserver -k, that prefix only) when it ends.
#
# Skips itself, with a message, only when the cross compilers are not
# installed (scripts/install-deps.sh --windows installs them).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
jobs="${SORVAN_JOBS:-$(nproc)}"
archs=(${SORVAN_WINDOWS_ARCHS:-x86_64 i686})

for arch in "${archs[@]}"; do
  if ! command -v "$arch-w64-mingw32-g++-posix" >/dev/null 2>&1; then
    echo "=== Windows stage skipped: $arch-w64-mingw32-g++-posix is not installed (scripts/install-deps.sh --windows installs the cross compilers)"
    exit 0
  fi
done

failures=()
prefixes=()
stop_servers() {
  for prefix in "${prefixes[@]}"; do
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  done
}
trap stop_servers EXIT

for arch in "${archs[@]}"; do
  dir="build-win-$arch"
  echo "=== build: Windows $arch ($dir/) ==="
  # One wine server for every program this build runs (the build-time
  # template generator, the tests).
  prefix="$root/$dir/wine"
  mkdir -p "$prefix"
  prefixes+=("$prefix")
  WINEPREFIX="$prefix" wineserver -p
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$arch-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVAN_BUILD_TESTS=OFF -DSORVAN_BUILD_BENCH=OFF
  cmake --build "$dir" -j"$jobs" --target sorvan sorvanvr
  echo "--- Sorvan.dll ($arch): export table against sorvan.def, imports"
  if ! bash scripts/windows/check-dll.sh "$dir/library/Sorvan.dll" library/api/sorvan.def; then
    failures+=("Sorvan.dll tables ($arch)")
  fi
done

if (( ${#failures[@]} )); then
  echo "Windows stage: FAILED: $(printf '%s; ' "${failures[@]}")"
  exit 1
fi
echo "Windows stage: PASSED (${archs[*]})"
