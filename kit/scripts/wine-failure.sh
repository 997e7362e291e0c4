# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under Wine: tells Wine's
# own failure apart from the program's verdict.
#
#   packplug_wine_failure LOG STATUS PROGRAM
#
# Prints "Wine failed to run PROGRAM (status N); Wine said: ..." and returns
# 0 when the log holds no line of the program's own (Wine could not start it,
# or it was ended before it wrote a word: a wineserver ending its programs
# gives status 1 and no output); returns 1, printing nothing, otherwise.
packplug_wine_failure() {
  local log=$1 status=$2 program=$3
  # Wine's own lines, as its loader and server print them whatever WINEDEBUG.
  local wine_lines='^(wine|wineserver|wine client error)[: ]|^[0-9a-f]{4}:(err|fixme|warn):|is not a valid registry file|Mismatched architecture'
  # Straight from the file: grep -q ends early, which a pipe under pipefail
  # would count as a failure.
  if grep -qvE "$wine_lines|^[[:space:]]*$" "$log"; then
    return 1
  fi
  local said
  said=$(tr -d '\r' <"$log" | grep -E "$wine_lines" | head -n 5 | paste -sd ';' - | sed 's/;/; /g')
  printf 'Wine failed to run %s (status %s); Wine said: %s\n' "$(basename "$program")" "$status" \
    "${said:-nothing}"
  return 0
}

# packplug_wine_ran_nothing LOG STATUS [RESULT]: true when a start came to
# nothing at all: status 1, not a byte of output, and no RESULT file. Wine
# ends a program that way, now and then, before any of it runs (a program's
# own failure says something, or leaves its result); such a start is made
# once more, and the caller says so.
packplug_wine_ran_nothing() {
  [ "$2" -eq 1 ] && [ ! -s "$1" ] && { [ -z "${3:-}" ] || [ ! -e "$3" ]; }
}
