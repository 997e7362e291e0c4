#!/bin/bash
# Turns a crash line into function, file and line, with the symbols of the
# build that shipped. The line is plughost's ("... in pellomark.dll at offset
# 0x78be") or a host's ("pellomark.dll+0x78be", often "PELLOMARK.DLL+0x78be"),
# pasted whole.
#
#   crash-line.sh SYMBOLS_DIR "CRASH LINE"     (or the line on standard input)
#
# SYMBOLS_DIR holds MODULE.debug for each shipped MODULE (the build's
# symbols/ folder, or the symbols archive beside a release).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: crash-line.sh SYMBOLS_DIR [\"CRASH LINE\"]" >&2; exit 2; }
symbols=$1
line=${2:-$(cat)}
# Windows names a module in any letter case.
shopt -s nocasematch
if [[ $line =~ ([A-Za-z0-9_.-]+\.(dll|exe))(\ at\ offset\ |\+)(0x[0-9A-Fa-f]+) ]]; then
  module=${BASH_REMATCH[1]} offset=$(printf '0x%x' "${BASH_REMATCH[4]}")
else
  echo "crash-line: no MODULE at offset 0x... or MODULE+0x... in: $line" >&2
  exit 2
fi
shopt -u nocasematch
debug=$symbols/$module.debug
if [ ! -f "$debug" ]; then
  for candidate in "$symbols"/*.debug; do
    if [ -f "$candidate" ] && [ "$(basename "${candidate,,}")" = "${module,,}.debug" ]; then
      debug=$candidate
      module=$(basename "$candidate" .debug)
      break
    fi
  done
fi
[ -f "$debug" ] || { echo "crash-line: no symbols for $module in $symbols ($debug)" >&2; exit 1; }
case $(objdump -f "$debug" 2>/dev/null | sed -n 's/.*file format //p') in
  pei-i386) tools=i686-w64-mingw32 ;;
  pei-x86-64) tools=x86_64-w64-mingw32 ;;
  *) echo "crash-line: $debug is not a Windows image's symbols" >&2; exit 1 ;;
esac
base=$("$tools-objdump" -p "$debug" | awk '$1 == "ImageBase" { print $2 }')
address=$(printf '0x%x' $((0x$base + offset)))

# demangle NAME: a C++ name as the source spells it. Not addr2line's own
# -C: at 32 bits it takes the target's leading underscore off the _Z name
# the debug information holds, which leaves no C++ name to demangle.
demangle() {
  "$tools-c++filt" -n -- "$1"
}

# addr2line gives a function line and a file:line line for the place, then
# for each function it was inlined into.
frames=$("$tools-addr2line" -f -i -e "$debug" "$address")
echo "$module+$offset (address $address):"
lead="  "
while IFS= read -r function && IFS= read -r place; do
  echo "$lead$(demangle "$function") at $place"
  lead="   (inlined by) "
done <<<"$frames"
