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
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--row" ]; then
  f=$2 tmp=$3 gw=$4
  name=$(basename "$f")
  mkdir -p "$tmp"
  count() { awk -f "$ROOT/scripts/blif_luts.awk" "$1" | cut -d' ' -f1; }
  in=$f
  case "$f" in
    *.blif) ;;
    *) "$gw" --convert "$f" -o "$tmp/in.blif" > "$tmp/conv.log" 2>&1 || { printf '%s\tno BLIF form\n' "$name"; exit 0; }
       in=$tmp/in.blif ;;
  esac
  if grep -q '^\.latch' "$in"; then proof=dsec; else proof=cec; fi
  fields=()
  for mode in on off; do
    extra=(); [ "$mode" = off ] && extra=(-D opt_handle_xor=off)
    start=$(date +%s.%N)
    if ! "$gw" --standard --map "${extra[@]}" "$f" -o "$tmp/$mode.blif" > "$tmp/$mode.log" 2>&1; then
      fields+=(- - - "round failed"); continue
    fi
    secs=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
    out=$tmp/$mode.blif
    if grep -q '^  unmapped [1-9]' "$tmp/$mode.log"; then
      "$gw" --convert --map "$tmp/$mode.blif" -o "$tmp/${mode}_all.blif" > /dev/null 2>&1 && out=$tmp/${mode}_all.blif
    fi
    verdict=$(timeout "${PROOF_SECONDS:-120}" berkeley-abc -c "$proof $in $out" 2>&1 || true)
    if grep -q 'Networks are equivalent' <<< "$verdict"; then verdict="$proof ok"
    elif grep -qi 'not equivalent\|are different' <<< "$verdict"; then verdict="$proof FAIL"
    else verdict="$proof t/o"; fi
    depth=$(awk '$1 == "depth" { print $2; exit }' "$tmp/$mode.log")
    fields+=("$(count "$out")" "${depth:--}" "$secs" "$verdict")
  done
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "${fields[@]}"
  exit 0
fi
. "$(dirname "$0")/epfl_common.sh" "$@"
DESIGNS=("$EPFL"/*.blif "$ROOT"/examples/crc32_update.json "$ROOT"/examples/crc8_update.json "$ROOT"/examples/parity_tree.json)
i=0
for f in "${DESIGNS[@]}"; do
  [ -e "$f" ] || continue
  i=$((i + 1))
  printf '%s\0%s\0' "$f" "$TMP/row$i"
done | xargs -0 -n 2 -P "${JOBS:-2}" sh -c '"$1" --row "$3" "$4" "$2" > "$4.row"' sh "$0" "$GWHOST" 2>/dev/null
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
