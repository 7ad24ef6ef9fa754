#!/usr/bin/env bash
# The man page generated from the tool's --help names the commands.
#   check_manpage.sh SORVAN OUT.1
set -euo pipefail
command -v help2man >/dev/null || { echo "help2man is not installed"; exit 77; }
help2man --no-info --no-discard-stderr --name "CD/DVD recording, grabbing and mastering" --output="$2" "$1"
grep -q '^\.TH SORVAN "1"' "$2"
for command in burn master devices vdisc toc; do
  grep -q "$command" "$2" || { echo "the man page does not name $command"; exit 1; }
done
