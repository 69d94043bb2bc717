#!/bin/sh
# The MIDI file conversion benchmark: novox's smf-to-blk and smf-dump on a
# generated file of about a million events against mido, libsmf and
# midicsv; hostile input (note ons without note offs, one key only) and
# blk-to-smf of a 200,000-event song; the release of the loaded model.
# Usage: bench/smf/run.sh [BUILD_DIR] [--runs N] [--callgrind] [--markdown FILE]
# (default build folder: build-bench). Takes about two minutes, ten with
# --callgrind; it is a benchmark, never part of ctest.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../../build-bench
case "${1-}" in -*|"") ;; *) build=$1; shift ;; esac
exec /usr/bin/python3 "$here/smf_bench.py" "$(cd "$build" && pwd)" "$@"
