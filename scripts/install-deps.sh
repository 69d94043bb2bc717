#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and nothing
# when they are all present already (a second run makes no apt call at all).
# With package names as arguments it installs those instead (bench/ uses
# this for the peers it measures against).
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  # a second build of the same sources (another clone, the sanitizer build
  # after a change elsewhere) takes what the first one compiled
  ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev
  librtmidi-dev libasound2-dev libjack-jackd2-dev
  libgtest-dev libgmock-dev
  fonts-liberation
  python3-mido
  jackd2
  # the vanishing-device tests run on PipeWire too, through its JACK library
  # (a private daemon: no session bus or sound hardware needed)
  pipewire pipewire-jack
  clang libclang-rt-dev
  xvfb xauth xdotool
  # the install test runs the desktop entry and metainfo validators
  desktop-file-utils appstream
)
[ $# -gt 0 ] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
# jackd2 asks about realtime priority in a debconf dialog; answer it without a terminal.
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections 2>/dev/null || true
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
