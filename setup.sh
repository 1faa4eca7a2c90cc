#!/usr/bin/env bash
# Installs the Debian packages the project needs, builds it (Release) into
# build/, and runs the shipped example headless. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2046
$SUDO apt-get install -y -qq --no-install-recommends $(grep -v '^#' scripts/packages.txt) >/dev/null

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"

if [ -f examples/init.txt ]; then
    echo "Running the example in examples/ (answering n and n) ..."
    (cd examples && printf 'n\nn\n' | ../build/app/deform_mesh)
    echo "The deformed mesh is examples/deformedMesh.off"
fi
