#!/bin/sh
# Cost of a checkpoint and of a restart's read, as ratios to the same run's
# time per step, on one core: Euler with the exact Riemann flux (problem 16,
# subproblem 3: a contact at x = 0.5) on Gmsh triangles of the unit square
# and Gmsh tetrahedra of the unit cube, at orders 1 to 3.
#
#   bench/checkpoint_bench.sh BUILD_DIR [WORK_DIR] [CASES]
#
# A case is KIND-ORDER-DOFS, KIND tri or tet, DOFS 600k or 2400k (the
# meshes are sized for about that many degrees of freedom, DG.log's first
# column: four fields on triangles, five on tetrahedra); default every kind,
# order 1 to 3 and both sizes. Each case runs REPEAT times (default 3),
# pinned to CORE (default 0); the figures are the medians over the repeats.
# DG=path runs another program than BUILD_DIR/dg (a base to compare with).
# Meshes stay in WORK_DIR/meshes; the runs' folders go once read.
#
# Per case, a run of about 14 steps writes a recovery file every 4 steps:
#   step     median processor time of the iterations after the first
#            (DG.log column 7)
#   write    the file of iteration k is written after the log line of
#            iteration k + 1 and before iteration k + 2 starts its clock:
#            column 6 of k + 2 less column 6 of k + 1 less column 7 of
#            k + 2; the median over the run's three files
#   restart  processor time (user + system) of a restart from the first
#            file that stops before its first step ("-restart 4 -tend T",
#            T the file's own time: the third number of its state line):
#            start, read of the file with the rebuild of its mesh and
#            cells, teardown
#   fresh    the same of a fresh start that stops there ("-tend 0"): start,
#            read of the mesh file, cells and the initial projection,
#            teardown
#   read     restart less fresh: what reading the recovery file costs
#            beyond a start from the mesh file
# Targets: write and read at most 5 steps each.
set -eu

build=${1:?usage: $0 BUILD_DIR [WORK_DIR] [CASES]}
work=${2:-/tmp/checkpoint_bench}
cases=${3:-}
repeat=${REPEAT:-3}
core=${CORE:-0}
period=4
. "$(dirname "$0")/dg_bench_lib.sh"
gmsh_bench_paths
[ -z "${DG:-}" ] || dg=$(realpath "$DG")

if [ -z "$cases" ]; then
  for kind in tri tet; do for o in 1 2 3; do for d in 600k 2400k; do
    cases="$cases $kind-$o-$d"
  done; done; done
fi

# Elements for about DOFS degrees of freedom of KIND at ORDER.
elementsfor() {
  awk -v kind="$1" -v o="$2" -v d="${3%k}" 'BEGIN {
    if (kind == "tri") per = 4 * (o + 1) * (o + 2) / 2; else per = 5 * (o + 1) * (o + 2) * (o + 3) / 6
    printf "%d\n", 1000 * d / per }'
}

# Gmsh tetrahedra of the unit cube (every side tagged 1) with about N
# elements; prints the file name.
tetmesh() {
  local n=$1 f lc
  f="$work/meshes/tet-$n.msh"
  if [ ! -f "$f" ]; then
    lc=$(awk -v n="$n" 'BEGIN { printf "%.6g", exp(log(4.6 / n) / 3) }')
    occ_tetcube "$f" "$lc"
  fi
  echo "$f"
}

median() { minmed | awk '{ print $2 }'; }

printf "%-11s %8s %8s %8s %6s %8s %8s %8s %6s\n" case dofs "step s" "write s" steps \
  "restart s" "fresh s" "read s" steps
for c in $cases; do
  kind=${c%%-*}; rest=${c#*-}; o=${rest%-*}; size=${rest#*-}
  n=$(elementsfor "$kind" "$o" "$size")
  case "$kind" in
    tri) mesh=$(trimesh "$n") ;;
    tet) mesh=$(tetmesh "$n") ;;
    *) echo "$0: unknown kind in $c" >&2; exit 2 ;;
  esac
  args="-problem 16 -subproblem 3 -order $o -outputdt 0"
  dir="$work/$c"
  rm -rf "$dir"
  mkdir -p "$dir"
  tend=$(STEPS=14 steptime "$dir" "$mesh" 0.001 $args)
  printf "time.recoverSamplingPeriod %d\n" "$period" >"$dir/.dgrc"
  steps="" writes="" restarts="" freshes="" reads=""
  r=0
  while [ "$r" -lt "$repeat" ]; do
    r=$((r + 1))
    rm -f "$dir"/dg-recov-*
    dgrun "$dir" "$mesh" $args -tend "$tend" || exit 1
    s=$(awk 'NR > 1 { print $7 }' "$dir/DG.log" | median)
    w=$(awk -v p="$period" '{ c6[$2] = $6; c7[$2] = $7; last = $2 }
      END { for (k = p; k + 2 <= last; k += p) print c6[k + 2] - c6[k + 1] - c7[k + 2] }' "$dir/DG.log" | median)
    dofs=$(awk 'NR == 1 { print $1 }' "$dir/DG.log")
    trestart=$(tail -n 1 "$dir/dg-recov-$period.dat" | awk '{ print $3 }')
    dgrun "$dir" "$mesh" $args -tend "$trestart" -restart "$period" || exit 1
    rr=$(cputime "$dir")
    dgrun "$dir" "$mesh" $args -tend 0 || exit 1
    f=$(cputime "$dir")
    steps="$steps $s" writes="$writes $w" restarts="$restarts $rr" freshes="$freshes $f"
    reads="$reads $(awk -v a="$rr" -v b="$f" 'BEGIN { print a - b }')"
  done
  [ -n "${KEEP:-}" ] || rm -rf "$dir"
  s=$(printf "%s\n" $steps | median); w=$(printf "%s\n" $writes | median)
  rr=$(printf "%s\n" $restarts | median); f=$(printf "%s\n" $freshes | median)
  rd=$(printf "%s\n" $reads | median)
  awk -v c="$c" -v d="$dofs" -v s="$s" -v w="$w" -v rr="$rr" -v f="$f" -v rd="$rd" 'BEGIN {
    printf "%-11s %8d %8.4f %8.4f %6.1f %8.3f %8.3f %8.3f %6.1f\n", c, d, s, w, w / s, rr, f, rd, rd / s }'
done
