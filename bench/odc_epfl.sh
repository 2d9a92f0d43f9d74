#!/usr/bin/env bash
# The don't-care optimisation on the EPFL circuits and the examples: each design runs through the
# standard rounds with the LUT mapper (gwhost --standard --map) with the step odc on and with it
# off (-D rtl_dont_use_odc=on). One row per design: LUTs and seconds of both runs, and for each
# result a proof against the input by berkeley-abc (cec, or dsec for designs with registers).
#
#   bench/odc_epfl.sh [GWHOST]     (GWHOST default: build-rel/gwhost, else build/gwhost)
# EPFL (default ../shared/benchmarks/epfl beside the repository), PROOF_SECONDS (default 120),
# JOBS (rows run side by side, default 2).
set -u
. "$(dirname "$0")/epfl_common.sh" "$@"
DESIGNS=("$EPFL"/*.blif "$ROOT"/examples/*.json "$ROOT"/examples/*.gwn)
i=0
for f in "${DESIGNS[@]}"; do
  [ -e "$f" ] || continue
  i=$((i + 1))
  printf '%s\0%s\0' "$f" "$TMP/row$i"
done | xargs -0 -n 2 -P "${JOBS:-2}" sh -c '"$1" "$3" "$4" "$2" rtl_dont_use_odc=on > "$4.row"' sh "$ROOT/bench/on_off_row.sh" "$GWHOST" \
  2>/dev/null
printf '| %-22s | %9s | %7s | %9s | %10s | %7s | %9s |\n' design "LUTs odc" seconds proof "LUTs no odc" seconds proof
printf '|%s|\n' "------------------------|-----------|---------|-----------|------------|---------|-----------"
i=0
for f in "${DESIGNS[@]}"; do
  [ -e "$f" ] || continue
  i=$((i + 1))
  IFS=$'\t' read -r name l1 _ s1 p1 l2 _ s2 p2 < "$TMP/row$i.row" || continue
  printf '| %-22s | %9s | %7s | %9s | %10s | %7s | %9s |\n' "$name" "$l1" "$s1" "$p1" "$l2" "$s2" "$p2"
done
