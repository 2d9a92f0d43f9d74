#!/usr/bin/env bash
# Proves a netlist that gwhost wrote as Yosys JSON equal to the Verilog it came from, with Yosys
# and berkeley-abc as the judges:
#
#   scripts/prove.sh [--keep DIR] DESIGN.v TOP RESULT.json
#
# Both sides are brought to the same bit-level form by Yosys and compared by berkeley-abc (`dsec`,
# or `cec` when neither side has a register); when berkeley-abc cannot decide, Yosys's own
# equivalence commands (`equiv_make`, `equiv_simple`, `equiv_induct`, `equiv_status -assert`) try.
#
#   reference  read_verilog; hierarchy -top TOP; proc; flatten; memory -nomap -nordff; setundef -zero -init;
#              opt_clean; rename -enumerate
#   result     read_json; hierarchy -auto-top; black boxes kept; proc; flatten; opt_clean;
#              rename -enumerate
#   both       black boxes cut into ports (read_verilog -lib of stubs; expose -evert);
#              memory -nordff (memory_map included); clk2fflogic on the latches; async2sync;
#              setundef -zero -init; techmap; setundef -zero; opt; dffunmap; opt_clean; write_blif
#
# Registers beside a memory stay registers (-nordff): merged into a read port, an address register
# of undefined power-up value becomes a data register whose power-up value is the word at that
# address, which the step below would then fix low on one side only.
# Undefined power-up values are fixed low because gwhost powers up every register, latch and RAM
# word without an `init` low; left undefined, Yosys's `opt` may take one as free and fold the
# register, on one side and not on the other. Instances of modules that neither file defines (black
# boxes) are cut alike on both sides: every such instance is removed, its outputs become inputs
# of the module and its inputs outputs, named `<instance>.<port>` (a `|` in an instance name of the
# result reads as `.`, the separator of Yosys's flatten). Port directions come from the cells'
# `port_directions` or a module declaration in either file; otherwise a port any of whose bits
# is driven by a constant or by something other than a black box is an input, and the rest are
# outputs.
#
# Exit status and the one line on standard output:
#   0  "prove: equal (...)"           proven equal
#   1  "prove: DIFFERENT (...)"       a judge found a difference, or the ports or the black-box
#                                     instances of the two sides differ
#   2  "prove: TOOL FAILURE (...)"    a tool failed, or neither judge could decide
# The tools' logs are kept in DIR with --keep (made when missing), else in a directory removed at
# the end.
set -uo pipefail

usage() {
  echo "usage: $0 [--keep DIR] DESIGN.v TOP RESULT.json" >&2
  exit 2
}

keep=""
while [ $# -gt 0 ]; do
  case $1 in
    --keep) [ $# -ge 2 ] || usage; keep=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 3 ] || usage
design=$1
top=$2
result=$3

verdict() {  # status, text
  case $1 in
    0) echo "prove: equal ($2)" ;;
    1) echo "prove: DIFFERENT ($2)" ;;
    *) echo "prove: TOOL FAILURE ($2)" ;;
  esac
  exit "$1"
}

for f in "$design" "$result"; do
  [ -r "$f" ] || verdict 2 "cannot read $f"
done
for t in yosys berkeley-abc python3; do
  command -v "$t" > /dev/null || verdict 2 "$t is not installed"
done
# The system's interpreter where there is one: a version manager's shim in front of it costs a
# tenth of a second a call.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
design=$(cd "$(dirname "$design")" && pwd)/$(basename "$design")
result=$(cd "$(dirname "$result")" && pwd)/$(basename "$result")

if [ -n "$keep" ]; then
  mkdir -p "$keep" || verdict 2 "cannot make $keep"
  work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d) || verdict 2 "cannot make a scratch directory"
  trap 'rm -rf "$work"' EXIT
fi
cd "$work" || verdict 2 "cannot enter $work"

# The first error line of a Yosys log, for the verdict.
yosys_error() { grep -m1 -E '^ERROR' "$1" || tail -n 1 "$1"; }

# Yosys names in scripts: a backslash-escaped identifier ends at white space.
yosys_quote() { printf '%s' "$1" | sed 's/[";]/\\&/g'; }

# 1. Both sides flat, with their processes and hierarchy gone; the top modules named gold and gate.
# Yosys's own names (`$auto$<pass>...$<n>`) are replaced by numbered ones of each side: a Yosys that
# reads JSON counts its new names from the start again, and a name it makes could meet one that an
# earlier run made and wrote.
# The result keeps its instances of modules that are not Yosys's own cells (black boxes) through
# opt_clean, also where it no longer reads their outputs (its rounds may have found them unused):
# their inputs are compared. The reference drops, as Yosys does, a box none of whose outputs the
# design reads; a result made from Yosys JSON written after opt_clean never had it.
keep_boxes='setattr -set keep 1 c:* t:$* %d'
if ! yosys -q -l gold_read.log -p "read_verilog \"$(yosys_quote "$design")\"; hierarchy -top $top; proc; flatten;
       memory -nomap -nordff; setundef -zero -init; opt_clean; rename -enumerate -pattern \$gold%; rename -top gold;
       write_json gold_flat.json" > /dev/null 2>&1; then
  verdict 2 "yosys on the reference: $(yosys_error gold_read.log)"
