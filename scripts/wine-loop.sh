#!/bin/bash
# Starts a short plughost call COUNT times back to back under one lane's
# persistent wineserver, as the lanes do, and counts the starts that came to
# nothing (status 1, not a byte of output). Each such start's Wine log is
# kept in OUT.
#
#   wine-loop.sh LAUNCHER BIN_DIR COUNT OUT [WINEDEBUG]
#
# The calls run in a lane of their own (a copy of the machine's prefix in
# OUT/lane), which nothing else starts or stops. BIN_DIR holds plughost.exe
# and the fixtures. The log channels default to Wine's errors and its process
# starts, which is what tells a start Wine failed from one the program ended.
# Each run also notes whether the lane's wineserver is still the same
# process: a server that ended takes every program of the lane with it.
set -uo pipefail
wine=$(realpath "$1") bin=$2 count=$3 out=$4
export WINEDEBUG=${5:-err+all,+process}
mkdir -p "$out"
export PACKPLUG_WINE_LANE=$out/lane
# A lane's generated launcher sets that lane's prefix: the kit's launcher
# behind it is the one to call.
launcher=$(sed -n "s/^exec '\(.*\)' \"\$@\"$/\1/p" "$wine")
launcher=${launcher:-$wine}
# The wineserver of the lane's prefix: the process whose working folder is
# the prefix's server folder (named from its device and inode).
server_pid() {
  local pid
  for pid in $(pgrep -x wineserver64; pgrep -x wineserver); do
    case $(readlink "/proc/$pid/cwd" 2>/dev/null) in
      */server-$(stat -c '%D' "$PACKPLUG_WINE_LANE/prefix")-$(printf '%x' "$(stat -c '%i' "$PACKPLUG_WINE_LANE/prefix")")) echo "$pid" ;;
    esac
  done
}
"$launcher" --start
restarts=0
server=$(server_pid)
echo "the lane's wineserver: ${server:-none found}"
silent=0 other=0
for ((run = 1; run <= count; run++)); do
  case $((run % 3)) in
    0) args=(check --level 1 --seed 1 "$bin/abort_action.dll") want=9 ;;
    1) args=(info "$bin/kitsample.dll") want=0 ;;
    2) args=(check --level 1 --seed 1 "$bin/missing_window.dll") want=1 ;;
  esac
  "$launcher" "$bin/plughost.exe" "${args[@]}" </dev/null >"$out/stdout" 2>"$out/stderr"
  status=$?
  now=$(server_pid)
  if [ "$now" != "$server" ]; then
    restarts=$((restarts + 1))
    echo "run $run: the lane's wineserver changed (${server:-none} -> ${now:-none})"
    server=$now
  fi
  if [ "$status" -eq 1 ] && [ ! -s "$out/stdout" ]; then
    silent=$((silent + 1))
    cp "$out/stderr" "$out/silent-$run.log"
    echo "run $run: status 1, nothing printed (${args[*]}); Wine's log: $out/silent-$run.log"
  elif [ "$status" -ne "$want" ]; then
    other=$((other + 1))
    cp "$out/stdout" "$out/other-$run.out"
    cp "$out/stderr" "$out/other-$run.log"
    echo "run $run: status $status, wanted $want (${args[*]})"
  fi
done
"$launcher" --stop
echo "$count starts: $silent silent, $other with another status; the wineserver changed $restarts times"
[ "$silent" -eq 0 ] && [ "$other" -eq 0 ]
