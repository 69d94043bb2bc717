#!/usr/bin/env bash
# Installs what the benchmarks need besides the build itself: the peers they
# are measured against (python3-mido, libsmf, midicsv) and the tools that
# measure (GNU time, valgrind, Xvfb and Xlib for the start-up timing).
# A second run with everything present makes no apt call at all.
set -euo pipefail
exec "$(dirname "$0")/../scripts/install-deps.sh" \
  python3-mido \
  libsmf-dev pkg-config gcc \
  midicsv \
  time \
  valgrind \
  xvfb xauth libx11-dev
