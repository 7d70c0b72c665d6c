#!/bin/sh
# Makes a sample node in BUILD_DIR/demo for trying the door: CONFIG.1 and
# RODIVO.1 for a local caller, or with "remote" for a caller on COM1 at 115200.
# A wall file already in the directory is left as it is.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ] || { [ $# -eq 2 ] && [ "$2" != remote ]; }; then
  echo "usage: $0 BUILD_DIR [remote]" >&2
  exit 2
fi

build=$1
demo=$build/demo
mkdir -p "$demo"

if [ $# -eq 2 ]; then
  "$build/vorlith-node" create "$demo" 1 LocalOnly=0 EmulationCode=ANS ConnectBaud=115200
else
  "$build/vorlith-node" create "$demo" 1
fi
echo "demo node in $demo"
