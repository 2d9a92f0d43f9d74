#!/usr/bin/env bash
# Builds gatewright and runs the host program on a shipped example design. Installs only what that
# needs (a compiler, CMake, Ninja, CLI11); the test command installs the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh --example
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DGW_BUILD_TESTS=OFF -DGW_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"
mkdir -p out
# A one-bit carry family: the counter's adder and registers become arithmetic cells.
./build/gwhost --standard --family family_6 examples/counter.json -o out/counter.gwn
# The same result as Yosys JSON, which a Yosys flow reads back.
./build/gwhost --standard -q --family family_6 examples/counter.json -o out/counter.json
echo
echo "The result is in out/counter.gwn (gatewright's netlist format) and out/counter.json (Yosys JSON)."
echo "Read it back into Yosys with:"
echo "  yosys -p \"read_json out/counter.json; stat\""
