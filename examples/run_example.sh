#!/bin/sh
# Runs one example case with a given solver binary into an output folder.
#
#   examples/run_example.sh DG_BINARY CASE OUTPUT_DIR [extra options ...]
#
# CASE is the name of a folder of examples/ (burgers, shock-tube, bow-shock,
# isentropic-vortex, scalar-advection) or the path of such a folder (a folder
# of the name where the script runs is taken first when it holds a case: an
# "options" file or a parameter file; OUTPUT_DIR is not the case's own). The
# case's mesh is copied into OUTPUT_DIR (created when missing) and the solver
# runs there with the case's options followed by the extra ones (a later
# option overrides an earlier one, e.g. "-tend 0.01" for a short run). When
# the case has a file "stdin", it is the solver's standard input. A case
# given by a parameter file (a file ending in ".par" instead of "options") is
# copied too and is the solver's only argument: it takes no extra options; a
# copy in OUTPUT_DIR that differs from the case's and is not older than it
# (edited there) stops the script, which would otherwise write the case's over
# it.
# Nothing is built. The exit status is the solver's.
set -eu

if [ "$#" -lt 3 ]; then
  echo "usage: $0 DG_BINARY CASE OUTPUT_DIR [extra options ...]" >&2
  exit 2
fi
dg=$1
case_name=$2
out=$3
shift 3
# The output folder left out ("run_example.sh dg burgers -tend 0.02") put an
# option in its place, on which mkdir failed as on an option of its own.
case "$out" in
  -*)
    echo "$0: the output folder $out looks like an option: give OUTPUT_DIR before the extra options" >&2
    echo "usage: $0 DG_BINARY CASE OUTPUT_DIR [extra options ...]" >&2
    exit 2
    ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
# A folder holds a case when it gives its options or a parameter file.
holds_case() {
  [ -f "$1/options" ] && return 0
  for f in "$1"/*.par; do
    if [ -f "$f" ]; then return 0; fi
  done
  return 1
}
# A folder of that name here is the case when it holds one: the output folder
# of an earlier run named after the case ("run_example.sh dg burgers burgers"
# run again) holds copies of its files, and taken for the case it was copied
# onto itself ("are the same file").
if [ -d "$case_name" ] && holds_case "$case_name"; then
  case_dir=$(cd "$case_name" && pwd)
elif [ -d "$here/$case_name" ]; then
  case_dir="$here/$case_name"
elif [ -d "$case_name" ]; then
  case_dir=$(cd "$case_name" && pwd)
else
  echo "$0: no example named $case_name" >&2
  exit 2
fi
# Whether folder $1 is what a run of the example folder $2 left: no "options"
# file (a case's own) and the example's meshes there as copied.
left_by_run() {
  [ -f "$1/options" ] && return 1
  for m in "$2"/*.msh; do
    if [ -f "$1/$(basename "$m")" ] && ! cmp -s "$m" "$1/$(basename "$m")"; then return 1; fi
  done
  return 0
}
# The output folder of a parameter-file case holds its file: run again, that
# folder is both the case and the output, and the example of the name is meant.
# A case folder of the user's own (a copy of the example with its own options
# or mesh) is no such output: the example's mesh would be written over its own.
if [ -d "$out" ] && [ "$(cd "$out" && pwd)" = "$case_dir" ]; then
  if [ -d "$here/$case_name" ] && [ "$here/$case_name" != "$case_dir" ] && left_by_run "$case_dir" "$here/$case_name"; then
    case_dir="$here/$case_name"
  else
    echo "$0: the output folder $out is the case's own folder: give another output folder" >&2
    exit 2
  fi
fi
# A bare name (no slash) that is no program here is looked up on the PATH,
# as the shell would find it.
case "$dg" in
  */*) ;;
  *) if [ ! -f "$dg" ] && command -v "$dg" >/dev/null 2>&1; then dg=$(command -v "$dg"); fi ;;
esac
case "$dg" in
  /*) ;;
  *) dg="$(pwd)/$dg" ;;
esac
# A folder passes -x too: it would fail only at exec, after the copies.
if [ ! -f "$dg" ] || [ ! -x "$dg" ]; then
  echo "$0: $dg is not an executable" >&2
  exit 2
fi

mesh=""
for m in "$case_dir"/*.msh; do
  if [ -f "$m" ]; then mesh=$(basename "$m"); break; fi
done
if [ -z "$mesh" ]; then
  echo "$0: the case $case_dir has no .msh file" >&2
  exit 2
fi

par=""
for f in "$case_dir"/*.par; do
  if [ -f "$f" ]; then par=$(basename "$f"); break; fi
done
if [ -n "$par" ] && [ "$#" -gt 0 ]; then
  echo "$0: the case $case_name is a parameter file ($par): change the file instead of giving options" >&2
  exit 2
fi

# The case's parameter file is copied over the one in the output folder: one
# edited there since (to run the case again with another final time, say)
# would be lost without a word, and the case run as it stands. A copy that is
# older than the case's file is the one an earlier run left there, the case's
# own file changed since (a copy of a case's folder, edited and run again into
# its output folder): the case's file is what is meant, and replaces it.
if [ -n "$par" ] && [ -f "$out/$par" ] && ! cmp -s "$case_dir/$par" "$out/$par" &&
  [ -z "$(find "$case_dir/$par" -newer "$out/$par")" ]; then
  echo "$0: $out/$par differs from the case's $par (edited?) and is not replaced: run it in $out as \"$dg $par\", or remove it to run the case as it stands" >&2
  exit 2
fi

mkdir -p "$out"
cp "$case_dir"/*.msh "$out"/
input=/dev/null
if [ -f "$case_dir/stdin" ]; then input="$case_dir/stdin"; fi
if [ -n "$par" ]; then
  cp "$case_dir/$par" "$out"/
  cd "$out"
  exec "$dg" "$par" < "$input"
fi
options=$(cat "$case_dir/options")

cd "$out"
# shellcheck disable=SC2086  # the options are a word list
exec "$dg" "$mesh" $options "$@" < "$input"
