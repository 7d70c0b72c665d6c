#!/bin/sh
# The door, then the wall's web page made again at once, for a BBS that runs
# a door's command with the node number (here as the script's argument) and
# SYSTEM already set; with the drop-file bridge,
# "vorlith-node run DROPFILE --wall /srv/vorlith" takes the place of the
# vorlith line.
cd /srv/vorlith || exit 1
# The door runs in the background so that the BBS's SIGHUP (the caller hung
# up) or SIGTERM reaches it: a shell waiting for a command in the foreground
# would die of the signal and leave the door serving nobody. Its standard
# input is the caller's terminal, kept on descriptor 3 (a background command
# of a script would get /dev/null).
exec 3<&0
/usr/bin/vorlith "$1" <&3 3<&- &
door=$!
exec 3<&-
trap 'kill -HUP $door' HUP
trap 'kill -TERM $door' TERM
# A signal ends wait early: wait again until the door itself has ended.
while wait $door; status=$?; kill -0 $door 2>/dev/null; do :; done
/usr/bin/vorlith-node wall . --format html --output /var/www/html/wall.html
exit $status
