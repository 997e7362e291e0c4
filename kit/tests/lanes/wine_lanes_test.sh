#!/bin/bash
# Two lanes' Wines are apart: while a program of lane B runs, lane A's
# wineserver is started and stopped (`--stop` ends every program of its
# prefix), and B's program must still run to its own end.
#
#   wine_lanes_test.sh WINE BIN_DIR
#     WINE     kit/scripts/wine64 or wine32, the machine's launcher
#     BIN_DIR  holds plughost.exe and the hang_action fixture
set -u
wine=$(realpath "$1") bin=$2
lanes=$(mktemp -d)
trap 'PACKPLUG_WINE_LANE=$lanes/a "$wine" --stop; PACKPLUG_WINE_LANE=$lanes/b "$wine" --stop; rm -rf "$lanes"' EXIT
cd "$bin" || exit 1
export PACKPLUG_WINE_LANE=$lanes/b
"$wine" --start
# Lane B's program: a call that hangs until plughost's own limit ends it.
"$wine" plughost.exe action --timeout 20 hang_action.dll x </dev/null >"$lanes/b.out" 2>&1 &
program=$!
sleep 5
PACKPLUG_WINE_LANE=$lanes/a "$wine" --start
PACKPLUG_WINE_LANE=$lanes/a "$wine" --stop
wait "$program"
status=$?
if [ "$status" -eq 10 ] && tr -d '\r' <"$lanes/b.out" | grep -qF "plughost: Action did not return within 20 s"; then
  echo "ok   lane B's program ran to its own end (exit 10) while lane A's Wine started and stopped"
else
  echo "FAIL lane B's program ended with status $status when lane A's Wine stopped:"
  cat "$lanes/b.out"
  exit 1
fi
