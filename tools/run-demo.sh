#!/bin/sh
# Runs the demo node of BUILD_DIR: a local caller with the sysop's screen when
# this terminal has room for it (80 columns by 25 rows), else the same visit as
# a caller on this terminal (the caller's screen, no status bar), which fits in
# fewer rows. A wall file already in build/demo is kept.
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$1
demo=$(cd "$build" && pwd)/demo

rows=0
cols=0
if [ -t 0 ] && [ -t 1 ] && size=$(stty size 2>/dev/null); then
  rows=${size% *}
  cols=${size#* }
fi

if [ "$rows" -gt 0 ] && { [ "$rows" -lt 25 ] || [ "$cols" -lt 80 ]; }; then
  echo "The sysop's screen needs 80 columns by 25 rows; this terminal is $cols by $rows."
  echo "Running the demo as a caller on this terminal instead (no status bar)."
  "$(dirname "$0")/make-demo-node.sh" "$build" remote
  cd "$demo"
  status=0
  SYSTEM=$demo/ VORLITH_COM1=stdio VORLITH_SCREEN=none ../vorlith 1 || status=$?
  echo "That was the caller's side; in a terminal of 80 by 25 make demo shows the sysop's screen."
  exit "$status"
fi
"$(dirname "$0")/make-demo-node.sh" "$build"
cd "$demo"
SYSTEM=$demo/ exec ../vorlith 1
