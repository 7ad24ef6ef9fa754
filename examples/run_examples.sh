#!/usr/bin/env bash
# Runs the examples one after the other against one virtual CD-R: list the
# drive, master a folder, burn the folder, read the disc's table of contents.
#   run_examples.sh DIRECTORY_OF_THE_BUILT_EXAMPLES
set -euo pipefail
bin="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/folder/docs"
echo "hello" >"$work/folder/hello.txt"
head -c 100000 /dev/zero >"$work/folder/docs/zeros.bin"
export SORVAN_DEVICES="virtual:$work/disc.vdisc?media=cd-r"

"$bin/list_drives" | tee "$work/list.txt"
grep -q '^0:0  SORVAN' "$work/list.txt"
# A count that is wrong fails the run: each is checked against another
# program's account of the same image.
fail() { echo "examples: $*" >&2; exit 1; }
"$bin/master_folder" "$work/folder" "$work/out.iso" | tee "$work/master.txt"
bytes=$(stat -c %s "$work/out.iso")
[[ $bytes -ge $((20 * 2048)) ]] || fail "the image is only $bytes bytes"
grep -qx "$work/out.iso: $bytes bytes" "$work/master.txt" || fail "master_folder counted other than the $bytes bytes it wrote"
sectors=$((bytes / 2048))
"$bin/burn_folder" "$work/folder" | tee "$work/burn.txt"
grep -qx "burned $sectors of $sectors sectors ($bytes bytes)" "$work/burn.txt" \
  || fail "burn_folder did not count the $sectors sectors ($bytes bytes) of the image it burned"
"$bin/read_toc" | tee "$work/toc.txt"
grep -q '^1 session(s), 1 track(s)' "$work/toc.txt" || fail "the disc does not hold one session of one track"
# The track on the disc: its first and last LBA.
range=$(awk '/^track  1/ {print $NF}' "$work/toc.txt")
first=${range%-*} last=${range#*-}
[[ -n $range && $((last - first + 1)) -ge $sectors ]] || fail "the track ($range) is shorter than the $sectors sectors burned"
echo "examples: all ran"
