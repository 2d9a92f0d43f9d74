#!/usr/bin/env bash
# Quality of results of the rounds: per design, LUTs and depth after the host program's LUT mapper
# with the standard rounds (gwhost --standard --map) and without them (gwhost --convert --map),
# beside the reference mapper of the Debian package berkeley-abc ("strash; if -K 6 -a") on the same
# input, and a proof that the round's mapped output is equivalent to the input ("cec" for
# combinational designs, "dsec" for registered ones). Two more reference columns run the same tool
# with stronger scripts on the same input: "strash; dch; if -K 6 -a" (choices before mapping) and
# "strash; dc2; if -K 6; mfs2" (rewriting before, don't-care resynthesis after).
#
# A second table compares with Yosys (when it is installed) on the Verilog examples
# (examples/*.v beside their examples/*.json): "synth -lut 6" alone from the Verilog, and with the
# standard rounds in front (gwhost --standard on the example's Yosys JSON, written as Yosys JSON
# and read back: "read_json; synth -lut 6"); both sides are written as BLIF and counted alike. The
# row's proof compares the with-rounds result with the Verilog (read, "proc", undefined initial
# values fixed low as the rounds power registers up, "async2sync; dffunmap" on both sides so that
# every register is a plain BLIF latch).
#
#   scripts/qor.sh [--quick] [build directory]        (default: build)
#
# Designs: examples/*.json and examples/*.gwn (written as BLIF by gwhost --convert for the reference
# tool and the proofs), and the EPFL circuits in ../shared/benchmarks/epfl/*.blif beside the
# repository (or the folder $EPFL), skipped with a note when absent. --quick leaves out the largest
# circuits. Rows run in parallel ($JOBS, default the number of processors, at most 8).
#
# A column pair "json" maps gwhost's Yosys JSON output (after --convert, and after the standard
# round) with Yosys's "techmap; abc -lut K" and no opt_dff: the JSON writer keeps clock enables and
# synchronous controls in $dffe/$sdff/$sdffce cells, where the BLIF writer folds them into .names, so
# these counts show the enables the round found. Left "-" without Yosys, "t/o" past $JSON_SECONDS
# (default 120) seconds.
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
  # LUTs of gwhost's Yosys JSON (clock enables and synchronous controls kept in $dffe, $sdff and
  # $sdffce cells, where the BLIF writer folds them into logic) mapped by Yosys without opt_dff:
  # "techmap; abc -lut K". Prints "-" when a step fails or Yosys is missing.
  json_luts() {  # tag, gwhost options
    local tag=$1
    shift
    local rc=0
    if ! command -v yosys > /dev/null || ! run_gw "$@" -o "$tmp/$tag.json"; then
      echo -
      return
    fi
    # Wide multipliers mapped gate by gate can take Yosys's mapping minutes: bounded like the proofs.
    timeout "${JSON_SECONDS:-120}" yosys -q -p \
      "read_json $tmp/$tag.json; techmap; abc -lut $k; write_blif $tmp/$tag.json.blif" > "$tmp/yosys_$tag.log" 2>&1 ||
      rc=$?
    if [ "$rc" = 124 ]; then echo t/o
    elif [ "$rc" != 0 ]; then echo -
    else count "$tmp/$tag.json.blif" | cut -d' ' -f1; fi
  }
  j_conv=$(json_luts json_conv --convert "$f")
  j_round=$(json_luts json_round --standard "$f")
  in=$f
  case "$f" in
    *.blif) ;;
    *)
      if ! run_gw --convert "$f" -o "$tmp/in.blif"; then
        note=$(grep -m1 'gwhost:' "$tmp/gw.log" | sed 's/.*: //')
        printf '%s\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t%s\t%s\tno BLIF form (%s)\n' "$name" "$j_conv" "$j_round" "$note"
        exit 0
      fi
      in=$tmp/in.blif ;;
  esac
  if ! run_gw --standard --map "$f" -o "$tmp/round.blif"; then
    printf '%s\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t%s\t%s\tround failed: %s\n' "$name" "$j_conv" "$j_round" \
      "$(grep -m1 . "$tmp/gw.log" | cut -c1-60)"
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
  "$ref" -c "read $in; strash; dch; if -K $k -a; write_blif $tmp/dch.blif" > "$tmp/dch.log" 2>&1 || true
  "$ref" -c "read $in; strash; dc2; if -K $k; mfs2; write_blif $tmp/mfs.blif" > "$tmp/mfs.log" 2>&1 || true
  read -r r_luts r_depth <<< "$(count "$round")"
  read -r c_luts c_depth <<< "$(count "$conv")"
  ref_count() { if [ -s "$1" ]; then count "$1"; else echo "- -"; fi; }
  read -r a_luts a_depth <<< "$(ref_count "$tmp/ref.blif")"
  read -r h_luts h_depth <<< "$(ref_count "$tmp/dch.blif")"
  read -r m_luts m_depth <<< "$(ref_count "$tmp/mfs.blif")"
  if grep -q '^\.latch' "$in"; then proof=dsec; else proof=cec; fi
  verdict=$(timeout "${PROOF_SECONDS:-120}" "$ref" -c "$proof $in $round" 2>&1 || true)
  if grep -q 'Networks are equivalent' <<< "$verdict"; then verdict="$proof ok"
  elif grep -qi 'not equivalent\|are different\|NOT EQUIVALENT' <<< "$verdict"; then verdict="$proof FAIL"
  elif grep -qi 'undecided\|timeout\|time out' <<< "$verdict" || [ -z "$verdict" ]; then verdict="$proof t/o"
  else verdict="$proof ?"; fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$r_luts" "$r_depth" "$ops" \
    "$c_luts" "$c_depth" "$a_luts" "$a_depth" "$h_luts" "$h_depth" "$m_luts" "$m_depth" "$j_conv" "$j_round" "$verdict"
  exit 0
