#!/usr/bin/env bash
# build.sh DIR [--target T...] [--] [cmake options...]: configures DIR once
# and builds it (everything, or the targets named). A second run with
# nothing changed configures nothing and rebuilds nothing. ccache is used
# when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
targets=()
while [ $# -gt 0 ]; do
  case $1 in
  --target) targets+=("$2"); shift 2 ;;
  --) shift; break ;;
  *) break ;;
  esac
done
if [ ! -f "$dir/CMakeCache.txt" ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log" >&2
    exit 1
  }
fi
# Paths inside this checkout are hashed relative to it, so that a second clone
# (a CI run, a worktree) reuses what another one compiled.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi
jobs=$(nproc 2>/dev/null || echo 2)
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" --parallel "$jobs" --target "${targets[@]}"
else
  cmake --build "$dir" --parallel "$jobs"
fi
