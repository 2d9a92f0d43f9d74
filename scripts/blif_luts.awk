# LUT count and depth of a BLIF file, printed as "luts depth": every .names with at least one input
# that is not a plain wire (one input, the cover "1 1") is a LUT, so inverters count and constant
# drivers and wires do not; depth is the longest chain of LUTs from the inputs and latch outputs to
# the outputs and latch inputs (a .subckt instance's nets count as a latch's). The scripts count
# every side with it, so the numbers compare.
#
#   awk -f scripts/blif_luts.awk FILE.blif
function flush(    out, nin, wire, i) {
  if (nsig == 0) return
  out = sig[nsig]
  nin = nsig - 1
  wire = (nin == 1 && ncover == 1 && cover1 == "1 1")
  if (nin >= 1 && !wire) { luts++; kind[out] = "lut" } else if (wire) { kind[out] = "wire" } else { kind[out] = "const" }
  fanin[out] = ""
  for (i = 1; i <= nin; i++) fanin[out] = fanin[out] " " sig[i]
  nsig = 0
}
function level(s,    d, m, n, i, parts) {
  if (s in memo) return memo[s]
  if (!(s in kind) || kind[s] == "const") { memo[s] = 0; return 0 }
  memo[s] = 0  # a combinational loop is followed once
  m = 0
  n = split(fanin[s], parts, " ")
  for (i = 1; i <= n; i++) { d = level(parts[i]); if (d > m) m = d }
  memo[s] = m + (kind[s] == "lut" ? 1 : 0)
  return memo[s]
}
{
  # Continuation lines end in a backslash.
  line = $0
  while (line ~ /\\$/) {
    sub(/\\$/, "", line)
    if ((getline more) <= 0) break
    line = line " " more
  }
  $0 = line
}
$1 == ".names" { flush(); nsig = 0; ncover = 0; for (i = 2; i <= NF; i++) sig[++nsig] = $i; next }
$1 ~ /^\./ {
  flush()
  if ($1 == ".latch") latch_in[$2] = 1
  # The nets of a cell instance (a flip-flop cell another tool writes, a black box) end and start
  # chains as a latch does: its outputs are driven by nothing here, so they start at 0.
  if ($1 == ".subckt") for (i = 3; i <= NF; i++) { n = index($i, "="); if (n) latch_in[substr($i, n + 1)] = 1 }
  if ($1 == ".outputs") for (i = 2; i <= NF; i++) po[$i] = 1
  next
}
NF > 0 && $1 !~ /^#/ && nsig > 0 { ncover++; if (ncover == 1) cover1 = $1 " " $2 }
END {
  flush()
  depth = 0
  for (s in po) { d = level(s); if (d > depth) depth = d }
  for (s in latch_in) { d = level(s); if (d > depth) depth = d }
  printf "%d %d\n", luts, depth
}
