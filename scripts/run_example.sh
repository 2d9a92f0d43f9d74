#!/usr/bin/env bash
# Builds gatewright and runs the host program on a shipped example design.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DGW_BUILD_TESTS=OFF -DGW_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"
mkdir -p out
# A one-bit carry family: the counter's adder and registers become arithmetic cells.
./build/gwhost --standard --family family_6 examples/counter.json -o out/counter.gwn
