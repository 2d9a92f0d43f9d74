#!/bin/sh
# Runs a Windows program under wine for ctest. Its output goes to a file and is printed when the
# program has ended: wine's helper processes (a console host started for a child the program
# runs) can outlive the program and would keep a pipe to ctest open, and ctest would wait for
# them until its time limit.
out=$(mktemp "${TMPDIR:-/tmp}/gw-wine.XXXXXX") || exit 1
wine "$@" >"$out" 2>&1 </dev/null
status=$?
cat "$out"
rm -f "$out"
exit $status
