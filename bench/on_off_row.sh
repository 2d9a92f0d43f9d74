#!/usr/bin/env bash
# One row of the on/off benchmarks (bench/odc_epfl.sh, bench/xor_epfl.sh): the design runs through
# the standard rounds with the LUT mapper (gwhost --standard --map) as it is and with the switch
# that turns the step off, and each result is proven against the input by berkeley-abc (cec, or
# dsec for designs with registers). Prints, tab-separated: the design's name, then for each run
# LUTs, LUT depth, seconds and the proof.
#
#   bench/on_off_row.sh DESIGN SCRATCH_DIR GWHOST OFF_SWITCH     (e.g. OFF_SWITCH opt_handle_xor=off)
# PROOF_SECONDS (default 120).
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
f=$1 tmp=$2 gw=$3 off=$4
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
  extra=(); [ "$mode" = off ] && extra=(-D "$off")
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
