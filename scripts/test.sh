#!/usr/bin/env bash
# Builds gatewright, its tests and benchmarks once with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test (Linux x86-64). The other targets (Linux 32-bit,
# Windows x86-64 and 32-bit) are built and tested by scripts/test_platforms.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
# The library reaches the host only through its interfaces.
scripts/check_includes.sh
jobs=${GW_JOBS:-$(nproc)}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

echo "== Linux x86-64 (ASan+UBSan)"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGW_SANITIZE=ON "${launcher[@]}"
cmake --build build-test -j "$jobs"
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir build-test -j "$jobs" --output-on-failure --timeout 600
)

