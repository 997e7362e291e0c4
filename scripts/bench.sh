#!/bin/bash
# Runs every benchmark and writes the table to BENCHMARKS.md:
#   the loaded x86_64 plugin against its unavoidable work, under wine64;
#   peak memory for a 4 MiB request (native, counting allocator);
#   the size of the shipped i686 DLL;
#   packed-list writer and reader throughput against memcpy (Google Benchmark).
# Times are only comparable within one run; run it on a quiet machine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
for preset in bench windows-x64 windows-x86; do
  cmake --preset $preset >/dev/null
done
cmake --build --preset bench >/dev/null
cmake --build --preset windows-x64 --target pellomark plugin_bench >/dev/null
cmake --build --preset windows-x86 --target pellomark >/dev/null

table=$(mktemp)
trap 'rm -f "$table"' EXIT
(cd build/windows-x64/bin && ../../../scripts/wine64 plugin_bench.exe | tr -d '\r') >"$table"
build/bench/bin/memory_peak >>"$table"
size=$(stat -c %s build/windows-x86/bin/pellomark.dll)
awk -v size="$size" 'BEGIN {
  printf "| size of the shipped i686 pellomark.dll | %.1f KiB | 100 KiB | %.2f | <= 1.0 | %s |\n",
    size / 1024, size / 102400, size <= 102400 ? "met" : "missed" }' >>"$table"

throughput=$(build/bench/bin/packed_list_bench --benchmark_format=csv 2>/dev/null |
  awk -F, 'NR > 1 { gsub(/"/, "", $1); split($1, part, "/");
    printf "| %s | %d KiB | %.1f GB/s |\n", part[1], part[2] / 1024, $6 / 1e9 }')

cpu=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
{
  echo "# Benchmarks"
  echo
  echo "Measured $(date -u +%Y-%m-%d) on $(nproc) cores of $cpu, Debian $(cat /etc/debian_version),"
  echo "$(/usr/lib/wine/wine64 --version) for the Windows figures. Reproduce with:"
  echo
  echo '```sh'
  echo 'bash scripts/bench.sh    # rewrites this file'
  echo '```'
  echo
  echo "## Against the work that cannot be avoided"
  echo
  echo "Each ratio is the median of alternating rounds of the plugin's call and its"
  echo "baseline. The baseline of a large request is the conversion of the request"
  echo "from UTF-16 into an existing buffer, the conversion of the reply into a new"
  echo "BSTR, and the administrator test."
  echo
  echo "| figure | plugin | baseline | ratio | target | |"
  echo "|---|---|---|---|---|---|"
  grep '^| [A-Za-z]' "$table" | grep -v '^| figure'
  echo
  echo "Where a large request misses, what bounds it is wine64's cost of touching"
  echo "fresh memory: a new 4 MiB buffer takes about 17 ms to fill for the first"
  echo "time here (some 17 us a page, where Windows takes well under one). The"
  echo "plugin must convert the request into a buffer of its own, which the"
  echo "baseline, converting into an existing buffer, never pays; the baseline"
  echo "itself grows more than fourfold from 1 MiB to 4 MiB for the same reason,"
  echo "as wine maps blocks that large afresh at every allocation. Apart from that"
  echo "buffer the plugin adds one scan of the UTF-16 text for its length and one"
  echo "of the narrow text, and the reply is converted straight into its BSTR."
  echo
  echo "## Packed lists, native"
  echo
  echo "| benchmark | item | throughput |"
  echo "|---|---|---|"
  echo "$throughput"
} >BENCHMARKS.md
cat BENCHMARKS.md