fi
if ! yosys -q -l gate_read.log -p "read_json \"$(yosys_quote "$result")\"; hierarchy -auto-top; $keep_boxes; proc; flatten; opt_clean;
       rename -enumerate -pattern \$gate%; rename -top gate; write_json gate_flat.json" > /dev/null 2>&1; then
  verdict 2 "yosys on the result: $(yosys_error gate_read.log)"
fi

# 2. Ports compared, black boxes found and their stubs written (gold_cut.json, gate_cut.json,
# blackboxes.v and the selection of their cells in blackbox_cells.txt).
"$python" - gold_flat.json gate_flat.json > cut.txt 2> cut.log <<'EOF'
import json, sys

def load(path, top):
    with open(path) as f:
        design = json.load(f)
    return design, design["modules"][top]

gold_design, gold = load(sys.argv[1], "gold")
gate_design, gate = load(sys.argv[2], "gate")

def ports(module):
    return {name: (p["direction"], len(p["bits"])) for name, p in module["ports"].items()}

def differ(text):
    print("DIFFERENT " + text)
    sys.exit(1)

def fail(text):
    print("FAILURE " + text)
    sys.exit(2)

gp, rp = ports(gold), ports(gate)
if gp != rp:
    only_gold = sorted(set(gp) - set(rp))
    only_gate = sorted(set(rp) - set(gp))
    changed = sorted(n for n in set(gp) & set(rp) if gp[n] != rp[n])
    parts = []
    if only_gold: parts.append("only in the reference: " + ", ".join(only_gold))
    if only_gate: parts.append("only in the result: " + ", ".join(only_gate))
    for n in changed:
        parts.append("%s is %s %d in the reference, %s %d in the result" % ((n,) + gp[n] + rp[n]))
    differ("ports differ: " + "; ".join(parts))

# Black boxes: cells that are not Yosys's own cells, of modules that the file does not define or
# declares as black boxes (flatten has taken in every other instance).
def boxes(design, module, rename):
    cells = {}
    for name, c in module["cells"].items():
        t = c["type"]
        if t.startswith("$"):
            continue
        m = design["modules"].get(t)
        if m is not None and not m.get("attributes", {}).get("blackbox"):
            fail("instance %s of module %s is still there after flatten" % (name, t))
        cells[name.replace("|", ".") if rename else name] = c
    return cells

gold_boxes = boxes(gold_design, gold, False)
gate_boxes = boxes(gate_design, gate, True)
if set(gold_boxes) != set(gate_boxes):
    parts = []
    if set(gold_boxes) - set(gate_boxes):
        parts.append("only in the reference: " + ", ".join(sorted(set(gold_boxes) - set(gate_boxes))))
    if set(gate_boxes) - set(gold_boxes):
        parts.append("only in the result: " + ", ".join(sorted(set(gate_boxes) - set(gold_boxes))))
    differ("black-box instances differ: " + "; ".join(parts))
for name in sorted(gold_boxes):
    if gold_boxes[name]["type"] != gate_boxes[name]["type"]:
        differ("black box %s is %s in the reference, %s in the result" % (name, gold_boxes[name]["type"], gate_boxes[name]["type"]))

types = sorted({c["type"] for c in gold_boxes.values()})

# Port directions and widths of every black-box type.
direction = {t: {} for t in types}
width = {t: {} for t in types}
def note(t, port, d, source):
    known = direction[t].get(port)
    if known is not None and known != d:
        fail("port %s of black box %s is %s by %s and %s elsewhere" % (port, t, d, source, known))
    direction[t][port] = d

for design in (gold_design, gate_design):
    for t in types:
        m = design["modules"].get(t)
        if m is not None:
            for port, p in m["ports"].items():
                note(t, port, p["direction"], "its declaration")
                width[t][port] = max(width[t].get(port, 0), len(p["bits"]))
for cells in (gold_boxes, gate_boxes):
    for c in cells.values():
        for port, d in c.get("port_directions", {}).items():
            note(c["type"], port, d, "port_directions")
        for port, bits in c["connections"].items():
            width[c["type"]][port] = max(width[c["type"]].get(port, 0), len(bits))

# Inferred from the reference where nothing declared a direction: a port with a bit that a
# constant, an input of the module or any other cell drives is an input.
driven = set()
for p in gold["ports"].values():
    if p["direction"] in ("input", "inout"):
        driven.update(b for b in p["bits"] if isinstance(b, int))
for name, c in gold["cells"].items():
    if name in gold_boxes:
        continue
    for port, d in c.get("port_directions", {}).items():
        if d in ("output", "inout"):
            driven.update(b for b in c["connections"][port] if isinstance(b, int))
for c in gold_boxes.values():
    for port, bits in c["connections"].items():
        if port in direction[c["type"]]:
            continue
        if any(not isinstance(b, int) or b in driven for b in bits):
            direction[c["type"]][port] = "input"
