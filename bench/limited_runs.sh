#!/bin/sh
# Two builds of `dg` on the same 2-D gas runs with a limiter, as users run
# them (Gmsh views every so often), with and without local time stepping:
# the runs of the two binaries alternate, pinned to one core, ROUNDS times
# (default 3), so that a changing load on a shared machine meets both alike.
#
#   bench/limited_runs.sh BASE_DG NEW_DG [WORK_DIR] [CASES]
#
# CASES (default all): names from the list below. Per case and binary it
# prints the process's processor time (DG.log's 6th column on its last line)
# of every round, and whether DG.log's columns 1-5, 9 and 10 (dofs, step,
# step size, time, residual, levels' gain) and every view agree with the
# base's (SAME or DIFF). Needs gmsh, taskset and awk; CORE (default 0).
#
# The meshes (Gmsh triangles):
#   corner  the unit square, element size 0.02 / 8 at the origin, 0.02 at
#           the other corners (14k triangles)
#   dmr     [0, 4] x [0, 1], size 0.004 at the foot of the shock (0.1666, 0),
#           0.02 to 0.04 elsewhere (22k triangles)
#   square  [0, 4] x [0, 1], about 60k triangles of one size
set -eu

base=$(readlink -f "${1:?usage: $0 BASE_DG NEW_DG [WORK_DIR] [CASES]}")
new=$(readlink -f "${2:?usage: $0 BASE_DG NEW_DG [WORK_DIR] [CASES]}")
work=${3:-/tmp/limited_runs}
cases=${4:-all}
rounds=${ROUNDS:-3}
core=${CORE:-0}
build=$(dirname "$new")
mkdir -p "$work"
work=$(readlink -f "$work")
. "$(dirname "$0")/dg_bench_lib.sh"
command -v gmsh >/dev/null || { echo "$0: gmsh is needed for the meshes" >&2; exit 2; }

dmrmesh() {
  local f="$work/meshes/dmr.msh"
  mkdir -p "$work/meshes"
  if [ ! -f "$f" ]; then
    cat >"$f.geo" <<EOF
Point(1) = {0, 0, 0, 0.03}; Point(2) = {0.1666, 0, 0, 0.004}; Point(3) = {4, 0, 0, 0.02};
Point(4) = {4, 1, 0, 0.04}; Point(5) = {0, 1, 0, 0.04};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 5}; Line(5) = {5, 1};
Curve Loop(1) = {1, 2, 3, 4, 5}; Plane Surface(1) = {1};
Physical Curve(200) = {1, 2, 3, 4, 5}; Physical Surface(100) = {1};
EOF
    gmsh -2 -format msh1 "$f.geo" -o "$f" >/dev/null
  fi
  echo "$f"
}

# name|mesh|options
list() {
  cat <<EOF
p15-corner-p1-nbsub3|$(gradedmesh corner 0.02)|-problem 15 -order 1 -limiter 1 -nbsub 3 -tend 0.05 -outputdt 0.025
p15-corner-p2-nbsub2|$(gradedmesh corner 0.02)|-problem 15 -order 2 -limiter 1 -nbsub 2 -tend 0.02 -outputdt 0.01
p15-corner-p1-goaldt|$(gradedmesh corner 0.02)|-problem 15 -order 1 -limiter 1 -goaldt 0.0012 -tend 0.05 -outputdt 0.025
dmr-p1-nbsub3|$(dmrmesh)|-problem 6 -angle 60 -order 1 -limiter 1 -nbsub 3 -tend 0.02 -outputdt 0.01
dmr-p2-nbsub2|$(dmrmesh)|-problem 6 -angle 60 -order 2 -limiter 1 -nbsub 2 -tend 0.01 -outputdt 0.005
dmr-p1-goaldt|$(dmrmesh)|-problem 6 -angle 60 -order 1 -limiter 1 -goaldt 0.0008 -tend 0.02 -outputdt 0.01
dmr-p1-global|$(dmrmesh)|-problem 6 -angle 60 -order 1 -limiter 1 -tend 0.01 -outputdt 0.005
square-p1-global|$(trimesh 60000 "0 4 0 1")|-problem 6 -angle 60 -order 1 -limiter 1 -tend 0.02 -outputdt 0.01
EOF
}

runone() {  # dir binary mesh options...
  local dir=$1 bin=$2 mesh=$3
  shift 3
  rm -rf "$dir"
  mkdir -p "$dir"
  ln -sf "$mesh" "$dir/m.msh"
  (cd "$dir" && taskset -c "$core" "$bin" m.msh "$@" >out.txt 2>&1) || {
    echo "$0: $bin failed in $dir" >&2
    tail -n 2 "$dir/out.txt" >&2
    return 1
  }
}

list | while IFS='|' read -r name mesh opts; do
  case " $cases " in *" all "* | *" $name "*) ;; *) continue ;; esac
  tb="" tn="" same=SAME
  r=0
  while [ "$r" -lt "$rounds" ]; do
    r=$((r + 1))
    runone "$work/$name/base" "$base" "$mesh" $opts
    runone "$work/$name/new" "$new" "$mesh" $opts
    tb="$tb $(awk 'END { print $6 + 0 }' "$work/$name/base/DG.log")"
    tn="$tn $(awk 'END { print $6 + 0 }' "$work/$name/new/DG.log")"
    cols='{ print $1, $2, $3, $4, $5, $9, $10 }'
    awk "$cols" "$work/$name/base/DG.log" >"$work/$name/base.cols"
    awk "$cols" "$work/$name/new/DG.log" >"$work/$name/new.cols"
    cmp -s "$work/$name/base.cols" "$work/$name/new.cols" || same=DIFF
    for f in "$work/$name/base/"*.pos; do
      [ -f "$f" ] || continue
      cmp -s "$f" "$work/$name/new/$(basename "$f")" || same=DIFF
    done
  done
  steps=$(wc -l <"$work/$name/base/DG.log")
  dofs=$(awk 'END { print $1 }' "$work/$name/base/DG.log")
  printf "%-22s dofs %7d steps %5d base%s new%s %s\n" "$name" "$dofs" "$steps" "$tb" "$tn" "$same"
done
