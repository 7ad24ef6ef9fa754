#!/usr/bin/env bash
# package.sh ARCH : the zip of a Windows build (build-win-ARCH/, made by
# scripts/windows/stage.sh or by hand with cmake/toolchains/) in
# build-win-ARCH/sorvan-VERSION-windows-ARCH.zip:
#   bin/      Sorvan.dll, sorvanvr.dll, sorvan.exe and the mingw runtime DLLs
#   lib/      Sorvan.lib (import library) and Sorvan.def (the ordinals)
#   include/  sorvan.h
#   share/sorvan/  the Video CD templates VCD.ISO and SVCD.ISO
#   README.md, LICENSE
# The DLLs' imports are checked: system DLLs and what the zip holds only.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
arch="${1:?usage: package.sh x86_64|i686}"
dir="$root/build-win-$arch"
triple="$arch-w64-mingw32"
version="$(sed -n 's/^project(Sorvan VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
name="sorvan-$version-windows-$arch"
stage="$dir/package/$name"

cmake --build "$dir" --target sorvan sorvanvr sorvan_cli sorvan_vcd_templates >/dev/null
rm -rf "$dir/package"
mkdir -p "$stage"/{bin,lib,include,share/sorvan}
cp "$dir/library/Sorvan.dll" "$dir/emulator/sorvanvr.dll" "$dir/tools/sorvan.exe" "$stage/bin/"
cp "$dir/library/Sorvan.lib" "$stage/lib/"
cp "$root/library/api/sorvan.def" "$stage/lib/Sorvan.def"
cp "$root/include/sorvan.h" "$stage/include/"
cp "$dir/share/sorvan/VCD.ISO" "$dir/share/sorvan/SVCD.ISO" "$stage/share/sorvan/"
cp "$root/README.md" "$root/LICENSE" "$stage/"
# The mingw runtime the binaries import, from the cross compiler's folders.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libgcc_s_dw2-1.dll libwinpthread-1.dll; do
  for folder in /usr/lib/gcc/"$triple"/*-posix /usr/"$triple"/lib; do
    if [[ -f "$folder/$dll" ]]; then
      cp "$folder/$dll" "$stage/bin/"
      break
    fi
  done
done
# Stripped of their debugging sections.
for binary in "$stage"/bin/Sorvan.dll "$stage"/bin/sorvanvr.dll "$stage"/bin/sorvan.exe; do
  "$triple-strip" --strip-debug "$binary"
done

system='^(kernel32|msvcrt|user32|advapi32|ws2_32|shell32|ole32|api-ms-win-[a-z0-9-]+)\.dll$'
for binary in "$stage"/bin/*.dll "$stage"/bin/*.exe; do
  while read -r imported; do
    lower="$(echo "$imported" | tr '[:upper:]' '[:lower:]')"
    if ! echo "$lower" | grep -Eq "$system" && [[ ! -f "$stage/bin/$imported" ]]; then
      echo "package.sh: $(basename "$binary") imports $imported, which is neither a system DLL nor in the package" >&2
      exit 1
    fi
  done < <(winedump -j import "$binary" | awk '/^  offset [0-9a-f]+ / { print $3 }')
done

rm -f "$dir/$name.zip"
if command -v bsdtar >/dev/null 2>&1; then
  (cd "$dir/package" && bsdtar --format zip -cf "$dir/$name.zip" "$name")
else
  (cd "$dir/package" && 7z a -tzip "$dir/$name.zip" "$name" >/dev/null)
fi
echo "package.sh: $dir/$name.zip ($(du -h "$dir/$name.zip" | cut -f1))"
