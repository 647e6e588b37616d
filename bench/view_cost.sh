#!/bin/sh
# Cost of the t = 0 Gmsh views of a run against its later steps, at orders
# 2, 4 and 6: problem 5 (Euler with gravity, three views: density, momentum,
# "dens-z") with `-outputdt 1`, so that the first iteration writes the views
# and the others none.
#
#   bench/view_cost.sh DG [DG_OTHER] [WORK_DIR]
#
# Cases: 2-D Gmsh triangles on [0, 0.25] x [-0.5, 0.5] (about 4000), 3-D
# Gmsh tetrahedra (about 720) and hexahedra (4 x 10 x 4) in the box
# [0, 0.25] x [-0.5, 0.5] x [0, 0.25], every side tagged 200 (KINDS: a
# choice among "tri tet hex"). Each run makes
# STEPS steps (default 12) of the case's own step size. With two programs
# their runs alternate, REPEAT times (default 3), pinned to CORE (default 0);
# the fastest counts. Printed per case and program: the first iteration's
# processor time (DG.log's 7th column), the median of the later ones and
# their ratio.
set -eu

dg=${1:?usage: $0 DG [DG_OTHER] [WORK_DIR]}
other=${2:-}
work=${3:-/tmp/dg_view_cost}
repeat=${REPEAT:-3}
core=${CORE:-0}
steps=${STEPS:-12}
mkdir -p "$work/meshes"
case "$work" in /*) ;; *) work="$(pwd)/$work" ;; esac
abs() { case "$1" in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
dg=$(abs "$dg")
[ -n "$other" ] && other=$(abs "$other")
for prog in "$dg" ${other:+"$other"}; do
  [ -x "$prog" ] || { echo "$0: no program $prog" >&2; exit 2; }
done

box3d() {  # tet|hex: the 3-D mesh's file name
  local f="$work/meshes/box-$1.msh"
  if [ ! -f "$f" ]; then
    if [ "$1" = tet ]; then
      cat >"$f.geo" <<EOF
lc = 0.09;
Point(1) = {0, -0.5, 0, lc}; Point(2) = {0.25, -0.5, 0, lc}; Point(3) = {0.25, 0.5, 0, lc}; Point(4) = {0, 0.5, 0, lc};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Line Loop(5) = {1, 2, 3, 4}; Plane Surface(6) = {5};
out[] = Extrude {0, 0, 0.25} { Surface{6}; };
Physical Surface(200) = {6, out[0], out[2], out[3], out[4], out[5]};
Physical Volume(1) = {out[1]};
EOF
    else
      cat >"$f.geo" <<EOF
Point(1) = {0, -0.5, 0}; Point(2) = {0.25, -0.5, 0}; Point(3) = {0.25, 0.5, 0}; Point(4) = {0, 0.5, 0};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Transfinite Line{1, 3} = 5; Transfinite Line{2, 4} = 11;
Line Loop(5) = {1, 2, 3, 4}; Plane Surface(6) = {5}; Transfinite Surface{6}; Recombine Surface{6};
out[] = Extrude {0, 0, 0.25} { Surface{6}; Layers{4}; Recombine; };
Physical Surface(200) = {6, out[0], out[2], out[3], out[4], out[5]};
Physical Volume(1) = {out[1]};
EOF
    fi
    gmsh -3 -format msh1 "$f.geo" -o "$f" >/dev/null
  fi
  echo "$f"
}

tri2d() {
  local f="$work/meshes/tri2d.msh"
  if [ ! -f "$f" ]; then
    cat >"$f.geo" <<EOF
lc = 0.012;
Point(1) = {0, -0.5, 0, lc}; Point(2) = {0.25, -0.5, 0, lc}; Point(3) = {0.25, 0.5, 0, lc}; Point(4) = {0, 0.5, 0, lc};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4}; Plane Surface(1) = {1};
Physical Curve(200) = {1, 2, 3, 4}; Physical Surface(100) = {1};
EOF
    gmsh -2 -format msh1 "$f.geo" -o "$f" >/dev/null
  fi
  echo "$f"
}

# Runs PROGRAM on MESH at ORDER to TEND in DIR; prints "first median".
run() {
  local prog=$1 mesh=$2 order=$3 tend=$4 dir=$5
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && taskset -c "$core" "$prog" "$mesh" -problem 5 -order "$order" -tend "$tend" \
    -outputdt 1 >out.txt 2>&1) || { echo "$0: dg failed in $dir" >&2; tail -n 3 "$dir/out.txt" >&2; return 1; }
  awk '{ t[NR] = $7 } END {
    n = 0; for (i = 2; i <= NR; ++i) v[++n] = t[i]
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
    printf "%.4g %.4g\n", t[1], (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }' "$dir/DG.log"
  rm -f "$dir"/*.pos  # hundreds of megabytes at order 6
}

printf "%-5s %2s %-6s %10s %10s %8s\n" mesh p prog first step ratio
for kind in ${KINDS:-tri tet hex}; do
  case $kind in tri) mesh=$(tri2d) ;; *) mesh=$(box3d $kind) ;; esac
  for p in 2 4 6; do
    # The step size: the first step of a probe run that makes at least two
    # (its final time grown from 1e-4 until it does).
    dir="$work/$kind-$p/probe"
    mkdir -p "$dir"
    g=1e-4
    while :; do
      (cd "$dir" && rm -f DG.log && taskset -c "$core" "$dg" "$mesh" -problem 5 -order "$p" -tend "$g" \
        -outputdt 1000 >/dev/null 2>&1; rm -f ./*.pos)
      [ -f "$dir/DG.log" ] || { echo "$0: the probe run failed in $dir" >&2; exit 1; }
      [ "$(wc -l <"$dir/DG.log")" -ge 2 ] && break
      g=$(awk -v g="$g" 'BEGIN { printf "%.6g", 8 * g }')
    done
    dt=$(awk 'NR == 1 { print $3 }' "$dir/DG.log")
    dir="$work/$kind-$p"
    tend=$(awk -v d="$dt" -v s="$steps" 'BEGIN { printf "%.6g", (s - 0.5) * d }')
    progs="new"
    [ -n "$other" ] && progs="new other"
    best_new="" best_other=""
    r=0
    while [ $r -lt "$repeat" ]; do
      for w in $progs; do
        prog=$dg
        [ $w = other ] && prog=$other
        fig=$(run "$prog" "$mesh" "$p" "$tend" "$dir/$w")
        eval "cur=\$best_$w"
        # The fastest first iteration of the repeats, with its run's step.
        if [ -z "$cur" ] || [ "$(echo "$fig $cur" | awk '{ print ($1 < $3) }')" = 1 ]; then
          eval "best_$w=\"$fig\""
        fi
      done
      r=$((r + 1))
    done
    for w in $progs; do
      eval "fig=\$best_$w"
      echo "$fig" | awk -v k="$kind" -v p="$p" -v w="$w" \
        '{ printf "%-5s %2s %-6s %10.4g %10.4g %8.1f\n", k, p, w, $1, $2, $1 / $2 }'
    done
  done
done
