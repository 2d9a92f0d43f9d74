#!/usr/bin/env bash
# Builds gatewright for the other targets from the same sources and tests each one:
#   Linux 32-bit    (g++ -m32), Release: the whole suite;
#   Windows x86-64  (MinGW-w64), Release: the suite under wine, each test program once;
#   Windows 32-bit  (MinGW-w64), Release: the build, and gwhost on the examples when a 32-bit
#                   wine is installed;
# then runs gwhost --standard on every example with every target that runs and checks that the
# netlists they write are byte-identical. Expects the Linux x86-64 build of scripts/test.sh in
# build-test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
jobs=${GW_JOBS:-$(nproc)}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# The extra targets: Release, no sanitizers, no benchmarks, GoogleTest from Debian's sources.
configure_cross() {  # build dir, toolchain file
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGW_BUILD_BENCH=OFF -DGW_GTEST_FROM_SOURCE=ON \
        -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$2.cmake" "${launcher[@]}"
}

echo "== Linux 32-bit x86"
configure_cross build-i686 linux-i686
cmake --build build-i686 -j "$jobs"
ctest --test-dir build-i686 -j "$jobs" --output-on-failure --timeout 600

# wine runs with a prefix of the build's own and without its debug chatter.
wine_in() {  # build dir, program and arguments
  local dir=$1
  shift
  WINEPREFIX="$PWD/$dir/wineprefix" WINEDEBUG=-all wine "$@"
}
# A fresh prefix each run: one made by another wine installation may not start the programs.
wine_prefix() {  # build dir
  rm -rf "$1/wineprefix"
  wine_in "$1" wineboot -i >/dev/null 2>&1
}

echo "== Windows x86-64 (under wine)"
configure_cross build-mingw64 mingw-x86_64
cmake --build build-mingw64 -j "$jobs"
wine_prefix build-mingw64
ctest --test-dir build-mingw64 -j "$jobs" --output-on-failure --timeout 600

echo "== Windows 32-bit x86"
configure_cross build-mingw32 mingw-i686
cmake --build build-mingw32 -j "$jobs"
targets=(build-test build-i686 build-mingw64)
if [ -x /usr/lib/wine/wine ]; then
  wine_prefix build-mingw32
  targets+=(build-mingw32)
else
  echo "note: no 32-bit wine (Debian's wine32:i386); the Windows 32-bit build is not run"
fi

# Every target that runs writes the same netlist for every example. Paths are relative, so the
# Windows programs see the same names.
echo "== The same netlists on ${targets[*]}"
rm -rf build-identity
mkdir -p build-identity
status=0
for example in examples/*.json examples/*.gwn; do
  name=$(basename "$example")
  for t in "${targets[@]}"; do
    out="build-identity/$t.$name.gwn"
    case $t in
      build-mingw*) wine_in "$t" "$t/gwhost.exe" --standard -q "$example" -o "$out" ;;
      *) ASAN_OPTIONS=detect_leaks=1 "$t/gwhost" --standard -q "$example" -o "$out" ;;
    esac
  done
  for t in "${targets[@]:1}"; do
    if ! cmp -s "build-identity/${targets[0]}.$name.gwn" "build-identity/$t.$name.gwn"; then
      echo "differs: $name on $t and ${targets[0]}"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "all ${#targets[@]} targets write the same netlists"
exit $status
