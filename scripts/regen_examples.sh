#!/usr/bin/env bash
# Regenerates the Yosys JSON netlists of the example designs: examples/NAME.v -> examples/NAME.json.
# The word-level cells are kept (no techmap, no opt): what gatewright imports is what Yosys
# elaborates. With arguments, only the named designs are regenerated.
set -euo pipefail
cd "$(dirname "$0")/../examples"
command -v yosys > /dev/null || { echo "regen_examples.sh: yosys is not installed" >&2; exit 1; }
if [ "$#" -gt 0 ]; then designs=("$@"); else designs=(*.v); fi
for v in "${designs[@]}"; do
  name=$(basename "$v" .v)
  yosys -q -p "read_verilog $name.v; hierarchy -top $name; proc; flatten; opt_clean; write_json $name.json"
  echo "examples/$name.json"
done
