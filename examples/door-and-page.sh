#!/bin/sh
# The door, then the wall's web page made again at once, for a BBS that runs
# a door's command with the node number (here as the script's argument) and
# SYSTEM already set; with the drop-file bridge,
# "vorlith-node run DROPFILE --wall /srv/vorlith" takes the place of the
# vorlith line.
cd /srv/vorlith || exit 1
/usr/bin/vorlith "$1"
status=$?
/usr/bin/vorlith-node wall . --format html --output /var/www/html/wall.html
exit $status
