#!/usr/bin/env bash
# Checks the one line between the library and the stand-in host (see docs/architecture.md):
# - the library (synth/opt) includes only its own headers, the shared headers of h/, the standard
#   library and the host interfaces of host/db, host/bdd, host/map, host/synth and host/services;
#   never the file formats (host/io), the simulator (host/sim) or the host program;
# - the host never includes library code.
# Prints every include that crosses the line and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A where
for f in h/*.h synth/opt/*.h host/*/*.h tools/gwhost/*.h; do
  [ -e "$f" ] || continue
  where[$(basename "$f")]=$(dirname "$f")
done

bad=0
check() {  # file, allowed-folder regex
  local file=$1 allowed=$2 inc dir
  while IFS= read -r inc; do
    dir=${where[$inc]-}
    [ -n "$dir" ] || continue            # a standard or system header
    if ! [[ $dir =~ $allowed ]]; then
      echo "$file includes $inc ($dir)"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
}

for f in synth/opt/*.cpp synth/opt/*.h; do
  check "$f" '^(h|synth/opt|host/(db|bdd|map|synth|services))$'
done
for f in host/*/*.cpp host/*/*.h h/*.h; do
  check "$f" '^(h|host/[a-z]+)$'
done

if [ $bad -ne 0 ]; then
  echo "check_includes: includes that cross the line between the library and the host (see docs/architecture.md)"
  exit 1
fi
echo "check_includes: the library includes only the host interfaces"
