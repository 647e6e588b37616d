#!/bin/sh
# Set-up time and time per step of `dg` at high orders in 3-D, as users run
# it: problem 5 (Rayleigh-Taylor, Euler with gravity) on the box
# [0, 0.25] x [-0.5, 0.5] x [0, 0.25], every side tagged 200, -outputdt 1
# (the views of t = 0 alone).
#
#   bench/highorder.sh BUILD_DIR [WORK_DIR] [CASES]
#
# Meshes (Gmsh, made once in WORK_DIR/meshes): 160 hexahedra (2 x 20 x 4,
# Transfinite and Extrude: the points carry Gmsh's rounding, about 1e-12 of
# the coordinates) and about 700 tetrahedra (element size 0.085); in the
# plane (kinds "tri" and "quad", problem 5's 2-D box [0, 0.25] x [-0.5, 0.5])
# 32 x 128 squares or the same squares cut in two triangles.
# CASES (default "hex4 hex6 hex8 tet4 tet6") picks kind and order; a case
# with the prefix "ns" (e.g. nshex4) runs problem 9 (Navier-Stokes, -mach
# 0.3, the sides its adiabatic symmetry walls) on the same box, one with the
# prefix "c" (e.g. chex6) problem 16 / 3 (the contact between walls, Euler
# with the exact Riemann flux, no limiter, -outputdt 0). Each run
# is pinned to CORE (default 0) and repeated REPEAT times (default 3); STEPS
# steps (default 8; the final time comes from a probe run). ARGS (default
# none) is added to every run's options, e.g. ARGS="-limiter 3".
# Printed per case: dofs (DG.log's 1st column), set-up (s: the processor time
# before the first iteration, DG.log's 6th column minus its 7th on the first
# line; it leaves out the t = 0 views), first step (s: the 7th column of the
# first line, with the views) and ns/dof/stage (one global step is one
# stage: the median over the steps after the first two of 1e9 times the 7th
# column over the 1st) and peak B/dof (the peak resident set over the
# dofs); min and median over the runs.
# With OTHER (a second build folder) each run of the first program is
# followed by one of OTHER's dg on the same case and core: its figures are
# printed on a second line (case name with a prime), then the ratios
# OTHER / first of ns/dof/stage per round, sorted, and their median.
set -eu

