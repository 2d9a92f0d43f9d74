#!/usr/bin/env bash
# LUT counts of our cut-based mapper beside those of the reference mapper of the Debian package
# berkeley-abc ("strash; if -K 6 -a"), on the shipped examples, on random netlists and on the EPFL
# circuits. Both mappers read the same bit-level BLIF file; our mapped result is also checked for
# equivalence with the original by the reference tool's "cec" (column "cec"). Both sides are counted
# the same way, in the BLIF file each mapper writes (scripts/blif_luts.awk): our netlist's count left
# out the inverters on its outputs, which the written file holds, and the reference tool's own count
# took in its constant drivers.
#
#   scripts/bench_lut_vs_reference.sh [build directory]     (default: build)
#
# Environment: K (LUT size, default 6), EPFL (folder of the EPFL BLIF files; default
# ../shared/benchmarks/epfl beside the repository, left out with a note when absent), NO_CEC=1 skips the equivalence check, CEC_SECONDS (default 60)
# bounds each check ("t/o" when it runs out).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
BENCH=$BUILD/bench_lut_map
K=${K:-6}
REF=${REF:-berkeley-abc}
EPFL=${EPFL:-$ROOT/../shared/benchmarks/epfl}
COUNT="$ROOT/scripts/blif_luts.awk"
[ -x "$BENCH" ] || { echo "missing $BENCH (build the benchmarks first)" >&2; exit 2; }
command -v "$REF" > /dev/null || { echo "missing $REF (apt-get install berkeley-abc)" >&2; exit 2; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# The circuits: examples written bit-level, random netlists, EPFL.
CASES=()
for f in "$ROOT"/examples/*.gwn "$ROOT"/examples/*.json; do
  [ -e "$f" ] || continue
  name=ex_$(basename "${f%.*}")
  if "$BENCH" --to-blif "$f" "$TMP/$name.blif" 2> "$TMP/$name.err"; then
    CASES+=("$TMP/$name.blif")
  else
    echo "skipped $f: $(cat "$TMP/$name.err")" >&2
  fi
done
"$BENCH" --random-blif "$TMP"
CASES+=("$TMP"/rand_*.blif)
if compgen -G "$EPFL/*.blif" > /dev/null; then
  CASES+=("$EPFL"/*.blif)
else
  echo "note: no EPFL circuits in $EPFL; left out" >&2
fi

printf '%-22s %8s %8s %7s %6s %6s %5s\n' circuit ours ref ratio d_ours d_ref cec
total_ours=0; total_ref=0; n=0; within=0; worst=0
for f in "${CASES[@]}"; do
  name=$(basename "${f%.blif}")
  "$BENCH" --map "$f" "$K" "$TMP/$name.mapped.blif" > /dev/null
  read -r o_luts o_depth <<< "$(awk -f "$COUNT" "$TMP/$name.mapped.blif")"
  "$REF" -c "read $f; strash; if -K $K -a; write_blif $TMP/$name.ref.blif" > /dev/null 2>&1 || true
  if [ -s "$TMP/$name.ref.blif" ]; then
    read -r r_luts r_depth <<< "$(awk -f "$COUNT" "$TMP/$name.ref.blif")"
  else
    r_luts=0 r_depth=-
  fi
  cec=-
  if [ -z "${NO_CEC:-}" ]; then
    verdict=$(timeout "${CEC_SECONDS:-60}" "$REF" -c "cec $f $TMP/$name.mapped.blif" 2>&1 || true)
    if grep -q 'Networks are equivalent' <<< "$verdict"; then cec=ok
    elif grep -q 'NOT EQUIVALENT\|not equivalent' <<< "$verdict"; then cec=FAIL
    else cec=t/o; fi
  fi
  ratio=$(awk -v a="$o_luts" -v b="$r_luts" 'BEGIN { if (b > 0) printf "%.3f", a / b; else printf "-" }')
  printf '%-22s %8s %8s %7s %6s %6s %5s\n' "$name" "$o_luts" "$r_luts" "$ratio" "$o_depth" "$r_depth" "$cec"
  total_ours=$((total_ours + o_luts)); total_ref=$((total_ref + r_luts)); n=$((n + 1))
  if [ "$r_luts" -eq 0 ] || [ $((o_luts * 10)) -le $((r_luts * 11)) ]; then within=$((within + 1)); fi
done
printf '%-22s %8s %8s %7s\n' total "$total_ours" "$total_ref" \
  "$(awk -v a="$total_ours" -v b="$total_ref" 'BEGIN { printf "%.3f", a / b }')"
echo "$within of $n circuits within 10% of the reference LUT count (K = $K)"
