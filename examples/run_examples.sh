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
"$bin/master_folder" "$work/folder" "$work/out.iso"
[[ "$(stat -c %s "$work/out.iso")" -ge $((20 * 2048)) ]]
"$bin/burn_folder" "$work/folder" | tee "$work/burn.txt"
grep -q '^burned ' "$work/burn.txt"
"$bin/read_toc" | tee "$work/toc.txt"
grep -q '^1 session(s), 1 track(s)' "$work/toc.txt"
echo "examples: all ran"
