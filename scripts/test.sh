#!/usr/bin/env bash
# Builds gatewright for its four targets from the same sources and tests each one:
#   Linux x86-64    RelWithDebInfo with ASan+UBSan (build-test): the whole suite, benchmarks built;
#   Linux 32-bit    g++ -m32, Release (build-i686): the whole suite;
#   Windows x86-64  MinGW-w64, Release (build-mingw64): the suite under wine, each program once;
#   Windows 32-bit  MinGW-w64, Release (build-mingw32): the library, host and gwhost, which runs on
#                   the examples under a 32-bit wine when one is installed;
#   Linux x86-64    clang++, Release (build-clang): the whole suite;
# then runs gwhost --standard on every example with every target that runs and checks that the
# netlists they write are byte-identical. The five builds run side by side; GW_JOBS sets the job
# count (the number of processors by default).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
# The library reaches the host only through its interfaces.
scripts/check_includes.sh
jobs=${GW_JOBS:-$(nproc)}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
have_wine32=0
[ -x /usr/lib/wine/wine ] && have_wine32=1

step() { echo "== $* ($(date -u +%H:%M:%S))"; }

# Configuration. The extra targets: Release, no benchmarks, GoogleTest from Debian's sources.
step "configure"
mkdir -p build-test build-i686 build-mingw64 build-mingw32 build-clang
configure() {  # build dir, options
  local dir=$1
  shift
  if ! cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"
    exit 1
  fi
}
configure build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGW_SANITIZE=ON
configure_cross() {  # build dir, toolchain file, extra options
  local dir=$1 toolchain=$2
  shift 2
  configure "$dir" -DCMAKE_BUILD_TYPE=Release -DGW_BUILD_BENCH=OFF -DGW_GTEST_FROM_SOURCE=ON \
            -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$toolchain.cmake" "$@"
}
configure_cross build-i686 linux-i686
configure_cross build-mingw64 mingw-x86_64
configure_cross build-mingw32 mingw-i686 -DGW_BUILD_TESTS=OFF
configure build-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++

# wine runs with a prefix of the build's own and without its debug chatter.
wine_in() {  # build dir, program and arguments
  local dir=$1
  shift
  WINEPREFIX="$PWD/$dir/wineprefix" WINEDEBUG=-all wine "$@"
}
# wine's server and services for a build's prefix start here, outside the tests, and stay up until
# the script ends: started by the first test program they would keep that test's output open, and
# ctest would wait for them long after the program ended.
# A server already running for the prefix (the one that made it may still be winding down) is
# stopped first: only a server started persistent stays up between two test programs.
wine_start() {  # build dir
  local prefix="$PWD/$1/wineprefix"
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
  if ! WINEPREFIX="$prefix" wineserver -p </dev/null >/dev/null 2>&1; then
    echo "cannot start wine's server for $1"
    exit 1
  fi
  wine_in "$1" wineboot </dev/null >/dev/null 2>&1
}
# Stopping a server that already ended on its own fails; that is no failure of the run (and under
# set -e it would make the run's exit status 1 after every step passed).
wine_stop() {  # build dir
  if [ -d "$1/wineprefix" ]; then
    WINEPREFIX="$PWD/$1/wineprefix" wineserver -k >/dev/null 2>&1 || true
  fi
}
trap 'wine_stop build-mingw64; wine_stop build-mingw32' EXIT
# A fresh prefix each run: one made by another wine installation may not start the programs.
# Making it can fail on a loaded machine (two prefixes are made beside the five builds); it is
# made once more then, after its server is stopped.
wine_prefix() {  # build dir
  rm -rf "$1/wineprefix"
  wine_in "$1" wineboot -i >/dev/null 2>&1 && return 0
  echo "making the wine prefix of $1 failed; once more"
  wine_stop "$1"
  rm -rf "$1/wineprefix"
  wine_in "$1" wineboot -i >/dev/null 2>&1
}

