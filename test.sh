#!/usr/bin/env bash
# Builds (if needed) and runs the whole test suite with ctest.
#   BUILD_DIR   build directory (default build)
# The viewer tests need an X display: without one, a private Xvfb is started
# for the length of the run.
set -euo pipefail
cd "$(dirname "$0")"
build="${BUILD_DIR:-build}"

cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)"

xvfb_pid=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    n=90
    while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
    Xvfb ":${n}" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
    export DISPLAY=":${n}"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${n}" ] && break; sleep 0.1; done
fi

ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
