#!/usr/bin/env bash
# Choice gates on the EPFL circuits small enough to be offered them (at most 1000 gates): each
# circuit runs through the first round with a script of the steps offer_choices, decide_choices 0
# and make_dazo_choices (the timing vote settles what the area leaves open; timing-driven
# synthesis on), and through the same round with a script of one sweep, and both results are
# mapped to 6-LUTs (gwhost --pass 0 --map). One row per circuit:
# LUTs and depth before and after, the side the area or the timing vote took, berkeley-abc's
# "strash; if -K 6" beside them, and the function check by gwhost equiv and by berkeley-abc cec.
# The examples written by Yosys (examples/*.json) follow with the same columns, proven by
# berkeley-abc dsec when they hold registers (cec otherwise) against their BLIF form.
#
#   bench/choice_epfl.sh [GWHOST]   (GWHOST default: build-rel/gwhost, else build/gwhost)
# EPFL (default ../shared/benchmarks/epfl beside the repository), CIRCUITS (default the five that
# qualify), CEC_SECONDS (default 120).
set -u
. "$(dirname "$0")/epfl_common.sh" "$@"
CIRCUITS=${CIRCUITS:-"ctrl dec int2float router cavlc"}
printf 'offer_choices\ndecide_choices 0\nmake_dazo_choices\n' > "$TMP/choice.script"
printf 'sweep\n' > "$TMP/plain.script"
summary() { sed -nE "s/^ *$1 ([0-9]+).*/\1/p" <<< "$2" | head -1; }
printf '| %-18s | %7s | %8s | %8s | %9s | %-11s | %8s | %7s | %5s | %8s |\n' design "LUTs in" "LUTs out" "depth in" "depth out" "decided by" "abc LUTs" "abc lev" equiv proof
printf '|%s|\n' "--------------------|---------|----------|----------|-----------|-------------|----------|---------|-------|----------"
DESIGNS=()
for name in $CIRCUITS; do DESIGNS+=("$EPFL/$name.blif"); done
DESIGNS+=("$ROOT"/examples/*.json)
for f in "${DESIGNS[@]}"; do
  [ -e "$f" ] || continue
  name=$(basename "$f"); name=${name%.blif}
  in=$f
  case "$f" in
    *.blif) ;;
    *) "$GWHOST" --convert "$f" -o "$TMP/$name.in.blif" > /dev/null 2>&1 || { printf '| %-18s | no BLIF form |\n' "$name"; continue; }
       in=$TMP/$name.in.blif ;;
  esac
  # The same round without the choice steps.
  before=$(cd "$TMP" && "$GWHOST" "$f" --pass 0 -D rtl_script_standard="$TMP/plain.script" --map \
    -o "$TMP/$name.map.blif" 2>&1)
  after=$(cd "$TMP" && "$GWHOST" "$f" --pass 0 -D opt_choice_gates=on -D timing_driven_synthesis=on \
    -D rtl_script_standard="$TMP/choice.script" --map --debug-level 2 --debug-log "$TMP/$name.log" \
    -o "$TMP/$name.out.blif" 2>&1)
  out=$TMP/$name.out.blif
  # Operators and cells that the mapper leaves are lowered for the proof.
  if grep -q '^  unmapped [1-9]' <<< "$after"; then
    "$GWHOST" --convert --map "$out" -o "$TMP/$name.all.blif" > /dev/null 2>&1 && out=$TMP/$name.all.blif
  fi
  l0=$(summary LUTs "$before"); d0=$(summary depth "$before")
  l1=$(summary LUTs "$after"); d1=$(summary depth "$after")
  if grep -q 'side A has a clear area advantage' "$TMP/$name.log"; then how="area: A"
  elif grep -q 'side B has a clear area advantage' "$TMP/$name.log"; then how="area: B"
  elif grep -q 'picked A 1 times' "$TMP/$name.log"; then how="timing: A"
  elif grep -q 'picked A 0 times and B 1 times' "$TMP/$name.log"; then how="timing: B"
  else how="not offered"; fi
  abc=$(timeout "${CEC_SECONDS:-120}" berkeley-abc -c "read $in; strash; if -K 6; print_stats" 2>&1 | grep -E 'nd *=' || true)
  al=$(sed -E 's/.*nd *= *([0-9]+).*/\1/' <<< "$abc")
  av=$(sed -E 's/.*lev *= *([0-9]+).*/\1/' <<< "$abc")
  if (cd "$TMP" && "$GWHOST" equiv "$f" "$TMP/$name.out.blif" > /dev/null 2>&1); then eq=ok; else eq=FAIL; fi
  if grep -q '^\.latch' "$in"; then proof=dsec; else proof=cec; fi
  verdict=$(timeout "${CEC_SECONDS:-120}" berkeley-abc -c "$proof $in $out" 2>&1 || true)
  if grep -q 'Networks are equivalent' <<< "$verdict"; then cec="$proof ok"
  elif grep -qi 'not equivalent\|are different' <<< "$verdict"; then cec="$proof FAIL"
  else cec="$proof t/o"; fi
  printf '| %-18s | %7s | %8s | %8s | %9s | %-11s | %8s | %7s | %5s | %8s |\n' "$name" "${l0:--}" "${l1:--}" "${d0:--}" "${d1:--}" "$how" "${al:--}" "${av:--}" "$eq" "$cec"
done
