#!/bin/sh
# Runs a test program under openbox on the X server of this session (xvfb-run gives one): openbox is
# started, and the program begins once openbox says it is up. Usage: under-openbox.sh OPENBOX PROGRAM
set -eu
openbox="$1"
program="$2"
ready="$(mktemp -u)"
"$openbox" --sm-disable --startup "touch $ready" 2>/dev/null &
waited=0
while [ ! -e "$ready" ] && [ "$waited" -lt 400 ]; do
  sleep 0.05
  waited=$((waited + 1))
done
rm -f "$ready"
exec "$program"
