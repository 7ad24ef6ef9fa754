#!/usr/bin/env bash
# check-dll.sh DLL DEF : the DLL's export table (names and ordinals, read
# with winedump) equals the module definition's EXPORTS, and it imports
# only system DLLs, the mingw runtime shipped beside it and sorvanvr.dll.
set -euo pipefail
dll="${1:?usage: check-dll.sh DLL DEF}"
def="${2:?usage: check-dll.sh DLL DEF}"
command -v winedump >/dev/null || { echo "check-dll.sh: winedump (wine64-tools) is not installed" >&2; exit 2; }

expected="$(sed -e 's/;.*//' "$def" | awk '
  /^[ \t]*EXPORTS/ { in_exports = 1; next }
  in_exports && NF >= 2 && $2 ~ /^@[0-9]+$/ { sub(/^@/, "", $2); print $2, $1 }' | sort -n)"
actual="$(winedump -j export "$dll" | awk '
  /Entry Pt +Ordn +Name/ { table = 1; next }
  table && NF == 3 && $2 ~ /^[0-9]+$/ { print $2, $3 }
  table && NF == 2 && $2 ~ /^[0-9]+$/ { print $2, "(no name)" }' | sort -n)"
if [[ -z "$expected" ]]; then
  echo "check-dll.sh: no exports found in $def" >&2; exit 1
fi
if [[ "$expected" != "$actual" ]]; then
  echo "check-dll.sh: the export table of $dll differs from $def (< def, > DLL):" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi

allowed='^(kernel32|msvcrt|user32|advapi32|ws2_32|shell32|ole32|sorvanvr|libstdc\+\+-6|libgcc_s_seh-1|libgcc_s_dw2-1|libwinpthread-1|api-ms-win-[a-z0-9-]+)\.dll$'
bad=0
while read -r name; do
  if ! echo "$name" | tr '[:upper:]' '[:lower:]' | grep -Eq "$allowed"; then
    echo "check-dll.sh: $dll imports $name, which is neither a system DLL nor shipped beside it" >&2
    bad=1
  fi
done < <(winedump -j import "$dll" | awk '/^  offset [0-9a-f]+ / { print $3 }')
(( bad == 0 )) || exit 1
echo "check-dll.sh: $(echo "$expected" | wc -l) exports of $(basename "$dll") match $(basename "$def"); imports: $(winedump -j import "$dll" | awk '/^  offset [0-9a-f]+ / { printf "%s ", $3 }')"
