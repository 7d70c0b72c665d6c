#!/bin/sh
# Makes a picture of the wall from the door's own output: a scratch node whose
# callers type a few lines, then the door's screen as the sysop sees it (80x25,
# in tmux), turned into HTML by tools/screen-to-html.pl and photographed by
# chromium. Needs tmux, perl and chromium (make test installs them).
#   tools/wall-picture.sh BUILD_DIR OUT.png
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR OUT.png" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
out=$2
tools=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server="vorlith-picture-$$"
trap 'tmux -L "$server" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/node"
"$build/vorlith-node" create "$work/node" 1 UserName="Vorlith Sysop" >/dev/null

# Waits (at most 10 s) until the door's screen shows $1.
wait_for() {
  i=0
  while ! tmux -L "$server" capture-pane -p -t picture 2>/dev/null | grep -qF "$1"; do
    i=$((i + 1))
    if [ $i -gt 100 ]; then echo "$0: the door never showed \"$1\"" >&2; exit 1; fi
    sleep 0.1
  done
}

start_door() {
  tmux -L "$server" new-session -d -s picture -x 80 -y 25 \
    "cd '$work/node' && SYSTEM='$work/node/' TERM=xterm-256color '$build/vorlith' 1; sleep 60"
  wait_for "pUSH eNTER 2 x-IT"
}

for line in "Greetings from node 1!" "First time here, nice wall" "@X0EYellow is the colour of the day" \
            "Who else remembers 2400 baud?" "See you all at the next meet" "Hello from the sysop"; do
  start_door
  tmux -L "$server" send-keys -t picture -l "$line"
  tmux -L "$server" send-keys -t picture Enter
  i=0
  while ! grep -qF "$line" "$work/node/vorlith.dat" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 100 ]; then echo "$0: the wall never took \"$line\"" >&2; exit 1; fi
    sleep 0.1
  done
  tmux -L "$server" kill-session -t picture
done

start_door
tmux -L "$server" capture-pane -p -e -t picture | perl "$tools/screen-to-html.pl" >"$work/screen.html"
mkdir "$work/profile"
sandbox=""
if [ "$(id -u)" = 0 ]; then sandbox="--no-sandbox"; fi  # chromium's sandbox refuses to run as root
HOME=$work timeout 120 chromium --headless --disable-gpu $sandbox --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" --hide-scrollbars \
  --window-size=800,520 --screenshot="$work/shot.png" "file://$work/screen.html" 2>"$work/chromium.err" ||
  { cat "$work/chromium.err" >&2; exit 1; }
cp "$work/shot.png" "$out"
echo "$out"
