#!/bin/sh
# The cost of one hierarchical adaptation during the run on unstructured
# meshes, in steps of the same run, for two builds side by side:
#
#   bench/href_cost.sh BASE_DG NEW_DG [WORK_DIR] [tri|tet|both]
#
# Cases (problem 16, subproblem 3, p1, an adaptation every 3 steps, about
# 20 steps, no views): Gmsh triangles of the unit square (about 100k,
# -href 2) and Gmsh tetrahedra of the unit cube of element size 0.045
# (-href 1). Each round runs BASE_DG and NEW_DG at once, pinned to cores
# CORES (default "6 7"), the cores swapped from one round to the next
# (ROUNDS, default 4): the load of other jobs falls on both alike.
# Per run: the iterations logged after "Doing Mesh Adaptation" adapted; the
# cost is the median of their processor time (DG.log's 7th column, as
# printed) less the median of the other iterations after the first, in
# steps (that median); then the step after each adaptation, as steps().
# Every round also checks that the two runs agree:
# DG.log columns 1-5 and every refined-N.msh byte for byte.
set -eu
base=${1:?usage: $0 BASE_DG NEW_DG [WORK_DIR] [tri|tet|both]}
new=${2:?usage: $0 BASE_DG NEW_DG [WORK_DIR] [tri|tet|both]}
work=${3:-/tmp/href_cost}
which=${4:-both}
rounds=${ROUNDS:-4}
set -- ${CORES:-6 7}
coreA=$1 coreB=$2
mkdir -p "$work"
case "$work" in /*) ;; *) work="$(pwd)/$work" ;; esac
build=$(dirname "$new")
core=$coreA
. "$(dirname "$0")/dg_bench_lib.sh"

# steps DIR: "steps adapt_ms step_ms" of the run in DIR, then "+ next
# whole": the step right after an adaptation (its residual meets the new
# lists first) less the median of the steps neither adapting nor right after
# one, and the adapting iteration's excess plus that one's, in steps of
# that median (the last iteration of the run left out of both).
steps() {
  awk '/^Doing Mesh Adaptation/ { after = 1; next }
    $2 == "iter" && $13 == "cpu(ts)" {
      if (after) a[++na] = $15; else if ($3 > 1) { s[++ns] = $15; it[ns] = $3; nx[ns] = post }
      post = after; after = 0; last = $3 }
    function med(v, n,   i, j, x) {
      for (i = 2; i <= n; ++i) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; --j) v[j + 1] = v[j]; v[j + 1] = x }
      return n % 2 ? v[(n + 1) / 2] : 0.5 * (v[n / 2] + v[n / 2 + 1]) }
    END { if (na == 0 || ns == 0) { print "0 0 0"; exit }
      for (i = 1; i <= ns; ++i) { if (it[i] == last) continue; if (nx[i]) q[++nq] = s[i]; else r[++nr] = s[i] }
      for (i = 1; i <= na; ++i) b[i] = a[i]
      st = med(s, ns); ad = med(a, na) - st; printf "%.2f %.1f %.1f", ad / st, 1000 * ad, 1000 * st
      if (nq == 0 || nr == 0) { printf "\n"; exit }
      pl = med(r, nr); pn = med(q, nq) - pl; pa = med(b, na) - pl
      printf " + %.2f whole %.2f\n", pn / pl, (pa + pn) / pl }' "$1/out.txt"
}

# run BIN CORE DIR MESH ARGS...
run() {
  local bin=$1 c=$2 dir=$3 mesh=$4
  shift 4
  rm -rf "$dir"
  mkdir -p "$dir"
  ln -sf "$mesh" "$dir/m.msh"
  ln -sf "$mesh" "$dir/t.msh"
  (cd "$dir" && taskset -c "$c" "$bin" m.msh "$@" >out.txt 2>&1) || { echo "$0: $bin failed in $dir" >&2; return 1; }
}

same() {
  local a=$1 b=$2 f
  awk '{ print $1, $2, $3, $4, $5 }' "$a/DG.log" >"$a/log5"
  awk '{ print $1, $2, $3, $4, $5 }' "$b/DG.log" >"$b/log5"
  cmp -s "$a/log5" "$b/log5" || { echo "DG.log differs"; return; }
  for f in "$a"/refined-*.msh; do cmp -s "$f" "$b/$(basename "$f")" || { echo "$(basename "$f") differs"; return; }; done
  echo same
}

tetmesh="$work/meshes/tet-0.045.msh"
for c in tri tet; do
  [ "$which" = both ] || [ "$which" = "$c" ] || continue
  if [ "$c" = tri ]; then
    mesh=$(trimesh 100000)
    args="-problem 16 -subproblem 3 -order 1 -href 2 -tend 1.8e-3 -hrefdt 2.7e-4 -outputdt 1"
  else
    [ -f "$tetmesh" ] || occ_tetcube "$tetmesh" 0.045
    mesh=$tetmesh
    args="-problem 16 -subproblem 3 -order 1 -href 1 -tend 4.54e-3 -hrefdt 6.81e-4 -outputdt 1"
  fi
  echo "== $c: steps per adaptation (adaptation ms, step ms), base | new"
  r=0
  while [ "$r" -lt "$rounds" ]; do
    r=$((r + 1))
    if [ $((r % 2)) -eq 1 ]; then cb=$coreA cn=$coreB; else cb=$coreB cn=$coreA; fi
    run "$base" "$cb" "$work/$c-base" "$mesh" $args &
    pid=$!
    run "$new" "$cn" "$work/$c-new" "$mesh" $args
    wait "$pid"
    echo "round $r: $(steps "$work/$c-base") | $(steps "$work/$c-new") | $(same "$work/$c-base" "$work/$c-new")"
  done
done
