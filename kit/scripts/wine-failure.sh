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
  # Before its first thread exists a process's debug lines have no thread id.
  local wine_lines='^(wine|wineserver|wine client error)[: ]|^([0-9a-f]{4}:)?(err|fixme|warn):[a-z]|is not a valid registry file|Mismatched architecture'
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
