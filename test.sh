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
number_file=""
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    if [ -n "$number_file" ]; then rm -f "$number_file"; fi
}
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    # Xvfb takes the first free display number itself and writes it to fd 3
    # once it accepts clients, so runs started side by side never share one
    # server. -noreset: otherwise the server resets each time its last client
    # leaves, and a window that opens during the reset fails.
    number_file="$(mktemp)"
    trap stop_xvfb EXIT
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
        3>"$number_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    # A loaded machine may take a while to start it; stop waiting if it exits.
    for _ in $(seq 600); do
        if [ -s "$number_file" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
        sleep 0.1
    done
    n="$(cat "$number_file")"
    if [ -z "$n" ]; then
        echo "test.sh: Xvfb did not start" >&2
        exit 1
    fi
    export DISPLAY=":${n}"
fi

ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
