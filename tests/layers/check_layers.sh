#!/usr/bin/env bash
# The include direction of the source tree:
#   - an area of library/ includes only itself and the areas below it,
#     platform < core < passthrough < scsi < streams < mastering < device
#     < recording, grabbing, videocd < api
#     (the three engines do not include each other, except that Video CD
#     writes through the recording pipeline);
#   - emulator/ includes nothing of library/ (the recorder judges the library
#     and must not share code with it);
#   - tools/ uses the library only through include/sorvan.h, besides the
#     parser of the device list it hands to the library
#     (passthrough/DeviceList.h and the iSCSI address part of it);
#   - only passthrough/ uses the virtual recorder's headers (sorvanvr/).
#   check_layers.sh SOURCE_ROOT
set -uo pipefail
root="$1"
cd "$root" || exit 2

areas=(platform core passthrough scsi streams mastering device recording grabbing videocd api)
declare -A rank=([platform]=1 [core]=2 [passthrough]=3 [scsi]=4 [streams]=5 [mastering]=6 [device]=7
  [recording]=8 [grabbing]=8 [videocd]=8 [api]=9)
status=0

# Every quoted include of a file: "path:line:target".
includes() { # dir
  grep -rnoE --include='*.cpp' --include='*.h' --include='*.c' --include='*.cc' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$1" 2>/dev/null |
    sed -E 's/^([^:]+:[0-9]+):.*"([^"]+)"$/\1:\2/'
}

fail() { echo "$1"; status=1; }

for area in "${areas[@]}"; do
  [[ -d library/$area ]] || continue
  while IFS= read -r hit; do
    [[ -n "$hit" ]] || continue
    where="${hit%:*}" target="${hit##*:}"
    top="${target%%/*}"
    [[ "$target" == */* ]] || continue
    if [[ "$top" == sorvanvr && "$area" != passthrough ]]; then
      fail "$where: $area includes the virtual recorder ($target); only passthrough/ may"
      continue
    fi
    [[ -n "${rank[$top]:-}" ]] || continue
    [[ "$top" == "$area" ]] && continue
    if (( rank[$top] > rank[$area] )); then
      fail "$where: $area includes $target from the higher area $top"
    elif (( rank[$top] == rank[$area] )) && ! [[ "$area" == videocd && "$top" == recording ]]; then
      fail "$where: $area includes $target from its sibling area $top"
    fi
  done < <(includes "library/$area")
done

while IFS= read -r hit; do
  [[ -n "$hit" ]] || continue
  where="${hit%:*}" target="${hit##*:}"
  top="${target%%/*}"
  if [[ "$target" == sorvan.h || ( "$target" == */* && -n "${rank[$top]:-}" ) ]]; then
    fail "$where: the virtual recorder includes $target of the library"
  fi
done < <(includes emulator)

while IFS= read -r hit; do
  [[ -n "$hit" ]] || continue
  where="${hit%:*}" target="${hit##*:}"
  top="${target%%/*}"
  [[ "$target" == */* && -n "${rank[$top]:-}" ]] || continue
  [[ "$target" == passthrough/DeviceList.h || "$target" == passthrough/IscsiUrl.h ]] && continue
  fail "$where: the tool includes $target; it uses the library through sorvan.h"
done < <(includes tools)

# The tool is built from its own sources (and the device list) only.
if grep -nE 'library/[a-z]+/[A-Za-z0-9_]+\.cpp' tools/CMakeLists.txt | grep -vE 'library/passthrough/(DeviceList|IscsiUrl)\.cpp' >/dev/null; then
  fail "tools/CMakeLists.txt: the tool compiles library sources besides the device list"
fi

(( status == 0 )) && echo "include direction: every area includes only itself and the areas below it"
exit $status
