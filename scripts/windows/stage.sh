#!/usr/bin/env bash
# The Windows stage of the whole check (scripts/test.sh). For x86_64 and
# i686, a mingw-w64 cross build in build-win-ARCH/ and then:
#   - the export table of Sorvan.dll against library/api/sorvan.def and its
#     imports (scripts/windows/check-dll.sh, winedump);
#   - under wine: a C program that binds the exports by ordinal masters a
#     folder, burns it onto a virtual CD-R and reads the TOC; the disc file
#     it wrote is then read by the Linux build (build/, when there) and the
#     files of its image compared with the folder (xorriso);
#   - under wine: the examples and the chosen suites (fewer for i686).
# Each build has its own wine prefix (build-win-ARCH/wine) served by one
# persistent wine server (wineserver -p), stopped with wineserver -k for
# that prefix when the stage ends.
#
# Skips itself, with a message, only when the cross compilers are not
# installed (scripts/install-deps.sh --windows installs them).
#   SORVAN_WINDOWS_ARCHS="x86_64"   the architectures (default: both)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
jobs="${SORVAN_JOBS:-$(nproc)}"
read -r -a archs <<<"${SORVAN_WINDOWS_ARCHS:-x86_64 i686}"

for arch in "${archs[@]}"; do
  if ! command -v "$arch-w64-mingw32-g++-posix" >/dev/null 2>&1; then
    echo "=== Windows stage skipped: $arch-w64-mingw32-g++-posix is not installed (scripts/install-deps.sh --windows installs the cross compilers)"
    exit 0
  fi
done
for tool in wine wineserver winedump; do
  command -v "$tool" >/dev/null 2>&1 || { echo "Windows stage: $tool is not installed (scripts/install-deps.sh --windows)"; exit 1; }
done

# The suites run under wine, and the tests left out there: they need what
# Windows lacks (POSIX paths, the TZ variable's zones) or judge with host
# tools (isoinfo, sox), which judge the Linux build's output instead.
# The image holds the folder itself, as Add places a folder.
suites_x86_64=(windows/windows_platform_tests windows/windows_passthrough_tests core/core_tests platform_sync/platform_sync_tests platform_file/platform_file_tests
  platform_find/platform_find_tests scsi/scsi_tests scsi_transport/scsi_transport_tests
  device/device_tests device_cache/device_cache_tests device_sector_encoder/device_sector_encoder_tests
  mastering/mastering_tests recording/recording_tests grabbing/grabbing_tests)
suites_i686=(windows/windows_platform_tests core/core_tests platform_sync/platform_sync_tests scsi/scsi_tests
  device_sector_encoder/device_sector_encoder_tests device/device_tests)
# Also those that delete a disc file the drive still holds and create it
# again at once: on Windows the name stays taken until the last handle is
# closed.
left_out="GetFullPathName.*:Zone.*:TrackAtOnceDisc.BurnedDiscReadsWithIsoinfo"
left_out+=":GrabTrack.AnAudioTrackOf300SectorsBecomesAWaveFileReadInChunksOf26ThenSingleBlocks"
left_out+=":GrabDvd.TenAndElevenPartsAreNamedAndRecordedWhole:GrabTrack.ATrackAtOnceDataTrackComesBackAsBurnedWithoutItsRunOut"
# FIFOs, devices and symbolic links (Windows has none to make); names that
# hold wildcard characters (Windows refuses them); 8.3 aliases, which on
# Windows are the file system's; a missing folder, which Windows reports as
# ERROR_PATH_NOT_FOUND (3) where POSIX says ENOENT; a source growing while
# it is read, which Windows's file sharing orders differently.
left_out+=":SpecialEntries.*:Links.*:Shapes/LinkLoops.*:FileTreeBuild.APathWithWildcardCharactersAddsTheItemOfThatName"
left_out+=":ImageNames.IsoIdentifiersAreTheUpperCasedShortNames:FileTreeBuild.ANewNameRenamesOnlyTheLongName"
left_out+=":FileTreeBuild.MissingPathLeavesTheOsError:Cases/AddFailures.ReportTheirStatusAndText/missing_path"
left_out+=":ChangingSources.AFileThatGrowsAfterAddIsWrittenAtItsAddTimeLength"
# (cmd.exe answers "command -v" as found: the host tool is then looked for.)
left_out+=":CueSheetBurn.AudioTracksAtTheSheetsAddressesWithIsrcAndCatalog"
examples=(list_drives master_folder burn_folder read_toc)

failures=()
prefixes=()
stop_servers() {
  for prefix in "${prefixes[@]}"; do
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  done
}
trap stop_servers EXIT

# Z:\ path of a host path, as the Windows programs see it.
windows_path() { local p="$1"; echo "Z:${p//\//\\}"; }

