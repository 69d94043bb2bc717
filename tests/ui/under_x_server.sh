#!/bin/sh
# under_x_server.sh PROGRAM [ARGS...]: runs a Qt test program on a virtual X
# server through Qt's xcb platform, where windows get real X windows, focus
# and a screen of their own (the rest of the tests draw offscreen). Exit 77,
# which ctest counts as skipped, where the server cannot be had.
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v xauth >/dev/null 2>&1; then
  echo "SKIPPED: xvfb-run or xauth is not installed (Debian packages xvfb and xauth; scripts/install-deps.sh installs them)"
  exit 77
fi
export QT_QPA_PLATFORM=xcb
# -a: the first free display number, since other test programs may run a
# server of their own at the same time.
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
