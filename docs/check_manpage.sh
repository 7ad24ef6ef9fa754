#!/usr/bin/env bash
# The manual made by the build holds what the tool's --help offers: every
# option of every command appears in the command's own page and in
# sorvan(1), every key the virtual recorder reads in sorvan-devices(7), and
# every page renders without a warning.
#   check_manpage.sh SORVAN MANUAL_DIR SOURCE_DIR
set -euo pipefail
sorvan=$1 manual=$2 source=$3
failed=0

# A page as text to search: the roff source without font changes and with
# plain hyphens.
page_text() { sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\e/\\/g' "$1"; }

# The names of the options and of the commands that --help lists.
help_options() { "$sorvan" "$@" --help | sed -n '/^Options:/,/^[A-Z]/p' | grep -E '^  +-' | awk '{print $1}' | tr ',' '\n'; }
help_commands() { "$sorvan" "$@" --help | sed -n '/^Subcommands:/,/^$/p' | grep -E '^  +[a-z]' | awk '{print $1}'; }

check() { # page-file what command...
  local file=$1 what=$2; shift 2
  local text; text=$(page_text "$file")
  for option in $(help_options "$@"); do
    if ! grep -qF -- "$option" <<<"$text"; then
      echo "$(basename "$file"): the option $option of '$what' is missing"
      failed=1
    fi
  done
}

[[ -f $manual/sorvan.1 ]] || { echo "no sorvan.1 in $manual"; exit 1; }
check "$manual/sorvan.1" "sorvan"
for command in $(help_commands); do
  page=$manual/sorvan-$command.1
  [[ -f $page ]] || { echo "no page for the command $command"; failed=1; continue; }
  check "$page" "$command" "$command"
  check "$manual/sorvan.1" "$command" "$command"
  for sub in $(help_commands "$command"); do
    check "$page" "$command $sub" "$command" "$sub"
    check "$manual/sorvan.1" "$command $sub" "$command" "$sub"
  done
done

# Every section the main page must have.
for section in ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
  grep -q "^\.SH $section" "$manual/sorvan.1" || { echo "sorvan.1 has no $section section"; failed=1; }
done

# Every key the virtual recorder's parser takes.
devices=$(page_text "$manual/sorvan-devices.7")
for key in $(grep -oE 'key == "[a-z0-9_]+"' "$source/emulator/src/DriveRegistry.cpp" | sed -E 's/key == "(.*)"/\1/' | sort -u); do
  grep -qF -- "$key=" <<<"$devices" || { echo "sorvan-devices.7: the virtual recorder key $key is missing"; failed=1; }
done

# Every page renders without a warning.
if command -v groff >/dev/null; then
  for page in "$manual"/*.[17]; do
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1 || true)
    [[ -z $warnings ]] || { echo "$(basename "$page"): $warnings"; failed=1; }
  done
fi
exit $failed