fi

# One row of the DSP table: a Yosys JSON example with multipliers, a scratch folder; prints the
# row's fields separated by tabs. The standard rounds on family DSP_FAMILY (default 48) once as
# they are (the DSP flow makes MAC cells), on an older DSP family, and once with project option
# 400 off on every operator (no DSP blocks). The operators get instance names first (the JSON importer gives none), since
# option 400 is set per instance. With the flow, LUTs and depth are those of the LUTs around the
# cells (gwhost --map stops at them; carry-chain logic cells count as LUTs, and the depth ends at
# every cell); without it, the written BLIF (operators written as gates) is mapped whole. equiv: the flow's result against the input on the host's simulator.
if [ "${1:-}" = "--dsp-row" ]; then
  f=$2 tmp=$3 gw=$4
  name=$(basename "$f")
  fam=${DSP_FAMILY:-48}
  mkdir -p "$tmp"
  summary() { sed -n "s/^  $1 \([0-9]*\).*/\1/p" "$tmp/gw.log"; }
  if ! "$gw" --convert "$f" -o "$tmp/in.gwn" > "$tmp/gw.log" 2>&1; then
    printf '%s\t-\t-\t-\t-\t-\t-\t-\tno netlist\n' "$name"; exit 0
  fi
  sed -E 's/^(op )([0-9]+) ("[^"]*") /\1\2 \3 inst="top|gw_op\2" /' "$tmp/in.gwn" > "$tmp/named.gwn"
  off=()
  for n in $(sed -n 's/^op [0-9]* "[^"]*" inst="\(top|gw_op[0-9]*\)".*/\1/p' "$tmp/named.gwn"); do off+=(-P "400@$n=off"); done
  if ! "$gw" --family "$fam" --standard --map "$tmp/named.gwn" -o "$tmp/flow.gwn" > "$tmp/gw.log" 2>&1; then
    printf '%s\t-\t-\t-\t-\t-\t-\t-\tround failed\n' "$name"; exit 0
  fi
  # Logic cells of a carry chain (cell kind 0) count as the LUTs they are; MAC cells are kind 192,
  # 379 or 431.
  lcells=$(grep -c '^wys [0-9]* cell=0 ' "$tmp/flow.gwn" || true)
  f_luts=$(( $(summary LUTs) + lcells )); f_depth=$(summary depth)
  macs=$(grep -c '^wys [0-9]* cell=\(192\|379\|431\) ' "$tmp/flow.gwn" || true)
  ops=$(grep -c '^op ' "$tmp/flow.gwn" || true)
  "$gw" --family "$fam" --standard "$tmp/named.gwn" -o "$tmp/flow_only.gwn" > /dev/null 2>&1 || true
  verdict=$("$gw" equiv "$tmp/named.gwn" "$tmp/flow_only.gwn" 2>&1 | grep -o '^equal\|^different\|differ' | head -1)
  verdict=${verdict:-?}
  # An older DSP family (OLD_DSP_FAMILY, default 42): the DSP inference makes library components
  # (the summary's component count), whose LUTs are left out like the cells'.
  old=${OLD_DSP_FAMILY:-42}
  c_comps=- c_luts=- c_depth=- c_ops=-
  if "$gw" --family "$old" --standard --map "$tmp/named.gwn" -o "$tmp/old.gwn" > "$tmp/gw.log" 2>&1; then
    c_comps=$(sed -n 's/^  component  *[0-9]*  *\([0-9]*\)$/\1/p' "$tmp/gw.log"); c_comps=${c_comps:-0}
    c_luts=$(summary LUTs); c_depth=$(summary depth)
    c_ops=$(grep -c '^op ' "$tmp/old.gwn" || true)
  fi
  o_luts=- o_depth=-
  if "$gw" --family "$fam" --standard "${off[@]}" "$tmp/named.gwn" -o "$tmp/off.blif" > "$tmp/gw.log" 2>&1 &&
    "$gw" --convert --map "$tmp/off.blif" -o "$tmp/off_mapped.blif" > "$tmp/gw.log" 2>&1; then
    o_luts=$(summary LUTs); o_depth=$(summary depth)
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$macs" "$f_luts" "$f_depth" "$ops" \
    "$c_comps" "$c_luts" "$c_depth" "$c_ops" "$o_luts" "$o_depth" "$verdict"
  exit 0
