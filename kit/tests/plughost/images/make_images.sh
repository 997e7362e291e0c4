#!/bin/bash
# Makes tiny64.dll and tiny32.dll, the PE reader's test images, from tiny.c,
# tiny.def and tiny.rc with the MinGW toolchains; kept in the repository so
# that the native tests need no cross compiler.
set -eu
cd "$(dirname "$0")"
for triple in x86_64-w64-mingw32:tiny64:DllMain i686-w64-mingw32:tiny32:_DllMain@12; do
  IFS=: read -r prefix out entry <<<"$triple"
  "$prefix-windres" tiny.rc -O coff -o "/tmp/$out.res.o"
  "$prefix-gcc" -Os -shared -nostdlib -s -Wl,--no-insert-timestamp -Wl,--dynamicbase -Wl,--nxcompat \
    -Wl,-e,"$entry" -Wl,--enable-stdcall-fixup -o "$out.dll" tiny.c tiny.def "/tmp/$out.res.o" -lkernel32
  rm -f "/tmp/$out.res.o"
done
