#!/usr/bin/env bash
# Installs what the benchmarks need besides the build itself: the peers they
# are measured against (python3-mido, libsmf, midicsv) and the tools that
# measure (GNU time, valgrind, Xvfb and Xlib for the start-up timing).
# A second run with everything present makes no apt call at all.
set -euo pipefail

packages=(
  python3-mido
  libsmf-dev pkg-config gcc
  midicsv
  time
  valgrind
  xvfb xauth libx11-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-bench-deps: installing ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-bench-deps: need root or sudo to install ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