# The five builds, and the wine prefixes, side by side; each build's output goes to its log. The
# jobs are shared out by the size of each build: the sanitized one is the largest.
share() { local n=$(($1 * jobs / 15)); echo $((n > 0 ? n : 1)); }
step "build build-test build-i686 build-mingw64 build-mingw32 build-clang (logs: build-*/build.log)"
pids=()
names=()
build_in_background() {  # build dir, jobs
  cmake --build "$1" -j "$2" >"$1/build.log" 2>&1 &
  pids+=($!)
  names+=("$1")
}
build_in_background build-test "$(share 9)"
build_in_background build-i686 "$(share 3)"
build_in_background build-mingw64 "$(share 2)"
build_in_background build-mingw32 "$(share 1)"
build_in_background build-clang "$(share 3)"
wine_prefix build-mingw64 &
pids+=($!)
names+=("wine prefix of build-mingw64")
if [ $have_wine32 -eq 1 ]; then
  wine_prefix build-mingw32 &
  pids+=($!)
  names+=("wine prefix of build-mingw32")
fi
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "failed: ${names[$i]}"
    if [ -f "${names[$i]}/build.log" ]; then
      # The failed commands and their messages, or else the end of the log.
      grep -A 20 '^FAILED' "${names[$i]}/build.log" | head -n 120 || tail -n 60 "${names[$i]}/build.log"
    fi
    failed=1
  fi
done
[ $failed -eq 0 ] || exit 1
# The compilers' warnings, which must stay at none.
if grep -H 'warning:' build-test/build.log build-i686/build.log build-mingw64/build.log build-mingw32/build.log \
     build-clang/build.log; then
  echo "the builds above have warnings"
  exit 1
fi

# A suite with its summary; the whole output, in the suite's log, when a test fails.
run_suite() {  # build dir, ctest options
  local dir=$1
  shift
  if ! ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 "$@" >"$dir/ctest.log" 2>&1; then
    grep -v '^ *[0-9]*/[0-9]* Test *#.* Passed\|^ *Start ' "$dir/ctest.log"
    echo "failed: the suite of $dir (all of it in $dir/ctest.log)"
    exit 1
  fi
  sed -n '/tests passed/,$p' "$dir/ctest.log" | grep -v '^$\|Label Time\|sec\*proc'
}

step "Linux x86-64 (ASan+UBSan): the whole suite"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_suite build-test

step "Linux 32-bit x86: the whole suite"
run_suite build-i686

step "Linux x86-64 built by clang: the whole suite"
run_suite build-clang

step "Windows x86-64 under wine: the suite (programs that need a POSIX shell are skipped as Linux only)"
wine_start build-mingw64
run_suite build-mingw64

targets=(build-test build-i686 build-clang build-mingw64)
if [ $have_wine32 -eq 1 ]; then
  targets+=(build-mingw32)
  step "Windows 32-bit x86: built; gwhost runs on the examples under the 32-bit wine below"
else
  step "Windows 32-bit x86: built; not run, there is no 32-bit wine (Debian's wine32:i386)"
fi

# Every target that runs writes the same netlist for every example. Paths are relative, so the
# Windows programs see the same names. An example that gwhost refuses as input (exit 2: latches,
# memories and black boxes until it reads them) must be refused alike by every target.
step "gwhost --standard on the examples: the same netlists on ${targets[*]}"
rm -rf build-identity
mkdir -p build-identity
status=0
for example in examples/*.json examples/*.gwn; do
  name=$(basename "$example")
  for t in "${targets[@]}"; do
    out="build-identity/$t.$name.gwn"
    rc=0
    case $t in
      build-mingw*) wine_in "$t" "$t/gwhost.exe" --standard -q "$example" -o "$out" || rc=$? ;;
      *) ASAN_OPTIONS=detect_leaks=1 "$t/gwhost" --standard -q "$example" -o "$out" || rc=$? ;;
    esac
    if [ $rc -eq 2 ] && [ ! -e "$out" ]; then
      echo "refused ($rc)" > "$out"
    elif [ $rc -ne 0 ]; then
      echo "gwhost failed on $name on $t (exit $rc)"
      exit 1
    fi
  done
  for t in "${targets[@]:1}"; do
    if ! cmp -s "build-identity/${targets[0]}.$name.gwn" "build-identity/$t.$name.gwn"; then
      echo "differs: $name on $t and ${targets[0]}"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "all ${#targets[@]} targets write the same netlists"
step "done"
exit $status
