#!/usr/bin/env bash
# Choice gates on the EPFL circuits small enough to be offered them (at most 1000 gates): each
# circuit is mapped to 6-LUTs as read (gwhost --convert --map), then a script of the steps
# offer_choices, decide_choices 0 and make_dazo_choices runs on it (the timing vote settles what
# the area leaves open; timing-driven synthesis on) and the result is mapped. One row per circuit:
# LUTs and depth before and after, the side the area or the timing vote took, berkeley-abc's
# "strash; if -K 6" beside them, and the function check by gwhost equiv and by berkeley-abc cec.
#
#   bench/choice_epfl.sh [GWHOST]   (GWHOST default: build-rel/gwhost, else build/gwhost)
# EPFL (default ../shared/benchmarks/epfl beside the repository), CIRCUITS (default the five that
# qualify), CEC_SECONDS (default 120).
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
GWHOST=${1:-}
[ -n "$GWHOST" ] && GWHOST=$(cd "$(dirname "$GWHOST")" && pwd)/$(basename "$GWHOST")
if [ -z "$GWHOST" ]; then
  if [ -x "$ROOT/build-rel/gwhost" ]; then GWHOST=$ROOT/build-rel/gwhost; else GWHOST=$ROOT/build/gwhost; fi
fi
EPFL=$(cd "${EPFL:-$ROOT/../shared/benchmarks/epfl}" 2>/dev/null && pwd || echo /work/shared/benchmarks/epfl)
CIRCUITS=${CIRCUITS:-"ctrl dec int2float router cavlc"}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
printf 'offer_choices\ndecide_choices 0\nmake_dazo_choices\n' > "$TMP/choice.script"
summary() { sed -nE "s/^ *$1 ([0-9]+).*/\1/p" <<< "$2" | head -1; }
printf '| %-10s | %7s | %8s | %8s | %9s | %-22s | %8s | %7s | %5s | %5s |\n' circuit "LUTs in" "LUTs out" "depth in" "depth out" "decided by" "abc LUTs" "abc lev" equiv cec
printf '|%s|\n' "------------|---------|----------|----------|-----------|------------------------|----------|---------|-------|-------"
for name in $CIRCUITS; do
  f=$EPFL/$name.blif
  before=$(cd "$TMP" && "$GWHOST" "$f" --convert --map -o "$TMP/$name.in.blif" 2>&1)
  after=$(cd "$TMP" && "$GWHOST" "$f" --pass 0 -D opt_choice_gates=on -D timing_driven_synthesis=on \
    -D rtl_script_standard="$TMP/choice.script" --map --debug-level 2 --debug-log "$TMP/$name.log" \
    -o "$TMP/$name.blif" 2>&1)
  l0=$(summary LUTs "$before"); d0=$(summary depth "$before")
  l1=$(summary LUTs "$after"); d1=$(summary depth "$after")
  if grep -q 'side A has a clear area advantage' "$TMP/$name.log"; then how="area: A"
  elif grep -q 'side B has a clear area advantage' "$TMP/$name.log"; then how="area: B"
  elif grep -q 'picked A 1 times' "$TMP/$name.log"; then how="timing: A"
  elif grep -q 'picked A 0 times and B 1 times' "$TMP/$name.log"; then how="timing: B"
  else how="not offered"; fi
  abc=$(timeout "${CEC_SECONDS:-120}" berkeley-abc -c "read $f; strash; if -K 6; print_stats" 2>&1 | grep -E 'nd *=' || true)
  al=$(sed -E 's/.*nd *= *([0-9]+).*/\1/' <<< "$abc")
  av=$(sed -E 's/.*lev *= *([0-9]+).*/\1/' <<< "$abc")
  if (cd "$TMP" && "$GWHOST" equiv "$f" "$TMP/$name.blif" > /dev/null 2>&1); then eq=ok; else eq=FAIL; fi
  verdict=$(timeout "${CEC_SECONDS:-120}" berkeley-abc -c "cec $f $TMP/$name.blif" 2>&1 || true)
  if grep -q 'Networks are equivalent' <<< "$verdict"; then cec=ok
  elif grep -qi 'not equivalent' <<< "$verdict"; then cec=FAIL
  else cec=t/o; fi
  printf '| %-10s | %7s | %8s | %8s | %9s | %-22s | %8s | %7s | %5s | %5s |\n' "$name" "${l0:--}" "${l1:--}" "${d0:--}" "${d1:--}" "$how" "${al:--}" "${av:--}" "$eq" "$cec"
done
