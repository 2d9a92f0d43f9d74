#!/usr/bin/env bash
# The critical-signal mover on the EPFL circuits: each circuit is mapped to 6-LUTs by the host's
# mapper (gwhost --map), then the multi-level layer's critical-signal move runs on the mapped
# netlist and the logic it leaves is mapped again (--move-critical). One row per circuit: LUTs and
# depth before and after the move, berkeley-abc's "strash; if -K 6" beside them, the time, and the
# function check by gwhost equiv and by berkeley-abc cec (skipped for the circuits named in
# NO_CEC_FOR, default the largest).
#
#   bench/crit_signals_epfl.sh [GWHOST]   (GWHOST default: build-rel/gwhost, else build/gwhost)
# EPFL (default ../shared/benchmarks/epfl beside the repository), CEC_SECONDS (default 120),
# RUN_SECONDS (default 600), and any -D settings in GW_FLAGS (for example
# "-D sutil_super_critical_depth=3").
set -u
. "$(dirname "$0")/epfl_common.sh" "$@"
NO_CEC_FOR=${NO_CEC_FOR:-"multiplier sin voter hyp div log2 sqrt square mem_ctrl"}
printf '| %-12s | %8s | %8s | %7s | %7s | %8s | %7s | %8s | %6s | %5s |\n' circuit "LUTs in" "LUTs out" "depth in" "depth out" "abc LUTs" "abc lev" seconds equiv cec
printf '|%s|\n' "--------------|----------|----------|---------|---------|----------|---------|----------|--------|-------"
for f in "$EPFL"/*.blif; do
  name=$(basename "$f" .blif)
  t0=$(date +%s.%N)
  # shellcheck disable=SC2086
  out=$(cd "$TMP" && timeout "${RUN_SECONDS:-600}" "$GWHOST" "$f" --convert --map --move-critical ${GW_FLAGS:-} -o "$TMP/$name.blif" 2>&1)
  t1=$(date +%s.%N)
  line=$(grep 'critical-signal move:' <<< "$out")
  if [ -z "$line" ]; then printf '| %-12s | failed: %s\n' "$name" "$(tail -1 <<< "$out")"; continue; fi
  read -r l0 l1 d0 d1 < <(sed -E 's/.*LUTs ([0-9]+) -> ([0-9]+), depth ([0-9]+) -> ([0-9]+).*/\1 \2 \3 \4/' <<< "$line")
  abc=$(timeout "${CEC_SECONDS:-120}" berkeley-abc -c "read $f; strash; if -K 6; print_stats" 2>&1 | grep -E 'nd *=' || true)
  al=$(sed -E 's/.*nd *= *([0-9]+).*/\1/' <<< "$abc")
  av=$(sed -E 's/.*lev *= *([0-9]+).*/\1/' <<< "$abc")
  if (cd "$TMP" && "$GWHOST" equiv "$f" "$TMP/$name.blif" > /dev/null 2>&1); then eq=ok; else eq=FAIL; fi
  cec=-
  if ! grep -qw "$name" <<< "$NO_CEC_FOR"; then
    cec=$(bench_cec "$f" "$TMP/$name.blif" "${CEC_SECONDS:-120}")
  fi
  secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
  printf '| %-12s | %8s | %8s | %7s | %7s | %8s | %7s | %8s | %6s | %5s |\n' "$name" "$l0" "$l1" "$d0" "$d1" "${al:--}" "${av:--}" "$secs" "$eq" "$cec"
done