for arch in "${archs[@]}"; do
  dir="build-win-$arch"
  echo "=== build: Windows $arch ($dir/) ==="
  # One wine server for every program this build runs (the build-time
  # template generator, the tests).
  prefix="$root/$dir/wine"
  mkdir -p "$prefix"
  prefixes+=("$prefix")
  WINEPREFIX="$prefix" wineserver -p || true  # (fails when one already serves the prefix)
  # Optimised lightly and without debugging information: the stage's
  # cost is nearly all compiling (SORVAN_WINDOWS_BUILD_TYPE=RelWithDebInfo
  # for -O2 -g).
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$arch-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE="${SORVAN_WINDOWS_BUILD_TYPE:-Release}" \
    -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
    -DSORVAN_BUILD_TESTS=ON -DSORVAN_BUILD_BENCH=OFF >/dev/null
  # The prefix and its services first, their output nowhere: a service
  # started by a program of the build would hold the build's output open.
  run="$root/$dir/wine-run"
  "$run" cmd /c exit </dev/null >/dev/null 2>&1 || true
  suites_var="suites_$arch[@]"
  suites=("${!suites_var}")
  cmake --build "$dir" -j"$jobs" --target sorvan sorvanvr sorvan_cli ordinal_binding "${examples[@]/#/example_}" "${suites[@]##*/}"

  echo "--- Sorvan.dll ($arch): export table against sorvan.def, imports"
  if ! bash scripts/windows/check-dll.sh "$dir/library/Sorvan.dll" library/api/sorvan.def; then
    failures+=("Sorvan.dll tables ($arch)")
  fi

  echo "--- exports bound by ordinal ($arch): master, burn, TOC under wine"
  work="$(mktemp -d "$root/$dir/stage-XXXXXX")"
  mkdir -p "$work/folder/docs/deeper"
  echo "hello from wine" >"$work/folder/hello.txt"
  head -c 300000 /dev/urandom >"$work/folder/docs/random.bin"
  echo "a longer name than 8.3" >"$work/folder/docs/deeper/A file with a long name.txt"
  if ! (cd "$dir/library" && SORVAN_DEVICES="virtual:$(windows_path "$work/disc.vdisc")?media=cd-r&wspeed=unlimited" \
        "$run" "$root/$dir/tests/windows/ordinal_binding.exe" "$(windows_path "$work/folder")"); then
    failures+=("ordinal binding ($arch)")
  elif [[ -x build/tools/sorvan ]] && command -v xorriso >/dev/null 2>&1; then
    echo "--- the disc file written under wine, read by the Linux build ($arch)"
    if SORVAN_DEVICES="virtual:$work/disc.vdisc" build/tools/sorvan grab track 1 -d 0:0 -o "$work/track1.iso" >/dev/null \
        && mkdir "$work/extracted" && xorriso -osirrox on -indev "$work/track1.iso" -extract / "$work/extracted" >/dev/null 2>&1 \
        && diff -r "$work/folder" "$work/extracted/folder"; then
      echo "the image's files equal the folder"
    else
      failures+=("disc file written under wine, read on Linux ($arch)")
    fi
  else
    echo "(build/tools/sorvan or xorriso missing: the disc file is not read back on Linux)"
  fi

  echo "--- examples ($arch) under wine"
  export SORVAN_DEVICES="virtual:$(windows_path "$work/examples.vdisc")?media=cd-r&wspeed=unlimited"
  ok=1
  "$run" "$dir/examples/list_drives.exe" | grep -q '^0:0  SORVAN' || ok=0
  "$run" "$dir/examples/master_folder.exe" "$(windows_path "$work/folder")" "$(windows_path "$work/out.iso")" || ok=0
  "$run" "$dir/examples/burn_folder.exe" "$(windows_path "$work/folder")" | grep -q '^burned ' || ok=0
  "$run" "$dir/examples/read_toc.exe" | grep -q '^1 session(s), 1 track(s)' || ok=0
  unset SORVAN_DEVICES
  if (( ok )); then echo "examples: all ran"; else failures+=("examples ($arch)"); fi

  echo "--- sorvan.exe ($arch) under wine: master, burn --tree, toc, grab track; relative and drive-letter paths"
  cli="$root/$dir/tools/sorvan.exe"
  at="$(windows_path "$work")"
  ok=1
  check() { "$@" || { echo "failed: $*"; ok=0; }; }
  pushd "$work" >/dev/null
  export SORVAN_DEVICES="virtual:cli.vdisc?media=cd-r&wspeed=unlimited"
  check "$run" "$cli" master --joliet folder -o relative.iso
  check "$run" "$cli" master --joliet "$at\\folder" -o "$at\\lettered.iso"
  check "$run" "$cli" burn -d 0:0 --joliet --tree "$at\\folder"
  check "$run" "$cli" toc -d 0:0
  check "$run" "$cli" grab track 1 -d 0:0 -o "$at\\grabbed.iso"
  # Writing into the sources is refused, by either spelling.
  cp relative.iso folder/copy.iso
  if "$run" "$cli" master folder -o "$at\\folder\\copy.iso" 2>/dev/null; then
    echo "failed: an output among the sources was not refused"; ok=0
  fi
  rm folder/copy.iso
  unset SORVAN_DEVICES
  popd >/dev/null
  for image in relative lettered grabbed; do
    rm -rf "$work/x"; mkdir "$work/x"
    if ! xorriso -osirrox on -indev "$work/$image.iso" -extract / "$work/x" >/dev/null 2>&1 || ! diff -r "$work/folder" "$work/x" >/dev/null; then
      echo "$image.iso: its files differ from the folder's"; ok=0
    fi
  done
  if (( ok )); then echo "sorvan.exe: all ran, and the images' files equal the folder"; else failures+=("sorvan.exe ($arch)"); fi
  rm -rf "$work"

  for suite in "${suites[@]}"; do
    echo "--- ${suite##*/} ($arch, wine)"
    if ! "$run" "$dir/tests/$suite.exe" --gtest_brief=1 --gtest_filter="-$left_out"; then
      failures+=("tests (Windows $arch: ${suite##*/})")
    fi
  done
done

if (( ${#failures[@]} )); then
  echo "Windows stage: FAILED: $(printf '%s; ' "${failures[@]}")"
  exit 1
fi
echo "Windows stage: PASSED (${archs[*]})"
