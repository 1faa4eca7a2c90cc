#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer,
# UndefinedBehaviorSanitizer, leak detection) and runs each one for a bounded
# time, starting from its seed corpus in fuzz/corpus/<target>/. Fails on the
# first target that finds a crash, leak, undefined behaviour, out-of-memory or
# timeout; the input that did it is left in <build>/artifacts/.
#   FUZZ_BUILD_DIR  build directory (default build-fuzz)
#   FUZZ_SECONDS    running time per target (default 20)
#   FUZZ_TARGETS    space-separated subset of targets to run (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"
all_targets="init_config off_file ply_file obj_file graph_file handle_targets handle_labels handle_transform"
targets="${FUZZ_TARGETS:-$all_targets}"

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g" \
    -DDG_FUZZ=ON -DDG_BUILD_TESTS=OFF -DDG_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_targets -j"$(nproc)"

mkdir -p "$build/artifacts"
# Each input is written to a file before the reader opens it: keep those
# files in memory when the machine offers a writable /dev/shm.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
failed=""
for t in $targets; do
    dict="fuzz/dict/$t.dict"
    [ -f "$dict" ] || dict="fuzz/dict/numbers.dict"
    # New inputs go to a scratch corpus in the build directory; the seed
    # corpus in the repository is only read.
    work="$build/corpus/$t"
    mkdir -p "$work"
    echo "== fuzz_$t (${seconds}s)"
    if ! "$build/fuzz/fuzz_$t" "$work" "fuzz/corpus/$t" -dict="$dict" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
        -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
        >"$build/fuzz_$t.log" 2>&1; then
        tail -n 60 "$build/fuzz_$t.log"
        failed="$failed $t"
    else
        grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz_$t.log" || true
    fi
done

if [ -n "$failed" ]; then
    echo "fuzzing found faults in:$failed (inputs in $build/artifacts/)"
    exit 1
fi
echo "fuzzing: no faults found"
