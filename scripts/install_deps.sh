#!/usr/bin/env bash
# Installs what a fresh machine lacks for building and testing gatewright (Debian packages).
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev googletest)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
command -v yosys >/dev/null || need+=(yosys)
command -v berkeley-abc >/dev/null || need+=(berkeley-abc)
command -v iverilog >/dev/null || need+=(iverilog)
# The extra targets: 32-bit Linux, Windows x86-64 and 32-bit x86 (cross-built), wine to run them,
# and GoogleTest's sources to build it for each.
# Without the 32-bit libraries g++ -m32 still names the 64-bit libstdc++.so when asked for its path,
# so the check links a program.
m32_probe="$(mktemp -d)"
echo 'int main() { return 0; }' > "$m32_probe/probe.cpp"
g++ -m32 "$m32_probe/probe.cpp" -o "$m32_probe/probe" >/dev/null 2>&1 || need+=(g++-multilib)
rm -rf "$m32_probe"
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686-posix)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
command -v wine >/dev/null || need+=(wine)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)

if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

# The Windows 32-bit programs run under Debian's 32-bit wine (wine32 of the i386 architecture).
# It is tried once; without it the tests build that target and say they do not run it.
if [ ! -x /usr/lib/wine/wine ] && [ "$(dpkg --print-architecture)" = amd64 ]; then
  echo "installing: wine32:i386"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  if ! { dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386; } ||
     ! $SUDO apt-get update -qq ||
     ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends wine32:i386; then
    echo "note: wine32:i386 could not be installed; the Windows 32-bit build will not be run"
  fi
fi