fi

# One row of the Yosys table: the Verilog example, its Yosys JSON, a scratch folder; prints the
# row's fields separated by tabs.
if [ "${1:-}" = "--yosys-row" ]; then
  v=$2 json=$3 tmp=$4 gw=$5 ref=$6 k=$7
  top=$(basename "$v" .v)
  mkdir -p "$tmp"
  count() { awk -f "$(dirname "$0")/blif_luts.awk" "$1"; }
  ys() { yosys -q -p "$1" > "$tmp/yosys.log" 2>&1; }
  synth="synth -lut $k -top $top"
  # The proof's form: registers as plain latches, the same on both sides.
  plain="async2sync; dffunmap"
  if ! ys "read_verilog $v; $synth; write_blif $tmp/alone.blif"; then
    printf '%s\t-\t-\t-\t-\tyosys failed on the Verilog\n' "$top"; exit 0
  fi
  if ! "$gw" --standard "$json" -o "$tmp/round.json" > "$tmp/gw.log" 2>&1; then
    printf '%s\t-\t-\t-\t-\tround failed: %s\n' "$top" "$(grep -m1 . "$tmp/gw.log" | cut -c1-60)"; exit 0
  fi
  if ! ys "read_json $tmp/round.json; $synth; write_blif $tmp/with.blif; $plain; write_blif $tmp/with_plain.blif"; then
    printf '%s\t-\t-\t-\t-\tyosys failed on the round'"'"'s JSON\n' "$top"; exit 0
  fi
  ys "read_verilog $v; hierarchy -top $top; proc; setundef -zero -init; $synth; $plain; write_blif $tmp/ref.blif" || true
  read -r y_luts y_depth <<< "$(count "$tmp/alone.blif")"
  read -r w_luts w_depth <<< "$(count "$tmp/with.blif")"
  if grep -q '^\.latch' "$tmp/ref.blif" "$tmp/with_plain.blif" 2> /dev/null; then proof=dsec; else proof=cec; fi
  verdict=$(cd "$tmp" && timeout "${PROOF_SECONDS:-120}" "$ref" -c "$proof ref.blif with_plain.blif" 2>&1 || true)
  if grep -q 'Networks are equivalent' <<< "$verdict"; then verdict="$proof ok"
  elif grep -qi 'not equivalent\|are different\|NOT EQUIVALENT' <<< "$verdict"; then verdict="$proof FAIL"
  elif grep -qi 'undecided\|timeout\|time out' <<< "$verdict" || [ -z "$verdict" ]; then verdict="$proof t/o"
  else verdict="$proof ?"; fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$top" "$y_luts" "$y_depth" "$w_luts" "$w_depth" "$verdict"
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

