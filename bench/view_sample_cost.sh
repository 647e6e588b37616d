#!/bin/sh
# Cost of a sample of the Gmsh views (and the other files a sample writes)
# in a run as users run it: the same case with a short output period and
# with none within the run, its processor time summed over DG.log's 7th
# column; the sample's cost is the difference over the number of samples,
# the share is the difference over the run with samples.
#
#   bench/view_sample_cost.sh DG [DG_OTHER] [WORK_DIR]
#
# CASE: "vortex" (default: the isentropic vortex example's mesh, problem 17
# at order 2, to t = 0.5, a sample every 0.01, about every step) or "mesh
# FILE OPTIONS" given by MESH and OPTS (the output period is put last as
# -outputdt PERIOD, PERIOD default 0.01; the run without samples takes
# -outputdt 1000). With two programs their runs alternate, REPEAT times
# (default 5), pinned to CORE (default 0); printed per program the lowest
# and highest of each figure.
set -eu

dg=${1:?usage: $0 DG [DG_OTHER] [WORK_DIR]}
other=${2:-}
work=${3:-/tmp/dg_view_sample_cost}
repeat=${REPEAT:-5}
core=${CORE:-0}
period=${PERIOD:-0.01}
here=$(cd "$(dirname "$0")/.." && pwd)
mesh=${MESH:-$here/examples/isentropic-vortex/vortex.msh}
opts=${OPTS:--problem 17 -order 2 -tend 0.5}
mkdir -p "$work"
abs() { case "$1" in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
dg=$(abs "$dg")
[ -n "$other" ] && other=$(abs "$other")
mesh=$(abs "$mesh")

# Runs PROGRAM with output period P in DIR; prints "seconds samples".
run() {
  rm -rf "$3"
  mkdir -p "$3"
  cp "$mesh" "$3/"
  # shellcheck disable=SC2086
  (cd "$3" && taskset -c "$core" "$1" "$(basename "$mesh")" $opts -outputdt "$2" >out.txt 2>&1) ||
    { echo "$0: dg failed in $3" >&2; tail -n 3 "$3/out.txt" >&2; return 1; }
  s=$(ls "$3" | grep -c '\.pos$' || true)
  awk -v s="$s" '{ t += $7 } END { printf "%.6g %d\n", t, s }' "$3/DG.log"
  rm -f "$3"/*.pos
}

progs="new"
[ -n "$other" ] && progs="new other"
: >"$work/figures"
r=0
while [ $r -lt "$repeat" ]; do
  for w in $progs; do
    prog=$dg
    [ $w = other ] && prog=$other
    a=$(run "$prog" "$period" "$work/$w-out")
    b=$(run "$prog" 1000 "$work/$w-none")
    echo "$w $a $b" >>"$work/figures"
  done
  r=$((r + 1))
done
printf "%-6s %-17s %-17s %-8s %-19s %s\n" prog "with samples (s)" "without (s)" files "per file (ms)" "share"
for w in $progs; do
  awk -v w="$w" '$1 == w {
      per = 1000 * ($2 - $4) / $3; share = ($2 - $4) / $2
      if (n == 0 || $2 < a0) a0 = $2; if (n == 0 || $2 > a1) a1 = $2
      if (n == 0 || $4 < b0) b0 = $4; if (n == 0 || $4 > b1) b1 = $4
      if (n == 0 || per < p0) p0 = per; if (n == 0 || per > p1) p1 = per
      if (n == 0 || share < s0) s0 = share; if (n == 0 || share > s1) s1 = share
      f = $3; ++n }
    END { printf "%-6s %7.3f-%-9.3f %7.3f-%-9.3f %-8d %7.3f-%-11.3f %.1f-%.1f %%\n",
          w, a0, a1, b0, b1, f, p0, p1, 100 * s0, 100 * s1 }' "$work/figures"
done
