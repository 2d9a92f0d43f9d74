#!/usr/bin/env bash
# Installs what a fresh machine lacks (Debian packages).
#   scripts/install_deps.sh            everything the test command builds and runs: the compilers of
#                                      the five builds, GoogleTest, Google Benchmark, wine and the
#                                      external judges (Yosys, berkeley-abc, Icarus Verilog);
#   scripts/install_deps.sh --example  only what building gwhost and running the example needs: a
#                                      compiler, CMake, Ninja and CLI11.
# Packages are installed as root, or through sudo. Without either, the script prints the exact
# apt-get line to run and stops with exit status 1.
set -euo pipefail

mode=all
case "${1:-}" in
  "") ;;
  --example) mode=example ;;
  *)
    echo "usage: scripts/install_deps.sh [--example]" >&2
    exit 2
    ;;
esac

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
if [ $mode = all ]; then
  command -v clang++ >/dev/null || need+=(clang)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev googletest)
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  command -v yosys >/dev/null || need+=(yosys)
  command -v berkeley-abc >/dev/null || need+=(berkeley-abc)
  command -v iverilog >/dev/null || need+=(iverilog)
  # The extra targets: 32-bit Linux, Windows x86-64 and 32-bit x86 (cross-built), wine to run them,
  # and GoogleTest's sources to build it for each.
  # Without the 32-bit libraries g++ -m32 still names the 64-bit libstdc++.so when asked for its
  # path, so the check links a program.
  if command -v g++ >/dev/null; then
    m32_probe="$(mktemp -d)"
    echo 'int main() { return 0; }' > "$m32_probe/probe.cpp"
    g++ -m32 "$m32_probe/probe.cpp" -o "$m32_probe/probe" >/dev/null 2>&1 || need+=(g++-multilib)
    rm -rf "$m32_probe"
  else
    need+=(g++-multilib)
  fi
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
  command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686-posix)
  [ -x /usr/lib/wine/wine64 ] || need+=(wine64)
  command -v wine >/dev/null || need+=(wine)
  [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
fi

# How packages get installed here: as root, through sudo, or not at all.
SUDO=""
can_install=1
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    SUDO="sudo"
  else
    can_install=0
  fi
fi

if [ ${#need[@]} -gt 0 ]; then
  if [ $can_install -eq 0 ]; then
    echo "error: these packages are missing: ${need[*]}" >&2
    echo "install them as root, then run this script again:" >&2
    echo "  apt-get install -y ${need[*]}" >&2
    exit 1
  fi
  echo "installing: ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

# The Windows 32-bit programs run under Debian's 32-bit wine (wine32 of the i386 architecture).
# It is tried once; without it the tests build that target and say they do not run it.
if [ $mode = all ] && [ $can_install -eq 1 ] && [ ! -x /usr/lib/wine/wine ] &&
   [ "$(dpkg --print-architecture)" = amd64 ]; then
  echo "installing: wine32:i386"
  if ! { dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386; } ||
     ! $SUDO apt-get update -qq ||
     ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends wine32:i386; then
    echo "note: wine32:i386 could not be installed; the Windows 32-bit build will not be run"
  fi
elif [ $mode = all ] && [ ! -x /usr/lib/wine/wine ]; then
  echo "note: wine32:i386 is missing and cannot be installed without root; the Windows 32-bit build will not be run"
fi
