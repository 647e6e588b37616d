#!/bin/sh
# What the work around the time loop costs in 3-D at orders 2 to 5, each as a
# ratio to the same run's time per step, on one core: the start-up, one
# recovery write, one restart's read and one hierarchical adaptation (-href).
#
#   bench/around_loop3d.sh BUILD_DIR [WORK_DIR] [CASES]
#
# Laws: problem 16 (Euler, exact Riemann flux, subproblem 3: a contact at
# x = 0.5) and problem 9 (Navier-Stokes, -mach 0.1). Meshes of the unit cube
# (Gmsh, made once in WORK_DIR/meshes, every side tagged 1): "tet" Delaunay
# tetrahedra, "hex" a transfinite grid of N^3 hexahedra, "dhex" the same grid
# with every inner node moved by a random fraction (up to 0.1 h along each
# axis, a fixed seed), so that no cell is a parallelepiped. Sizes are picked
# per order for about 100k-500k dofs (DG.log's first column, five fields).
# A case is LAW-KIND-ORDER, e.g. p16-hex-3 (default: every law, kind and
# order 2 to 5). Each case runs REPEAT times (default 1), pinned to CORE
# (default 0); the figures are the minimum over the repeats. The runs'
# folders are removed after each case (KEEP=1 keeps them).
#
# Per case, after a probe run that gives the step size:
#   step     median processor time of the plain iterations (DG.log column 7)
#            of a run of about 11 steps with a recovery file every 5
#   start    processor time of the whole process (user + system) of a run
#            that stops before its first step (-tend 0): reading the mesh,
#            the set-up, the initial field and the exit
#   write    the processor time between the log lines of iterations 6
#            and 7 (DG.log column 6) less iteration 7's own (column 7): the
#            file of step 5 is written after iteration 6 is logged
#   read     the processor time of a restart from that file that stops
#            before its first step (-restart 5 -tend T, T the file's own
#            time) minus start
#   href     a run with -href 1 and an adaptation every 3 steps: the
#            median over its adapting iterations (logged after "Doing Mesh
#            Adaptation") of their time minus the median of the others after
#            the first; the ratio is to that run's own step
# Targets: start-up 8 steps, write and read 5 steps each, href 2 steps.
set -eu

build=${1:?usage: $0 BUILD_DIR [WORK_DIR] [CASES]}
work=${2:-/tmp/around_loop3d}
cases=${3:-}
repeat=${REPEAT:-1}
core=${CORE:-0}
. "$(dirname "$0")/dg_bench_lib.sh"
gmsh_bench_paths

if [ -z "$cases" ]; then
  for law in p16 p9; do for kind in tet hex dhex; do for o in 2 3 4 5; do
    cases="$cases $law-$kind-$o"
  done; done; done
fi

# Size of the mesh for KIND at ORDER: hexahedra per axis, or the element
# size of the tetrahedra.
sizefor() {
  case "$1-$2" in
    hex-2 | dhex-2) echo 10 ;; hex-3 | dhex-3) echo 9 ;;
    hex-4 | dhex-4) echo 8 ;; hex-5 | dhex-5) echo 7 ;;
    tet-2) echo 0.09 ;; tet-3) echo 0.11 ;; tet-4) echo 0.14 ;; tet-5) echo 0.16 ;;
  esac
}

cubemesh() {  # kind size: prints the file name
  local kind=$1 s=$2 f src
  f="$work/meshes/$kind-$s.msh"
  if [ ! -f "$f" ]; then
    if [ "$kind" = dhex ]; then
      src=$(cubemesh hex "$s")
      awk -v h="$(awk -v n="$s" 'BEGIN { print 1.0 / n }')" '
        BEGIN { srand(4321); eps = 1e-9 }
        /^\$NOD/ { nod = 1; print; getline; print; next }
        /^\$ENDNOD/ { nod = 0 }
        nod && NF == 4 {
          x = $2 + 0; y = $3 + 0; z = $4 + 0
          if (x > eps && x < 1 - eps && y > eps && y < 1 - eps && z > eps && z < 1 - eps) {
            x += 0.1 * h * (2 * rand() - 1); y += 0.1 * h * (2 * rand() - 1); z += 0.1 * h * (2 * rand() - 1)
          }
          printf "%s %.17g %.17g %.17g\n", $1, x, y, z; next
        }
        { print }' "$src" >"$f.part"
      mv "$f.part" "$f"
    else
      if [ "$kind" = hex ]; then
        hex_cube "$f" "$s"
      else
        occ_tetcube "$f" "$s"
      fi
    fi
  fi
  echo "$f"
}

# Median of column 7 over DG.log's iterations after the first, but PERIOD's
# writing ones (logged as k PERIOD + 1).
plainstep() {
  awk -v p="$2" 'NR > 1 && ($2 - 1) % p != 0 { print $7 }' "$1/DG.log" | minmed | awk '{ print $2 }'
}
min() { sort -g | head -1; }

