# Shared by the bench/*_epfl.sh scripts (sourced, not run): the host program, the EPFL folder, a
# scratch folder removed at exit, and berkeley-abc's verdict on two netlists.
#
#   . "$(dirname "$0")/epfl_common.sh" "$@"
# sets ROOT (the repository), GWHOST (the first argument, else build-rel/gwhost when it exists,
# else build/gwhost; made absolute), EPFL (default ../shared/benchmarks/epfl beside the repository)
# and TMP.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
GWHOST=${1:-}
[ -n "$GWHOST" ] && GWHOST=$(cd "$(dirname "$GWHOST")" && pwd)/$(basename "$GWHOST")
if [ -z "$GWHOST" ]; then
  if [ -x "$ROOT/build-rel/gwhost" ]; then GWHOST=$ROOT/build-rel/gwhost; else GWHOST=$ROOT/build/gwhost; fi
fi
EPFL=$(cd "${EPFL:-$ROOT/../shared/benchmarks/epfl}" 2>/dev/null && pwd || echo /work/shared/benchmarks/epfl)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# berkeley-abc's cec of two netlists within the given seconds: prints ok, FAIL or t/o.
bench_cec() {  # first, second, seconds
  local verdict
  verdict=$(timeout "$3" berkeley-abc -c "cec $1 $2" 2>&1 || true)
  if grep -q 'Networks are equivalent' <<< "$verdict"; then echo ok
  elif grep -qi 'not equivalent' <<< "$verdict"; then echo FAIL
  else echo t/o; fi
}
