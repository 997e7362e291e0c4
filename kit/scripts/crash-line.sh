#!/bin/bash
# Turns a crash line into function, file and line, with the symbols of the
# build that shipped. The line is plughost's ("... in pellomark.dll at offset
# 0x78be") or a host's ("pellomark.dll+0x78be"), pasted whole.
#
#   crash-line.sh SYMBOLS_DIR "CRASH LINE"     (or the line on standard input)
#
# SYMBOLS_DIR holds MODULE.debug for each shipped MODULE (the build's
# symbols/ folder, or the symbols archive beside a release).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: crash-line.sh SYMBOLS_DIR [\"CRASH LINE\"]" >&2; exit 2; }
symbols=$1
line=${2:-$(cat)}
if [[ $line =~ ([A-Za-z0-9_.-]+\.(dll|exe))(\ at\ offset\ |\+)(0x[0-9A-Fa-f]+) ]]; then
  module=${BASH_REMATCH[1]} offset=${BASH_REMATCH[4]}
else
  echo "crash-line: no MODULE at offset 0x... or MODULE+0x... in: $line" >&2
  exit 2
fi
debug=$symbols/$module.debug
[ -f "$debug" ] || { echo "crash-line: no symbols for $module in $symbols ($debug)" >&2; exit 1; }
case $(objdump -f "$debug" 2>/dev/null | sed -n 's/.*file format //p') in
  pei-i386) tools=i686-w64-mingw32 ;;
  pei-x86-64) tools=x86_64-w64-mingw32 ;;
  *) echo "crash-line: $debug is not a Windows image's symbols" >&2; exit 1 ;;
esac
base=$("$tools-objdump" -p "$debug" | awk '$1 == "ImageBase" { print $2 }')
address=$(printf '0x%x' $((0x$base + offset)))
echo "$module+$offset (address $address):"
"$tools-addr2line" -f -C -i -p -e "$debug" "$address" | sed 's/^/  /'
