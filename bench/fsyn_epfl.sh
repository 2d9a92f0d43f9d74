#!/usr/bin/env bash
# The timing-driven LUT resynthesis on the EPFL circuits: each circuit is mapped to 6-LUTs by the
# host's mapper and then run through opt_fsyn_resyn (gwhost --convert --map --fsyn --family 15).
# One row per circuit: LUTs and depth after the mapping, before and after the export, the
# export's time, berkeley-abc's delay mapping ("strash; if -K 6") with its time for comparison,
# and the function check of the result by berkeley-abc cec (by gwhost equiv for the circuits named
# in NO_CEC_FOR, default the largest).
#
#   bench/fsyn_epfl.sh [GWHOST]     (GWHOST default: build-rel/gwhost, else build/gwhost)
# EPFL (default ../shared/benchmarks/epfl beside the repository), CEC_SECONDS (default 300).
set -u
. "$(dirname "$0")/epfl_common.sh" "$@"
NO_CEC_FOR=${NO_CEC_FOR:-"mem_ctrl"}
now() { date +%s.%N; }
printf '| %-12s | %8s | %8s | %8s | %9s | %8s | %9s | %8s | %8s | %6s |\n' circuit "LUTs in" "LUTs out" \
  "depth in" "depth out" seconds "abc LUTs" "abc depth" "abc s" check
printf '|%s|\n' "--------------|----------|----------|----------|-----------|----------|-----------|----------|----------|--------"
for f in "$EPFL"/*.blif; do
  name=$(basename "$f" .blif)
  out=$(cd "$TMP" && "$GWHOST" "$f" --convert --map --fsyn --family 15 -o "$TMP/$name.blif" 2>&1)
  line=$(grep 'timing-driven resynthesis:' <<< "$out")
  if [ -z "$line" ]; then printf '| %-12s | failed: %s\n' "$name" "$(tail -1 <<< "$out")"; continue; fi
  read -r l0 l1 d0 d1 secs < <(sed -E 's/.*LUTs ([0-9]+) -> ([0-9]+), depth ([0-9]+) -> ([0-9]+), ([0-9.]+) s.*/\1 \2 \3 \4 \5/' <<< "$line")
  t0=$(now)
  stats=$(berkeley-abc -c "read $f; strash; if -K 6; print_stats" 2>&1)
  t1=$(now)
  abc_luts=$(sed -nE 's/.*nd *= *([0-9]+).*/\1/p' <<< "$stats" | tail -1)
  abc_lev=$(sed -nE 's/.*lev *= *([0-9]+).*/\1/p' <<< "$stats" | tail -1)
  abc_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
  if grep -qw "$name" <<< "$NO_CEC_FOR"; then
    if (cd "$TMP" && "$GWHOST" equiv "$f" "$TMP/$name.blif" > /dev/null 2>&1); then check="equiv"; else check=FAIL; fi
  else
    check=$(bench_cec "$f" "$TMP/$name.blif" "${CEC_SECONDS:-300}")
    [ "$check" = ok ] && check=cec
  fi
  printf '| %-12s | %8s | %8s | %8s | %9s | %8s | %9s | %8s | %8s | %6s |\n' "$name" "$l0" "$l1" "$d0" "$d1" "$secs" \
    "$abc_luts" "$abc_lev" "$abc_s" "$check"
done

# The examples from Yosys JSON: gwhost's rounds, the mapping to 6-LUTs, then the export. The
# mapped netlist before the export and the result are compared by gwhost equiv (written as JSON)
# and, where both have a BLIF form (no latches, RAMs or asynchronous presets), by berkeley-abc cec;
# berkeley-abc's delay mapping of the BLIF before the export stands beside them.
echo
printf '| %-22s | %8s | %8s | %8s | %9s | %8s | %9s | %9s | %11s |\n' example "LUTs in" "LUTs out" "depth in" \
  "depth out" seconds "abc LUTs" "abc depth" check
printf '|%s|\n' "------------------------|----------|----------|----------|-----------|----------|-----------|-----------|-------------"
for f in "$ROOT"/examples/*.json; do
  name=$(basename "$f" .json)
  (cd "$TMP" && "$GWHOST" "$f" --family 15 --map -o "$TMP/$name.before.json" > /dev/null 2>&1)
  out=$(cd "$TMP" && "$GWHOST" "$f" --family 15 --map --fsyn -o "$TMP/$name.after.json" 2>&1)
  line=$(grep 'timing-driven resynthesis:' <<< "$out")
  if [ -z "$line" ]; then printf '| %-22s | failed: %s\n' "$name" "$(tail -1 <<< "$out")"; continue; fi
  read -r l0 l1 d0 d1 secs < <(sed -E 's/.*LUTs ([0-9]+) -> ([0-9]+), depth ([0-9]+) -> ([0-9]+), ([0-9.]+) s.*/\1 \2 \3 \4 \5/' <<< "$line")
  if (cd "$TMP" && "$GWHOST" equiv "$TMP/$name.before.json" "$TMP/$name.after.json" > /dev/null 2>&1); then
    check=equiv
  else
    check=FAIL
  fi
  abc_luts=- abc_lev=-
  if (cd "$TMP" && "$GWHOST" "$f" --family 15 --map -o "$TMP/$name.before.blif" > /dev/null 2>&1) &&
     (cd "$TMP" && "$GWHOST" "$f" --family 15 --map --fsyn -o "$TMP/$name.after.blif" > /dev/null 2>&1); then
    stats=$(berkeley-abc -c "read $TMP/$name.before.blif; strash; if -K 6; print_stats" 2>&1)
    abc_luts=$(sed -nE 's/.*nd *= *([0-9]+).*/\1/p' <<< "$stats" | tail -1)
    abc_lev=$(sed -nE 's/.*lev *= *([0-9]+).*/\1/p' <<< "$stats" | tail -1)
    verdict=$(bench_cec "$TMP/$name.before.blif" "$TMP/$name.after.blif" "${CEC_SECONDS:-300}")
    [ "$verdict" = ok ] && verdict=cec
    check="$check+$verdict"
  fi
  printf '| %-22s | %8s | %8s | %8s | %9s | %8s | %9s | %9s | %11s |\n' "$name" "$l0" "$l1" "$d0" "$d1" "$secs" \
    "$abc_luts" "$abc_lev" "$check"
done
