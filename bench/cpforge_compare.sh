#!/bin/sh
# Times cpforge compiling the shipped 932 mapping against ICU's makeconv compiling the same
# table written as a .ucm file, against the floor program cpforge_floor.c (which reads the text
# and writes, syncs and renames a file the size of the two-byte map, parsing nothing), and
# against cp of a file of that size. Runs interleave; the result is the median wall time of each
# and the ratios of cpforge to each of the others.
#
# Usage: bench/cpforge_compare.sh <build-directory> [runs]   (default 200 runs)
# cpforge waits twice for the disk to sync and the floor once, and the time a sync takes
# drifts from second to second; 200 rounds (about 5 s) give steadier medians than 50 rounds,
# which let the makeconv ratio wander by more than 15 % from run to run.
# Build cpforge in Release (./build.sh bench). The floor is compiled here with $CC (default cc)
# at -O2. Everything is written to a temporary directory (under $TMPDIR, else /tmp), removed at
# exit.
# Goal: cpforge at most 0.30 of makeconv's time and at most 1.25 times the floor.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "Usage: $0 <build-directory> [runs]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
runs=${2:-200}
bench=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$bench")
mapping=$source_dir/data/maps/932.txt
cpforge=$build/cpforge
mapinfo=$build/mapinfo

if ! command -v makeconv >/dev/null 2>&1; then
  echo "$0: makeconv not found; install it with: apt-get install icu-devtools" >&2
  exit 1
fi
for tool in python3 cp "${CC:-cc}"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool not found" >&2
    exit 1
  fi
done
for program in "$cpforge" "$mapinfo"; do
  if [ ! -x "$program" ]; then
    echo "$0: $program not found; build the project first" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/cpforge-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# The same table as a .ucm; the .cnv that makeconv writes is named after the file.
python3 "$bench/mapping_to_ucm.py" "$mapping" map932 > "$work/map932.ucm"
mkdir "$work/cnv"

# Both compilers must succeed once, and the outputs must have the expected shape.
"$cpforge" 932 "$mapping" "$work/unicode_map.932"
makeconv -d "$work/cnv" "$work/map932.ucm"
"$mapinfo" inspect "$work/unicode_map.932" | grep -q ' two-byte '
[ -s "$work/cnv/map932.cnv" ]
head -c "$(wc -c < "$work/unicode_map.932")" /dev/urandom > "$work/floor.in"
"${CC:-cc}" -O2 -o "$work/cpforge_floor" "$bench/cpforge_floor.c"
"$work/cpforge_floor" "$mapping" "$work/floor.map"
[ "$(wc -c < "$work/floor.map")" -eq "$(wc -c < "$work/unicode_map.932")" ]

echo "cpforge vs makeconv vs floor vs cp: $runs interleaved runs each, wall time in ms"
echo "  temp directory: $work ($(df -PT "$work" | awk 'NR == 2 { print $2 }') file system)"
python3 "$bench/time_commands.py" "$runs" \
  --cmd cpforge "$cpforge" 932 "$mapping" "$work/unicode_map.932" \
  --cmd makeconv makeconv -d "$work/cnv" "$work/map932.ucm" \
  --cmd floor "$work/cpforge_floor" "$mapping" "$work/floor.map" \
  --cmd cp cp "$work/floor.in" "$work/floor.out" > "$work/times"

awk '
  {
    median[$1] = $2
    printf "  %-9s median %8.3f  min %8.3f  max %8.3f  (processor time median %.3f)\n",
           $1, $2, $3, $4, $5
  }
  END {
    printf "cpforge/makeconv %.3f (goal <= 0.30)\n", median["cpforge"] / median["makeconv"]
    printf "cpforge/floor    %.3f (goal <= 1.25)\n", median["cpforge"] / median["floor"]
    printf "cpforge/cp       %.3f\n", median["cpforge"] / median["cp"]
  }' "$work/times"
