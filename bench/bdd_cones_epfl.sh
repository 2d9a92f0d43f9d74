#!/usr/bin/env bash
# The BDD cone export on the EPFL circuits: each circuit is mapped to 6-LUTs by the host's mapper
# and then run through opt_bdd_entry with carving and subgraph remap on (gwhost --map --bdd-cones
# -D ftm_carve=on -D ftm_subnet=on). One row per circuit: LUTs and centi-BLE before and after, the
# time of the export, the function check by gwhost equiv and by berkeley-abc cec (skipped for the
# circuits named in NO_CEC_FOR, default the largest).
#
#   bench/bdd_cones_epfl.sh [GWHOST]     (GWHOST default: build-rel/gwhost, else build/gwhost)
# EPFL (default ../shared/benchmarks/epfl beside the repository), CEC_SECONDS (default 120).
set -u
. "$(dirname "$0")/epfl_common.sh" "$@"
NO_CEC_FOR=${NO_CEC_FOR:-"multiplier sin voter hyp div log2 sqrt square mem_ctrl"}
printf '| %-12s | %8s | %8s | %11s | %11s | %9s | %6s | %5s |\n' circuit "LUTs in" "LUTs out" "cBLE in" "cBLE out" seconds equiv cec
printf '|%s|\n' "--------------|----------|----------|-------------|-------------|-----------|--------|-------"
for f in "$EPFL"/*.blif; do
  name=$(basename "$f" .blif)
  # The export writes its dump files into the working directory: the scratch directory.
  out=$(cd "$TMP" && "$GWHOST" "$f" --convert --map --bdd-cones -D ftm_carve=on -D ftm_subnet=on -o "$TMP/$name.blif" 2>&1)
  line=$(grep 'BDD cones:' <<< "$out")
  if [ -z "$line" ]; then printf '| %-12s | failed: %s\n' "$name" "$(tail -1 <<< "$out")"; continue; fi
  read -r l0 l1 c0 c1 secs < <(sed -E 's/.*LUTs ([0-9]+) -> ([0-9]+), centi-BLE (-?[0-9]+) -> (-?[0-9]+), ([0-9.]+) s.*/\1 \2 \3 \4 \5/' <<< "$line")
  if (cd "$TMP" && "$GWHOST" equiv "$f" "$TMP/$name.blif" > /dev/null 2>&1); then eq=ok; else eq=FAIL; fi
  cec=-
  if ! grep -qw "$name" <<< "$NO_CEC_FOR"; then
    cec=$(bench_cec "$f" "$TMP/$name.blif" "${CEC_SECONDS:-120}")
  fi
  printf '| %-12s | %8s | %8s | %11s | %11s | %9s | %6s | %5s |\n' "$name" "$l0" "$l1" "$c0" "$c1" "$secs" "$eq" "$cec"
done