# The Verilog examples with a Yosys JSON beside them, for the Yosys table.
VERILOG=()
if command -v yosys > /dev/null; then
  for v in "$ROOT"/examples/*.v; do [ -e "${v%.v}.json" ] && VERILOG+=("$v"); done
else
  echo "note: no yosys; the Yosys table is left out" >&2
fi

# The Yosys JSON examples with multipliers, for the DSP table.
DSP=()
for f in "$ROOT"/examples/*.json; do grep -q '"\$mul"' "$f" 2> /dev/null && DSP+=("$f"); done

# Every row of the tables, in parallel: "--row FILE FOLDER", "--yosys-row FILE JSON FOLDER" or
# "--dsp-row FILE FOLDER".
{
  i=0
  for f in "${DESIGNS[@]}"; do
    printf '%s\0%s\0%s\0%s\0' --row "$f" "$TMP/row$i" "$TMP/row$i"
    i=$((i + 1))
  done
  i=0
  for v in "${VERILOG[@]}"; do
    printf '%s\0%s\0%s\0%s\0' --yosys-row "$v" "${v%.v}.json" "$TMP/yrow$i"
    i=$((i + 1))
  done
  i=0
  for f in "${DSP[@]}"; do
    printf '%s\0%s\0%s\0%s\0' --dsp-row "$f" "$TMP/drow$i" "$TMP/drow$i"
    i=$((i + 1))
  done
} | xargs -0 -n 4 -P "$JOBS" sh -c '
  mode=$4 out=$7
  if [ "$mode" = --row ]; then exec "$0" --row "$5" "$6" "$1" "$2" "$3" > "$out.row"; fi
  if [ "$mode" = --dsp-row ]; then exec "$0" --dsp-row "$5" "$6" "$1" > "$out.row"; fi
  exec "$0" --yosys-row "$5" "$6" "$out" "$1" "$2" "$3" > "$out.row"' \
  "$ROOT/scripts/qor.sh" "$GW" "$REF" "$K" 2> /dev/null || true

printf '%-22s %15s %5s %15s %15s %15s %15s %15s  %s\n' "" "round + map" "" "map only" "ref if -K $K" \
  "ref dch; if" "ref dc2;if;mfs2" "json: yosys abc" ""
printf '%-22s %8s %6s %5s %8s %6s %8s %6s %8s %6s %8s %6s %7s %7s  %s\n' design luts depth ops luts depth luts depth \
  luts depth luts depth conv round proof
i=0
for f in "${DESIGNS[@]}"; do
  row=$TMP/row$i.row
  i=$((i + 1))
  if [ ! -s "$row" ]; then
    printf '%-22s %s\n' "$(basename "$f")" "(the row did not finish)"
    continue
  fi
  IFS=$'\t' read -r name r_l r_d ops c_l c_d a_l a_d h_l h_d m_l m_d j_c j_r proof < "$row"
  printf '%-22s %8s %6s %5s %8s %6s %8s %6s %8s %6s %8s %6s %7s %7s  %s\n' "$name" "$r_l" "$r_d" "$ops" "$c_l" "$c_d" \
    "$a_l" "$a_d" "$h_l" "$h_d" "$m_l" "$m_d" "$j_c" "$j_r" "$proof"
done
echo "luts, depth: counted in the written BLIF (LUTs: .names of one or more inputs other than wires);"
echo "ops: operators and cells the round leaves, whose written gates are mapped as well; proof: the"
echo "round's mapped output against the input by the reference tool (cec, or dsec with registers);"
echo "ref: the reference tool's scripts on the same input; json: LUTs of gwhost's Yosys JSON after"
echo "--convert and after the standard round, mapped by yosys \"techmap; abc -lut $K\" (no opt_dff), so"
echo "that clock enables and synchronous controls stay in the flip-flops."

# The DSP table: the examples with multipliers on a DSP family, with the DSP flow and without.
if [ ${#DSP[@]} -gt 0 ]; then
  echo
  printf '%-22s %26s %27s %15s  %s\n' "" "rounds, family ${DSP_FAMILY:-48}" "family ${OLD_DSP_FAMILY:-42}" \
    "option 400 off" ""
  printf '%-22s %5s %8s %6s %5s %6s %8s %6s %5s %8s %6s  %s\n' design macs luts depth ops comps luts depth ops \
    luts depth equiv
  i=0
  for f in "${DSP[@]}"; do
    row=$TMP/drow$i.row
    i=$((i + 1))
    if [ ! -s "$row" ]; then
      printf '%-22s %s\n' "$(basename "$f")" "(the row did not finish)"
      continue
    fi
    IFS=$'\t' read -r name macs f_l f_d ops c_c c_l c_d c_o o_l o_d verdict < "$row"
    printf '%-22s %5s %8s %6s %5s %6s %8s %6s %5s %8s %6s  %s\n' "$name" "$macs" "$f_l" "$f_d" "$ops" "$c_c" "$c_l" \
      "$c_d" "$c_o" "$o_l" "$o_d" "$verdict"
  done
  echo "macs: MAC cells the DSP flow made; comps: library components the older DSP inference made;"
  echo "luts, depth: the LUTs around the cells or components (gwhost --map stops"
  echo "at cells and operators; carry-chain cells count as LUTs; ops: operators left); option 400"
  echo "off: the same rounds with no operator allowed a DSP block, the written BLIF mapped whole;"
  echo "equiv: the flow's result against the input on the host's simulator (random streams from"
  echo "power-up, not a proof)."
fi

# The Yosys table: synth -lut K on each Verilog example, alone and with the rounds in front.
[ ${#VERILOG[@]} -gt 0 ] || exit 0
echo
printf '%-22s %15s %15s  %s\n' "" "yosys alone" "rounds + yosys" ""
printf '%-22s %8s %6s %8s %6s  %s\n' design luts depth luts depth proof
i=0
for v in "${VERILOG[@]}"; do
  row=$TMP/yrow$i.row
  i=$((i + 1))
  if [ ! -s "$row" ]; then
    printf '%-22s %s\n' "$(basename "$v" .v)" "(the row did not finish)"
    continue
  fi
  IFS=$'\t' read -r name y_l y_d w_l w_d proof < "$row"
  printf '%-22s %8s %6s %8s %6s  %s\n' "$name" "$y_l" "$y_d" "$w_l" "$w_d" "$proof"
done
echo "yosys alone: synth -lut $K from the Verilog; rounds + yosys: gwhost --standard on the example's"
echo "Yosys JSON, written as Yosys JSON and read back into synth -lut $K; luts, depth counted alike in"
echo "the BLIF Yosys writes; proof: the with-rounds result against the Verilog (cec, or dsec)."
