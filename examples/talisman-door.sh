#!/bin/sh
# The door for Talisman, which runs a door's command with the node number and
# the caller's socket as its two arguments: name the node's drop file where
# your Talisman writes it.
#   $1: node number, $2: the caller's socket
exec /usr/bin/vorlith-node run /path/to/talisman/node"$1"/door.sys \
     --wall /srv/vorlith --node "$1" --line "fd:$2,telnet"