for c in gold_boxes.values():
    for port in c["connections"]:
        direction[c["type"]].setdefault(port, "output")
for t in types:
    for port, d in direction[t].items():
        if d not in ("input", "output"):
            fail("port %s of black box %s is %s; only inputs and outputs can be cut" % (port, t, d))

# The cut copies: black-box declarations left out (the stubs replace them), the result's
# black-box cells renamed as the reference names them.
def cut_copy(design, top, path, rename):
    for t in types:
        design["modules"].pop(t, None)
    m = design["modules"][top]
    if rename:
        m["cells"] = {(n.replace("|", ".") if n.replace("|", ".") in gold_boxes else n): c for n, c in m["cells"].items()}
    with open(path, "w") as f:
        json.dump(design, f)

cut_copy(gold_design, "gold", "gold_cut.json", False)
cut_copy(gate_design, "gate", "gate_cut.json", True)

with open("blackboxes.v", "w") as f:
    for t in types:
        decls = ["%s [%d:0] %s" % (direction[t][p], width[t].get(p, 1) - 1, p) for p in sorted(direction[t])]
        f.write("(* blackbox *)\nmodule \\%s (%s);\nendmodule\n" % (t, ", ".join(decls).replace(" [0:0]", "")))
with open("blackbox_cells.txt", "w") as f:
    f.write(" ".join("t:" + t.replace("\\", "\\\\") for t in types))
print("OK %d black-box instance%s of %s" % (len(gold_boxes), "" if len(gold_boxes) == 1 else "s", ", ".join(types)))
EOF
cut_status=$?
cut_line=$(tail -n 1 cut.txt 2> /dev/null)
case $cut_status in
  0) ;;
  1) verdict 1 "${cut_line#DIFFERENT }" ;;
  *) [ -n "$cut_line" ] || cut_line="python3: $(tail -n 1 cut.log)"
     verdict 2 "${cut_line#FAILURE }" ;;
esac
cut=""
cells=$(cat blackbox_cells.txt)
[ -n "$cells" ] && cut="read_verilog -lib blackboxes.v; expose -evert $cells; delete A:blackbox;"

# 3. The common form of both sides, as RTLIL (for Yosys's equivalence commands) and as BLIF.
# Latches are modelled by clk2fflogic, the other asynchronous controls by async2sync: Yosys 0.23's
# async2sync gives a latch whose data input is a constant a register that never loads (it holds its
# power-up value for ever), so such a latch would compare wrongly.
latches='t:$dlatch t:$adlatch t:$dlatchsr t:$sr t:$_DLATCH_* t:$_DLATCHSR_* t:$_SR_*'
for side in gold gate; do
  if ! yosys -q -l ${side}_map.log -p "read_json ${side}_cut.json; $cut memory -nordff; clk2fflogic $latches; async2sync;
         setundef -zero -init; opt_clean;
         write_rtlil $side.il; techmap -map +/simcells.v t:\$_MUX4_ t:\$_MUX8_ t:\$_MUX16_; techmap; setundef -zero;
         opt; dffunmap; opt_clean; write_blif $side.blif" > /dev/null 2>&1; then
    [ $side = gold ] && which="the reference" || which="the result"
    verdict 2 "yosys mapping $which: $(yosys_error ${side}_map.log)"
  fi
done
boxes=""
[ -n "$cells" ] && boxes=", ${cut_line#OK } cut"

# 4. berkeley-abc: dsec when either side has a register, cec otherwise. dsec takes two networks
# with registers only: a side whose registers all went (the other side's may be stuck or unread)
# gets one that holds 0 and drives nothing.
check=cec
if grep -q '^\.latch' gold.blif gate.blif; then
  check=dsec
  for side in gold gate; do
    grep -q '^\.latch' $side.blif || sed -i '/^\.end/i .latch gw_prove_d gw_prove_q 0\n.names gw_prove_d' $side.blif
  done
fi
berkeley-abc -c "$check gold.blif gate.blif" > abc.log 2>&1
abc_status=$?
if grep -q 'Networks are equivalent' abc.log; then
  verdict 0 "berkeley-abc $check$boxes"
elif grep -q 'NOT EQUIVALENT' abc.log; then
  verdict 1 "berkeley-abc $check: $(grep -m1 'NOT EQUIVALENT' abc.log | sed 's/  */ /g')"
fi
abc_said=$(grep -v '^ABC command line' abc.log | grep -m1 . | sed 's/  */ /g')
[ $abc_status -eq 0 ] || abc_said="exit $abc_status: $abc_said"

# 5. Yosys's equivalence commands, where berkeley-abc could not decide.
if yosys -q -l equiv.log -p "read_rtlil gold.il; read_rtlil gate.il; equiv_make gold gate equiv; hierarchy -top equiv;
       equiv_simple -seq 5; equiv_induct -seq 5; equiv_status -assert" > /dev/null 2>&1; then
  verdict 0 "yosys equiv_induct$boxes; berkeley-abc $check undecided: $abc_said"
fi
verdict 2 "undecided: berkeley-abc $check: $abc_said; yosys: $(grep -m1 -E 'ERROR|unproven' equiv.log)"
