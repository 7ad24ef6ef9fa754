#!/usr/bin/env bash
# Installs what Sorvan needs on Debian 12 with apt-get.
#
#   install-deps.sh          what building and the demo need: the compiler,
#                            CMake, Ninja, CLI11, pkg-config, faketime,
#                            libiscsi (iSCSI drives),
#                            libsndfile and libsoxr (audio files for burn --sao)
#   install-deps.sh --test   also what the whole check needs: GoogleTest,
#                            Google Benchmark, clang for the fuzzer, and every
#                            package of .ci/packages.txt (the independent tools
#                            that judge our output, the cross compiler, the
#                            documentation tools), and what --windows adds
#   install-deps.sh --windows  the Windows cross build and its tests: the
#                            mingw-w64 -posix cross compilers, wine (64-bit,
#                            and 32-bit through the i386 architecture) and
#                            wine64-tools (winedump)
#
# When another apt-get or dpkg holds the package manager's lock, this waits
# for it (up to SORVAN_APT_LOCK_WAIT seconds, 600 by default) instead of
# failing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
with_tests=0
with_windows=0
for arg in "$@"; do
  case "$arg" in
    --test) with_tests=1; with_windows=1 ;;
    --windows) with_windows=1 ;;
    *) echo "usage: install-deps.sh [--test] [--windows]" >&2; exit 2 ;;
  esac
done

if [[ ${EUID:-$(id -u)} -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps.sh: run as root or install sudo" >&2
  exit 1
fi

packages=(cmake ninja-build g++ libcli11-dev pkg-config faketime libiscsi-dev libsndfile1-dev libsoxr-dev)
if (( with_tests )); then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev)
  if [[ -f "$root/.ci/packages.txt" ]]; then
    while IFS= read -r line || [[ -n "$line" ]]; do
      line="${line%%#*}"
      line="$(echo "$line" | tr -d '[:space:]')"
      [[ -n "$line" ]] && packages+=("$line")
    done < "$root/.ci/packages.txt"
  fi
fi

wait="${SORVAN_APT_LOCK_WAIT:-600}"
apt=(apt-get -o "DPkg::Lock::Timeout=$wait")
export DEBIAN_FRONTEND=noninteractive
if (( with_windows )); then
  # 32-bit Windows programs run under the i386 build of wine.
  packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine64-tools googletest)
  if [[ "$(dpkg --print-architecture)" == amd64 ]]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      "${as_root[@]}" dpkg --add-architecture i386
    fi
    packages+=(wine32:i386)
  fi
fi
# apt-get update takes the lists lock, which DPkg::Lock::Timeout does not
# cover: retry while another update holds it.
for (( waited = 0; ; waited += 5 )); do
  if "${as_root[@]}" "${apt[@]}" update; then
    break
  fi
  if (( waited >= wait )); then
    echo "install-deps.sh: apt-get update kept failing for ${wait} s" >&2
    exit 1
  fi
  echo "install-deps.sh: apt-get update failed (another one running?); trying again in 5 s" >&2
  sleep 5
done
"${as_root[@]}" "${apt[@]}" install -y --no-install-recommends "${packages[@]}"
