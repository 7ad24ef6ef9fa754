#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds a small C consumer
# against it twice: with find_package(Sorvan) and with pkg-config. Each
# consumer runs and checks the version.
#   check_install.sh BUILD_DIR CONSUMER_SOURCE_DIR CMAKE GENERATOR MAKE_PROGRAM C_COMPILER [SANITIZE]
set -euo pipefail
build="$1" source="$2" cmake="$3" generator="$4" make_program="$5" cc="$6" sanitize="${7:-}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

flags=()
[[ -z "$sanitize" ]] || flags=("-fsanitize=$sanitize")

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
for f in include/sorvan.h; do
  [[ -f "$prefix/$f" ]] || { echo "not installed: $f"; exit 1; }
done

echo "--- the installed tool finds its libraries"
if [[ -z "$sanitize" && -x "$prefix/bin/sorvan" ]]; then
  env -u LD_LIBRARY_PATH "$prefix/bin/sorvan" version
  readelf -d "$prefix/bin/sorvan" | grep -q 'R.*PATH.*\$ORIGIN/\.\./' || { echo "bin/sorvan has no RUNPATH relative to \$ORIGIN"; exit 1; }
fi
echo "--- the virtual recorder library is versioned"
vr="$(find "$prefix" -name 'libsorvanvr.so.*' | head -n 1)"
[[ -n "$vr" ]] || { echo "no versioned libsorvanvr.so.N installed"; exit 1; }
readelf -d "$vr" | grep -q 'SONAME.*libsorvanvr\.so\.[0-9]' || { echo "libsorvanvr has no versioned soname"; exit 1; }

echo "--- find_package(Sorvan)"
"$cmake" -S "$source" -B "$work/cmake-build" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="${flags[*]:-}" \
  -DCMAKE_EXE_LINKER_FLAGS="${flags[*]:-}" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$work/cmake-build"
"$work/cmake-build/sorvan_consumer"

echo "--- pkg-config"
if ! command -v pkg-config >/dev/null; then
  echo "pkg-config not found: skipped"
  exit 77
fi
pc_dir="$(dirname "$(find "$prefix" -name sorvan.pc | head -n 1)")"
pc_flags="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs sorvan)"
libdir="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir sorvan)"
# shellcheck disable=SC2086
"$cc" "${flags[@]}" "$source/main.c" $pc_flags -Wl,-rpath,"$libdir" -o "$work/pc_consumer"
"$work/pc_consumer"
