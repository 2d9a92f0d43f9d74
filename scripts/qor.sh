#!/usr/bin/env bash
# Quality of results of the rounds: per design, LUTs and depth after the host program's LUT mapper
# with the standard rounds (gwhost --standard --map) and without them (gwhost --convert --map),
# beside the reference mapper of the Debian package berkeley-abc ("strash; if -K 6 -a") on the same
# input, and a proof that the round's mapped output is equivalent to the input ("cec" for
# combinational designs, "dsec" for registered ones).
#
#   scripts/qor.sh [--quick] [build directory]        (default: build)
#
# Designs: examples/*.json and examples/*.gwn (written as BLIF by gwhost --convert for the reference
# tool and the proofs), and the EPFL circuits in ../shared/benchmarks/epfl/*.blif beside the
# repository (or the folder $EPFL), skipped with a note when absent. --quick leaves out the largest
# circuits. Rows run in parallel ($JOBS, default the number of processors, at most 8).
#
# Every LUT count and depth comes from the written BLIF files, counted the same way on every side
# (scripts/blif_luts.awk: a .names with at least one input that is not a plain wire is a LUT,
# constant drivers and wires are not; depth is the longest chain of LUTs between inputs and latches). When the round leaves
# operators or cells (column "ops"), the mapper bounds its LUTs by them and the BLIF writer writes
# them as gates; those gates are then mapped too (gwhost --convert --map on the written file), so
# the row counts LUTs throughout.
#
# Environment: K (LUT size, default 6), JOBS, EPFL, PROOF_SECONDS (default 120) bounds each proof
# ("t/o" when it runs out).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)

# One row: the design file, a scratch folder; prints the row's fields separated by tabs.
if [ "${1:-}" = "--row" ]; then
  f=$2 tmp=$3 gw=$4 ref=$5 k=$6
  name=$(basename "$f")
  mkdir -p "$tmp"
  count() { awk -f "$(dirname "$0")/blif_luts.awk" "$1"; }  # "luts depth"
  run_gw() { "$gw" "$@" > "$tmp/gw.log" 2>&1; }
  in=$f
  case "$f" in
    *.blif) ;;
    *)
      if ! run_gw --convert "$f" -o "$tmp/in.blif"; then
        note=$(grep -m1 'gwhost:' "$tmp/gw.log" | sed 's/.*: //')
        printf '%s\t-\t-\t-\t-\t-\t-\t-\tno BLIF form (%s)\n' "$name" "$note"
        exit 0
      fi
      in=$tmp/in.blif ;;
  esac
  if ! run_gw --standard --map "$f" -o "$tmp/round.blif"; then
    printf '%s\t-\t-\t-\t-\t-\t-\t-\tround failed: %s\n' "$name" "$(grep -m1 . "$tmp/gw.log" | cut -c1-60)"
    exit 0
  fi
  ops=$(sed -n 's/^  unmapped \([0-9]*\) .*/\1/p' "$tmp/gw.log"); ops=${ops:-0}
  round=$tmp/round.blif
  if [ "$ops" -gt 0 ]; then
    run_gw --convert --map "$tmp/round.blif" -o "$tmp/round_all.blif" && round=$tmp/round_all.blif
  fi
  run_gw --convert --map "$f" -o "$tmp/conv.blif" || true
  conv_ops=$(sed -n 's/^  unmapped \([0-9]*\) .*/\1/p' "$tmp/gw.log"); conv_ops=${conv_ops:-0}
  conv=$tmp/conv.blif
  if [ "$conv_ops" -gt 0 ]; then
    run_gw --convert --map "$tmp/conv.blif" -o "$tmp/conv_all.blif" && conv=$tmp/conv_all.blif
  fi
  "$ref" -c "read $in; strash; if -K $k -a; write_blif $tmp/ref.blif" > "$tmp/ref.log" 2>&1 || true
  read -r r_luts r_depth <<< "$(count "$round")"
  read -r c_luts c_depth <<< "$(count "$conv")"
  if [ -s "$tmp/ref.blif" ]; then read -r a_luts a_depth <<< "$(count "$tmp/ref.blif")"; else a_luts=- a_depth=-; fi
  if grep -q '^\.latch' "$in"; then proof=dsec; else proof=cec; fi
  verdict=$(timeout "${PROOF_SECONDS:-120}" "$ref" -c "$proof $in $round" 2>&1 || true)
  if grep -q 'Networks are equivalent' <<< "$verdict"; then verdict="$proof ok"
  elif grep -qi 'not equivalent\|are different\|NOT EQUIVALENT' <<< "$verdict"; then verdict="$proof FAIL"
  elif grep -qi 'undecided\|timeout\|time out' <<< "$verdict" || [ -z "$verdict" ]; then verdict="$proof t/o"
  else verdict="$proof ?"; fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$r_luts" "$r_depth" "$ops" "$c_luts" "$c_depth" \
    "$a_luts" "$a_depth" "$verdict"
  exit 0
