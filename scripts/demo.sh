#!/usr/bin/env bash
# A first look at Sorvan without any hardware: installs the dependencies,
# builds the toolkit in build/ and drives a virtual CD-R recorder with the
# sorvan command-line tool: the drive, its disc, and an image mastered from a
# small tree. Set SORVAN_SKIP_DEPS=1 to skip the install.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if [[ "${SORVAN_SKIP_DEPS:-0}" != 1 ]]; then
  bash scripts/install-deps.sh
fi

# Only what the demo runs: the library, the virtual recorder, the tool, its
# man page and the Video CD templates; no tests, benchmarks or driver.
echo "=== build (build/) ==="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSORVAN_BUILD_TESTS=OFF -DSORVAN_BUILD_BENCH=OFF -DSORVAN_BUILD_DRIVER=OFF
cmake --build build -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

sorvan="$(find build/tools -maxdepth 2 -type f -name sorvan -perm -u+x | head -n 1)"
if [[ -z "$sorvan" ]]; then
  echo "demo.sh: the sorvan tool was not built (build/tools/sorvan)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One virtual recorder with a blank CD-R: the disc file is created on first use.
export SORVAN_DEVICES="virtual:$work/disc.vdisc?media=cd-r"

echo "=== sorvan version ==="
"$sorvan" version
echo "=== sorvan devices (SORVAN_DEVICES=$SORVAN_DEVICES) ==="
"$sorvan" devices
echo "=== sorvan info -d 0:0 ==="
"$sorvan" info -d 0:0

# Master an ISO 9660 + Joliet image from a small tree.
mkdir -p "$work/tree/docs"
echo "Hello from Sorvan" >"$work/tree/hello.txt"
cp README.md "$work/tree/docs/"
echo "=== sorvan master --joliet -o demo.iso tree ==="
"$sorvan" master --joliet --label SORVAN_DEMO -o "$work/demo.iso" "$work/tree"
ls -l "$work/demo.iso"
echo "=== sorvan vdisc show ==="
"$sorvan" vdisc show "$work/disc.vdisc"

# Burn a directory of the repository as ISO 9660 + Joliet onto a fresh blank
# virtual CD-R, close the session, print its table of contents and export
# the disc as an ISO image. The image mastered from the same directory is
# byte for byte what the disc holds. The root directory's recording time is
# the time the tree is made; both runs start their clock at the same fixed
# instant so the two images can be compared whole.
burned="$work/burned.vdisc"
echo "=== sorvan vdisc new --media cd-r burned.vdisc ==="
"$sorvan" vdisc new --media cd-r "$burned"
source_dir="$root/library"
fixed=(env DONT_FAKE_MONOTONIC=1 faketime -f "@2026-12-18 12:00:00")
if ! command -v faketime >/dev/null 2>&1; then
  echo "demo.sh: faketime not found (apt-get install faketime): the two images will differ in their directory times" >&2
  fixed=()
fi
echo "=== sorvan burn --tree $source_dir --joliet --close ==="
"${fixed[@]}" "$sorvan" burn -d "virtual:$burned" --tree "$source_dir" --joliet --label SORVAN_BURN --close
echo "=== sorvan toc ==="
"$sorvan" toc -d "virtual:$burned"
echo "=== sorvan vdisc export --iso exported.iso ==="
"$sorvan" vdisc export "$burned" --iso "$work/exported.iso"
echo "=== sorvan master (the same tree) ==="
"${fixed[@]}" "$sorvan" master --joliet --label SORVAN_BURN -o "$work/mastered.iso" "$source_dir"
echo "=== cmp exported.iso mastered.iso ==="
cmp "$work/exported.iso" "$work/mastered.iso"
echo "The disc holds exactly the mastered image ($(stat -c %s "$work/exported.iso") bytes)."
