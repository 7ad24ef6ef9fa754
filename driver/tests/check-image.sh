#!/usr/bin/env bash
# Checks a built qvxbus.sys: a native-subsystem image entered at
# DriverEntry, importing exactly the expected kernel and HAL routines (and
# none of the routines it looks up by name), with no export table, no
# writable code, and a valid checksum.
#   check-image.sh OBJDUMP IMAGE EXPECTED-IMPORTS PECHECKSUM
set -euo pipefail
objdump=$1 image=$2 expected=$3 pechecksum=$4
fail() { echo "check-image: $image: $*" >&2; exit 1; }

headers=$("$objdump" -p "$image")
grep -Eq '^Subsystem[[:space:]]+00000001[[:space:]]+\(NT native\)' <<<"$headers" || fail "subsystem is not native"

# The import table as "DLL routine" lines.
imports=$(awk '/DLL Name:/ { dll = $3; next }
               dll != "" && NF == 0 { dll = ""; next }
               dll != "" && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ && NF == 3 { print dll, $3 }' <<<"$headers" | sort)
want=$(grep -v '^#' "$expected" | sed '/^$/d' | sort)
if [[ "$imports" != "$want" ]]; then
  diff <(echo "$want") <(echo "$imports") >&2 || true
  fail "import list differs from $expected (< expected, > found)"
fi
for routine in IoGetAttachedDeviceReference PoStartNextPowerIrp PoCallDriver PoSetPowerState; do
  grep -qw "$routine" <<<"$imports" && fail "$routine is imported instead of looked up"
done
grep -q 'There is an export table' <<<"$headers" && fail "the image exports symbols"
# The loader places a driver anywhere: its relocations must be kept.
characteristics=$(awk '/^Characteristics/ { print $2; exit }' <<<"$headers")
(( (characteristics & 0x0001) == 0 )) || fail "relocations are stripped"
grep -q '^PE File Base Relocations' <<<"$headers" || fail "no base relocations"

# The entry point is DriverEntry: its symbol lies in section N (counted
# from 1) at an offset from the section's start.
entry=$(awk '/^AddressOfEntryPoint/ { print $2 }' <<<"$headers")
base=$(awk '/^ImageBase/ { print $2 }' <<<"$headers")
read -r section offset < <("$objdump" -t "$image" |
  sed -nE 's/^\[ *[0-9]+\]\(sec +([0-9]+)\).* (0x[0-9a-f]+) _?DriverEntry(@8)?$/\1 \2/p' | head -1) || true
[[ -n "${section:-}" ]] || fail "no DriverEntry symbol"
vma=$("$objdump" -h "$image" | awk -v n=$((section - 1)) '$1 == n { print $4 }')
[[ -n "$vma" ]] || fail "no section $section"
(( 0x$entry == 0x$vma - 0x$base + offset )) || fail "entry point 0x$entry is not DriverEntry"

# No section both writable and executable.
"$objdump" -h "$image" | awk 'NR > 5 && /^ *[0-9]+ / { name = $2; getline; if ($0 ~ /CODE/ && $0 !~ /READONLY/) print name }' |
  while read -r section; do fail "section $section is writable and executable"; done

"$pechecksum" --check "$image" || fail "checksum is wrong"
echo "check-image: $image: native, DriverEntry, $(wc -l <<<"$imports") imports as expected, no W+X section, checksum valid"