fi

QUICK=
if [ "${1:-}" = "--quick" ]; then QUICK=1; shift; fi
BUILD=${1:-$ROOT/build}
GW=$BUILD/gwhost
REF=${REF:-berkeley-abc}
K=${K:-6}
JOBS=${JOBS:-$(n=$(nproc 2> /dev/null || echo 4); [ "$n" -gt 8 ] && n=8; echo "$n")}
EPFL=${EPFL:-$ROOT/../shared/benchmarks/epfl}
# The circuits --quick leaves out: the largest, whose rows take longest.
LARGE="arbiter.blif mem_ctrl.blif multiplier.blif voter.blif"
[ -x "$GW" ] || { echo "missing $GW (build gwhost first)" >&2; exit 2; }
command -v "$REF" > /dev/null || { echo "missing $REF (apt-get install berkeley-abc)" >&2; exit 2; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

DESIGNS=()
for f in "$ROOT"/examples/*.json "$ROOT"/examples/*.gwn; do [ -e "$f" ] && DESIGNS+=("$f"); done
if compgen -G "$EPFL/*.blif" > /dev/null; then
  for f in "$EPFL"/*.blif; do
    if [ -n "$QUICK" ] && [[ " $LARGE " == *" $(basename "$f") "* ]]; then
      echo "note: --quick leaves out $(basename "$f")" >&2
      continue
    fi
    DESIGNS+=("$f")
  done
else
  echo "note: no EPFL circuits in $EPFL; only the examples are run" >&2
fi

i=0
for f in "${DESIGNS[@]}"; do
  printf '%s\0%s\0' "$f" "$TMP/row$i"
  i=$((i + 1))
done | xargs -0 -n 2 -P "$JOBS" sh -c 'exec "$0" --row "$4" "$5" "$1" "$2" "$3" > "$5.row"' \
  "$ROOT/scripts/qor.sh" "$GW" "$REF" "$K" 2> /dev/null || true

printf '%-22s %15s %5s %15s %15s  %s\n' "" "round + map" "" "map only" "ref if -K $K" ""
printf '%-22s %8s %6s %5s %8s %6s %8s %6s  %s\n' design luts depth ops luts depth luts depth proof
i=0
for f in "${DESIGNS[@]}"; do
  row=$TMP/row$i.row
  i=$((i + 1))
  if [ ! -s "$row" ]; then
    printf '%-22s %s\n' "$(basename "$f")" "(the row did not finish)"
    continue
  fi
  IFS=$'\t' read -r name r_l r_d ops c_l c_d a_l a_d proof < "$row"
  printf '%-22s %8s %6s %5s %8s %6s %8s %6s  %s\n' "$name" "$r_l" "$r_d" "$ops" "$c_l" "$c_d" "$a_l" "$a_d" "$proof"
done
echo "luts, depth: counted in the written BLIF (LUTs: .names of one or more inputs other than wires);"
echo "ops: operators and cells the round leaves, whose written gates are mapped as well; proof: the"
echo "round's mapped output against the input by the reference tool (cec, or dsec with registers)."
