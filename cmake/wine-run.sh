#!/bin/sh
# Runs a Windows program under wine for ctest. Its output goes to a file and is printed when the
# program has ended: wine's helper processes (a console host started for a child the program
# runs) can outlive the program and would keep a pipe to ctest open, and ctest would wait for
# them until its time limit. A program stopped at the time limit still shows what it printed.
out=$(mktemp "${TMPDIR:-/tmp}/gw-wine.XXXXXX") || exit 1
wine "$@" >"$out" 2>&1 </dev/null &
pid=$!
trap 'kill $pid 2>/dev/null; cat "$out"; rm -f "$out"; exit 124' TERM INT HUP
wait $pid
status=$?
cat "$out"
rm -f "$out"
exit $status