printf "%-12s %8s %9s %8s %7s %7s %7s %7s %7s %9s %8s %6s\n" case dofs "step s" "start s" steps \
  "write s" steps "read s" steps "hstep s" "adapt s" steps
for c in $cases; do
  law=${c%%-*}; rest=${c#*-}; kind=${rest%-*}; o=${rest#*-}
  mesh=$(cubemesh "$kind" "$(sizefor "$kind" "$o")")
  case "$law" in
    p16) args="-problem 16 -subproblem 3 -order $o -outputdt 0" ;;
    p9) args="-problem 9 -mach 0.1 -order $o -outputdt 0" ;;
    *) echo "$0: unknown law in $c" >&2; exit 2 ;;
  esac
  dir="$work/$c"
  rm -rf "$dir"
  mkdir -p "$dir"
  tend=$(STEPS=11 steptime "$dir" "$mesh" 0.001 $args)
  printf "time.recoverSamplingPeriod 5\n" >"$dir/.dgrc"
  steps="" writes="" starts="" reads="" hsteps="" hads=""
  r=0
  while [ "$r" -lt "$repeat" ]; do
    r=$((r + 1))
    rm -f "$dir"/dg-recov-*.dat
    dgrun "$dir" "$mesh" $args -tend "$tend" || exit 1
    s=$(plainstep "$dir" 5)
    # The file of step 5 is written after the log line of iteration 6, and
    # before iteration 7 starts its clock: it is in column 6 only.
    w=$(awk '{ c6[$2] = $6; c7[$2] = $7 } END { print c6[7] - c6[6] - c7[7] }' "$dir/DG.log")
    dt=$(awk 'NR == 2 { print $3 }' "$dir/DG.log")
    cp "$dir/DG.log" "$dir/DG.log.run"
    dofs=$(awk 'NR == 1 { print $1 }' "$dir/DG.log")
    trestart=$(tail -n 1 "$dir/dg-recov-5.dat" | awk '{ print $3 }')
    dgrun "$dir" "$mesh" $args -tend 0 || exit 1
    f=$(cputime "$dir")
    dgrun "$dir" "$mesh" $args -tend "$trestart" -restart 5 || exit 1
    rr=$(cputime "$dir")
    steps="$steps $s" writes="$writes $w" starts="$starts $f"
    reads="$reads $(awk -v a="$rr" -v b="$f" 'BEGIN { print a - b }')"
    # Hierarchical adaptation every 3 steps (without recovery files).
    hdir="$dir-href"
    rm -rf "$hdir"
    mkdir -p "$hdir"
    hdt=$(awk -v d="$dt" 'BEGIN { printf "%.6g", 3 * d }')
    # An unlimited high-order jump may blow up on the refined cells: the
    # case then goes again at CFL 0.25 (marked * after its ratio).
    hnote=""
    if ! dgrun "$hdir" "$mesh" $args -tend "$tend" -href 1 -hrefdt "$hdt" 2>/dev/null; then
      hnote="*"
      dgrun "$hdir" "$mesh" $args -tend "$tend" -href 1 -hrefdt "$hdt" -cfl 0.25 || hnote="failed"
    fi
    set -- $(awk '/^Doing Mesh Adaptation/ { next_adapts = 1; next }
      $2 == "iter" && $13 == "cpu(ts)" {
        if (next_adapts) a[++na] = $15; else if ($3 > 1) s[++ns] = $15
        next_adapts = 0
      }
      function med(v, n,   i, j, t) {
        for (i = 2; i <= n; ++i) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; --j) v[j + 1] = v[j]; v[j + 1] = t }
        return n % 2 ? v[(n + 1) / 2] : 0.5 * (v[n / 2] + v[n / 2 + 1])
      }
      END { if (na == 0 || ns == 0) { print "0 0"; exit } m = med(s, ns); for (i = 1; i <= na; ++i) a[i] -= m; print m, med(a, na) }' \
      "$hdir/out.txt")
    hsteps="$hsteps $1" hads="$hads $2"
  done
  # The runs' files (views, recovery files, refined meshes) take gigabytes
  # at these sizes: gone once read, unless KEEP is set.
  [ -n "${KEEP:-}" ] || rm -rf "$dir" "$hdir"
  s=$(printf "%s\n" $steps | min); w=$(printf "%s\n" $writes | min)
  f=$(printf "%s\n" $starts | min); rd=$(printf "%s\n" $reads | min)
  hs=$(printf "%s\n" $hsteps | min); ha=$(printf "%s\n" $hads | min)
  awk -v c="$c" -v d="$dofs" -v s="$s" -v f="$f" -v w="$w" -v r="$rd" -v hs="$hs" -v ha="$ha" -v hn="$hnote" 'BEGIN {
    printf "%-12s %8d %9.4f %8.3f %7.1f %7.3f %7.1f %7.3f %7.1f %9.4f %8.3f %6.1f%s\n", c, d, s, f, f / s,
      w, w / s, r, r / s, hs, ha, (hs > 0) ? ha / hs : 0, hn }'
done