build=${1:?usage: $0 BUILD_DIR [WORK_DIR] [CASES]}
work=${2:-/tmp/dg_highorder}
cases=${3:-"hex4 hex6 hex8 tet4 tet6"}
repeat=${REPEAT:-3}
core=${CORE:-0}
. "$(dirname "$0")/dg_bench_lib.sh"
gmsh_bench_paths
other=${OTHER:-}
if [ -n "$other" ]; then
  case "$other" in /*) ;; *) other="$(pwd)/$other" ;; esac
  [ -x "$other/dg" ] || { echo "$0: no $other/dg" >&2; exit 2; }
fi

boxgeo() {  # kind: the Gmsh geometry of the box
  if [ "$1" = tri ] || [ "$1" = quad ]; then
    cat <<EOF
Point(1) = {0, -0.5, 0, 1}; Point(2) = {0.25, -0.5, 0, 1}; Point(3) = {0.25, 0.5, 0, 1}; Point(4) = {0, 0.5, 0, 1};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Line Loop(5) = {1, 2, 3, 4}; Plane Surface(6) = {5};
Transfinite Line{1, 3} = 33; Transfinite Line{2, 4} = 129; Transfinite Surface{6};
Physical Line(200) = {1, 2, 3, 4}; Physical Surface(1) = {6};
EOF
    [ "$1" = quad ] && echo 'Recombine Surface{6};'
    return 0
  fi
  cat <<EOF
lc = 0.085;
Point(1) = {0, -0.5, 0, lc};
Point(2) = {0.25, -0.5, 0, lc};
Point(3) = {0.25, 0.5, 0, lc};
Point(4) = {0, 0.5, 0, lc};
Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Line Loop(5) = {1, 2, 3, 4};
Plane Surface(6) = {5};
EOF
  if [ "$1" = hex ]; then
    cat <<EOF
Transfinite Line{1, 3} = 3;
Transfinite Line{2, 4} = 21;
Transfinite Surface{6};
Recombine Surface{6};
out[] = Extrude {0, 0, 0.25} { Surface{6}; Layers{4}; Recombine; };
EOF
  else
    echo 'out[] = Extrude {0, 0, 0.25} { Surface{6}; };'
  fi
  cat <<EOF
Physical Surface(200) = {6, out[0], out[2], out[3], out[4], out[5]};
Physical Volume(1) = {out[1]};
EOF
}

boxmesh() {  # kind: prints the mesh file
  local f="$work/meshes/box-$1.msh"
  if [ ! -f "$f" ]; then
    boxgeo "$1" >"$work/meshes/box-$1.geo"
    local dim=3
    case "$1" in tri | quad) dim=2 ;; esac
    gmsh -$dim -format msh1 "$work/meshes/box-$1.geo" -o "$f" >/dev/null
  fi
  echo "$f"
}

# "dofs setup first ns/dof/stage" of a finished run in DIR.
figures() {
  local rss
  rss=$(awk '/Maximum resident set size/ { print $NF * 1024 }' "$1/time.txt")
  awk -v skip="${SKIP:-2}" -v rss="$rss" '
    NR == 1 { dofs = $1; setup = $6 - $7; first = $7 }
    NR > skip { t[++n] = 1e9 * $7 / $1 }
    END {
      for (i = 2; i <= n; ++i) { v = t[i]; for (j = i - 1; j >= 1 && t[j] > v; --j) t[j + 1] = t[j]; t[j + 1] = v }
      m = n == 0 ? 0 : n % 2 ? t[(n + 1) / 2] : 0.5 * (t[n / 2] + t[n / 2 + 1])
      printf "%d %.4g %.4g %.4g %.1f\n", dofs, setup, first, m, rss / dofs
    }' "$1/DG.log"
}

printf "%-7s %8s %17s %17s %17s %13s\n" case dofs "set-up s min med" "first s min med" "ns/dof/stage" "B/dof min med"
for c in $cases; do
  kind=${c%%[0-9]*}
  order=${c#"$kind"}
  law="-problem 5"
  case "$kind" in
    ns*) kind=${kind#ns}; law="-problem 9 -mach 0.3" ;;
    c*) kind=${kind#c}; law="-problem 16 -subproblem 3" ;;
  esac
  mesh=$(boxmesh "$kind")
  out=1
  [ "${law#-problem 16}" != "$law" ] && out=0
  args="$law -order $order -outputdt $out ${ARGS:-}"
  dir="$work/$c"
  rm -rf "$dir"
  # A probe run gives the step size (a first guess of two steps).
  tend=$(STEPS=${STEPS:-8} steptime "$dir" "$mesh" "$(awk -v o="$order" 'BEGIN { print 0.012 / o }')" $args) ||
    continue
  : >"$dir/all.txt"
  : >"$dir/other.txt"
  r=0
  while [ "$r" -lt "$repeat" ]; do
    dgrun "$dir" "$mesh" $args -tend "$tend" || break
    figures "$dir" >>"$dir/all.txt"
    if [ -n "$other" ]; then
      first=$dg
      dg="$other/dg"
      dgrun "$dir" "$mesh" $args -tend "$tend" || { dg=$first; break; }
      dg=$first
      figures "$dir" >>"$dir/other.txt"
    fi
    r=$((r + 1))
  done
  for f in all other; do
    [ -s "$dir/$f.txt" ] || continue
    name=$c
    [ "$f" = other ] && name="$c'"
    dofs=$(awk 'NR == 1 { print $1 }' "$dir/$f.txt")
    printf "%-7s %8s %17s %17s %17s %13s\n" "$name" "$dofs" "$(awk '{ print $2 }' "$dir/$f.txt" | minmed)" \
      "$(awk '{ print $3 }' "$dir/$f.txt" | minmed)" "$(awk '{ print $4 }' "$dir/$f.txt" | minmed)" \
      "$(awk '{ print $5 }' "$dir/$f.txt" | minmed)"
  done
  if [ -s "$dir/other.txt" ]; then
    paste "$dir/all.txt" "$dir/other.txt" | awk '{ print $9 / $4 }' | sort -g |
      awk '{ v[++n] = $1; s = s sprintf(" %.2f", $1) }
        END { m = n % 2 ? v[(n + 1) / 2] : 0.5 * (v[n / 2] + v[n / 2 + 1]); printf "  ratios%s, median %.3f\n", s, m }'
  fi
done
