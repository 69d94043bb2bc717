#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts the program.
# Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh build
if [ -x build/novodesk ]; then
  exec build/novodesk "$@"
fi
exec build/novox "$@"
