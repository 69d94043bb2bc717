#!/usr/bin/env bash
# build-deb.sh [BUILD_DIR]: builds the Debian package of novodesk and checks
# it; not part of ./test.sh, which it would slow down by minutes.
#
#   1. installs what packaging needs (dpkg-dev for dpkg-shlibdeps, lintian),
#   2. builds BUILD_DIR (default build/) as ./scripts/build.sh does,
#   3. cpack: BUILD_DIR/novodesk_<version>_<arch>.deb, its dependencies
#      found by dpkg-shlibdeps,
#   4. lintian: fails on any error, prints the warnings,
#   5. unpacks the package into a scratch folder and runs the programs from
#      there: novodesk and novox answer --version, novox reaches the built-in
#      simulator through the port library in usr/lib/novodesk.
# Installing it for real: sudo apt install ./BUILD_DIR/novodesk_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

./scripts/install-deps.sh
./scripts/install-deps.sh dpkg-dev lintian
./scripts/build.sh "$build"

rm -f "$build"/novodesk_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/novodesk_*.deb)
echo "build-deb: $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends

# lintian's exit status is non-zero on errors; warnings are shown.
echo "build-deb: lintian"
lintian --tag-display-limit 0 "$deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
"$scratch/root/usr/bin/novodesk" --version
"$scratch/root/usr/bin/novox" --version
NOVOX_SIM_STATE="$scratch/sim.blk" NOVOX_TIME_SCALE=20 LD_LIBRARY_PATH= \
  "$scratch/root/usr/bin/novox" list --simulator >"$scratch/list.txt"
grep -q '^song01' "$scratch/list.txt" || { echo "build-deb: novox list from the package listed no songs" >&2; cat "$scratch/list.txt" >&2; exit 1; }
echo "build-deb: $deb built, lintian found no error, the unpacked programs run"
