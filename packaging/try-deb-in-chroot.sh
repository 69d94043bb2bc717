#!/usr/bin/env bash
# try-deb-in-chroot.sh DEB: installs the package into a fresh, minimal
# Debian 12 (debootstrap --variant=minbase, from Debian's own archive) as a
# user would, with apt and its dependencies, runs the programs there and
# removes the package again. Needs root and the network to the archive;
# takes a few minutes. The chroot is deleted at the end.
set -euo pipefail
deb=$(realpath "$1")
cd "$(dirname "$0")/.."
./scripts/install-deps.sh debootstrap
root=$(mktemp -d /tmp/novodesk-chroot.XXXXXX)
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$root.log" 2>&1 ||
  { tail -20 "$root.log" >&2; exit 1; }
rm -f "$root.log"
# The programs find their port library through /proc/self/exe.
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home DEBIAN_FRONTEND=noninteractive /bin/sh -ec "$1"; }

in_root "apt-get update -qq && apt-get install -y -qq /tmp/$(basename "$deb") >/dev/null"
in_root '
  novodesk --version
  novox --version
  novox list --simulator | grep -q "^song01"
  novox backup /tmp/b.blk --simulator
  novox verify /tmp/b.blk
  novox get-song 1 /tmp/s1.mid --simulator
  # Still running after three seconds: the window came up (offscreen).
  status=0; QT_QPA_PLATFORM=offscreen timeout 3 novodesk || status=$?
  test "$status" -eq 124
  test -f /usr/share/man/man1/novox.1.gz
  test -f /usr/share/applications/org.novodesk.novodesk.desktop
  test -f /usr/share/icons/hicolor/48x48/apps/novodesk.png
'
in_root 'apt-get remove -y -qq novodesk >/dev/null; ! test -e /usr/bin/novodesk; ! test -e /usr/lib/novodesk'
echo "try-deb-in-chroot: $(basename "$deb") installed, ran and was removed in a fresh Debian 12"
