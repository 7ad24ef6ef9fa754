#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a user of the
# installed tree meets: man sorvan-burn and man sorvan-devices, the
# completions, the documentation.
#   check_installed.sh BUILD_DIR PREFIX
set -euo pipefail
build=$1 prefix=$2
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
failed=0
for file in share/bash-completion/completions/sorvan share/zsh/vendor-completions/_sorvan \
    share/doc/sorvan/README.md share/doc/sorvan/CHANGELOG.md share/doc/sorvan/LICENSE \
    share/man/man1/sorvan.1 share/man/man1/sorvan-burn.1 share/man/man7/sorvan-devices.7 \
    $(command -v doxygen >/dev/null && echo share/doc/sorvan/html/index.html); do
  [[ -f $prefix/$file ]] || { echo "not installed: $file"; failed=1; }
done
if command -v man >/dev/null; then
  for page in sorvan sorvan-burn "7 sorvan-devices" sorvan-devices; do
    # shellcheck disable=SC2086
    MANPATH=$prefix/share/man man -w $page >/dev/null || { echo "man $page finds no page"; failed=1; }
  done
  MANPATH=$prefix/share/man MANWIDTH=80 man 7 sorvan-devices 2>/dev/null | grep -q "failwrite=LBA" \
    || { echo "man 7 sorvan-devices does not list the virtual recorder's keys"; failed=1; }
fi
exit $failed
