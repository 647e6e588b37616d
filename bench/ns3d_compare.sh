#!/bin/sh
# Two builds of `dg` on 3-D Navier-Stokes runs as users start them, alternated
# on one core: processor time per dof per stage, and whether they give the
# same bits.
#
#   bench/ns3d_compare.sh BUILD_DIR OTHER_DIR [WORK_DIR]
#
# BUILD_DIR and OTHER_DIR each hold a `dg` (e.g. the new build and
# /work/base). Each case runs `dg MESH -problem 9 -mach 0.1 -order P -tend T
# -outputdt D` (T from a probe run of the first program's for about STEPS,
# default 15, steps; D a third of T, so that views are written) on the unit
# cube: "tet" Gmsh tetrahedra of element size 0.18 (1119 cells, 111900 dofs
# at order 3), "hex" a transfinite grid of 7^3 hexahedra (109760 dofs at
# order 3); dofs as DG.log's first column counts them, five fields. Cases are KIND-ORDER (CASES, default "tet-3 hex-3"); every round runs
# the other program then this one, ROUNDS times (default 3), pinned to CORE
# (default 7). Per run: the median over the steps after the first two of
# DG.log's 7th column (processor time of the step, one stage) over its 1st.
# Every run's DG.log columns 1-5 and every file it wrote (DG.log, the
# processor's outputs and out.txt aside) are compared byte for byte with the
# first run's; a difference is printed and the status is 1.
set -eu

build=${1:?usage: $0 BUILD_DIR OTHER_DIR [WORK_DIR]}
other=${2:?usage: $0 BUILD_DIR OTHER_DIR [WORK_DIR]}
work=${3:-/tmp/ns3d_compare}
cases=${CASES:-tet-3 hex-3}
rounds=${ROUNDS:-3}
core=${CORE:-7}
. "$(dirname "$0")/dg_bench_lib.sh"
gmsh_bench_paths
case "$other" in /*) ;; *) other="$(pwd)/$other" ;; esac
new=$dg
[ -x "$other/dg" ] || { echo "$0: no $other/dg" >&2; exit 2; }

hexcube() {  # N: prints the file name
  local n=$1 f
  f="$work/meshes/hex-$n.msh"
  [ -f "$f" ] || hex_cube "$f" "$n"
  echo "$f"
}

nsperdof() {  # DIR: median ns/dof/stage over the steps after the first two
  awk 'NR > 2 { print 1e9 * $7 / $1 }' "$1/DG.log" | minmed | awk '{ print $2 }'
}

# The run in DIR against the reference run in REF: DG.log columns 1-5 and
# every other file but the processor's records.
samebits() {
  local dir=$1 ref=$2 f bad=0
  if ! cmp -s "$(awk '{ print $1, $2, $3, $4, $5 }' "$ref/DG.log" >"$work/a.cols"; echo "$work/a.cols")" \
    "$(awk '{ print $1, $2, $3, $4, $5 }' "$dir/DG.log" >"$work/b.cols"; echo "$work/b.cols")"; then
    echo "DIFFERENT: DG.log columns 1-5 of $dir" >&2
    bad=1
  fi
  for f in $(cd "$ref" && ls); do
    case "$f" in DG.log | out.txt | time.txt | m.msh | t.msh) continue ;; esac
    cmp -s "$ref/$f" "$dir/$f" || { echo "DIFFERENT: $dir/$f" >&2; bad=1; }
  done
  [ "$(cd "$ref" && ls | wc -l)" = "$(cd "$dir" && ls | wc -l)" ] || { echo "DIFFERENT: files in $dir" >&2; bad=1; }
  # The messages, the program's path and the processor times aside.
  sed "s|$other/dg|DG|g; s|$new|DG|g; s| cpu .*||" "$ref/out.txt" >"$work/a.msg"
  sed "s|$other/dg|DG|g; s|$new|DG|g; s| cpu .*||" "$dir/out.txt" >"$work/b.msg"
  cmp -s "$work/a.msg" "$work/b.msg" || { echo "DIFFERENT: messages of $dir" >&2; bad=1; }
  return $bad
}

status=0
printf "%-8s %7s %6s %12s %12s %9s\n" case dofs steps "other ns" "this ns" other/this
for c in $cases; do
  kind=${c%-*}; o=${c#*-}
  case "$kind" in
    tet) mesh="$work/meshes/tet-0.18.msh"; [ -f "$mesh" ] || occ_tetcube "$mesh" 0.18 ;;
    hex) mesh=$(hexcube 7) ;;
    *) echo "$0: unknown kind in $c" >&2; exit 2 ;;
  esac
  args="-problem 9 -mach 0.1 -order $o"
  dg=$new
  tend=$(steptime "$work/$c-probe" "$mesh" 0.001 $args -outputdt 0)
  dt=$(awk -v t="$tend" 'BEGIN { printf "%.6g", t / 3 }')
  ref=""
  r=0
  while [ "$r" -lt "$rounds" ]; do
    r=$((r + 1))
    line="$c"
    for side in other this; do
      if [ "$side" = other ]; then dg="$other/dg"; else dg=$new; fi
      dir="$work/$c-$side-$r"
      rm -rf "$dir"
      dgrun "$dir" "$mesh" $args -tend "$tend" -outputdt "$dt" || exit 1
      eval "ns_$side=\$(nsperdof \"\$dir\")"
      if [ -z "$ref" ]; then ref=$dir; elif ! samebits "$dir" "$ref"; then status=1; fi
    done
    dofs=$(awk 'NR == 1 { print $1 }' "$dir/DG.log")
    steps=$(wc -l <"$dir/DG.log")
    printf "%-8s %7s %6s %12s %12s %9.4f\n" "$c" "$dofs" "$steps" "$ns_other" "$ns_this" \
      "$(awk -v a="$ns_other" -v b="$ns_this" 'BEGIN { print a / b }')"
  done
done
exit $status
