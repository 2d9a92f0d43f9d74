#!/usr/bin/env bash
# The XOR optimisation on the EPFL circuits and the XOR examples: each design runs through the
# standard rounds with the LUT mapper (gwhost --standard --map) with the step xor on (the default)
# and with it off (-D opt_handle_xor=off). One row per design: LUTs, LUT depth and seconds of both
# runs, and for each result a proof against the input by berkeley-abc (cec, or dsec for designs
# with registers).
#
#   bench/xor_epfl.sh [GWHOST]     (GWHOST default: build-rel/gwhost, else build/gwhost)
# EPFL (default ../shared/benchmarks/epfl beside the repository), PROOF_SECONDS (default 120),
# JOBS (rows run side by side, default 2).
set -u
. "$(dirname "$0")/epfl_common.sh" "$@"
DESIGNS=("$EPFL"/*.blif "$ROOT"/examples/crc32_update.json "$ROOT"/examples/crc8_update.json "$ROOT"/examples/parity_tree.json)
i=0
for f in "${DESIGNS[@]}"; do
  [ -e "$f" ] || continue
  i=$((i + 1))
  printf '%s\0%s\0' "$f" "$TMP/row$i"
done | xargs -0 -n 2 -P "${JOBS:-2}" sh -c '"$1" "$3" "$4" "$2" opt_handle_xor=off > "$4.row"' sh "$ROOT/bench/on_off_row.sh" "$GWHOST" \
  2>/dev/null
printf '| %-22s | %8s | %5s | %7s | %9s | %11s | %5s | %7s | %9s |\n' design "LUTs xor" depth seconds proof \
  "LUTs no xor" depth seconds proof
printf '|%s|\n' "------------------------|----------|-------|---------|-----------|-------------|-------|---------|-----------"
i=0
for f in "${DESIGNS[@]}"; do
  [ -e "$f" ] || continue
  i=$((i + 1))
  IFS=$'\t' read -r name l1 d1 s1 p1 l2 d2 s2 p2 < "$TMP/row$i.row" || continue
  printf '| %-22s | %8s | %5s | %7s | %9s | %11s | %5s | %7s | %9s |\n' "$name" "$l1" "$d1" "$s1" "$p1" "$l2" "$d2" "$s2" "$p2"
done
