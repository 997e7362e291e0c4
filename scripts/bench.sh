#!/bin/bash
# Runs every benchmark and writes the table to BENCHMARKS.md:
#   the loaded x86_64 plugin against its unavoidable work, under wine64;
#   peak memory for a 4 MiB request (native, counting allocator);
#   the size of the shipped i686 DLL;
#   packed-list writer and reader throughput against memcpy (Google Benchmark).
# Times are only comparable within one run; run it on a quiet machine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash kit/scripts/setup.sh
for preset in bench windows-x64 windows-x86; do
  cmake --preset $preset >/dev/null
done
PLUGIN_FILE=pellomark.dll
cmake --build --preset bench >/dev/null
cmake --build --preset windows-x64 --target pellomark pellomark_bench >/dev/null
cmake --build --preset windows-x86 --target pellomark >/dev/null

table=$(mktemp)
trap 'rm -f "$table"' EXIT
(cd build/windows-x64/bin && ../../../kit/scripts/wine64 pellomark_bench.exe --asks-administrator --targets "$PLUGIN_FILE" | tr -d '\r') >"$table"
build/bench/bin/memory_peak >>"$table"
fresh=$(awk '/^fresh-4MiB-first-fill-ms/ {print $2}' "$table")
# The plugin's and the baseline's growth from 1 MiB to 4 MiB, from this run's rows.
read -r plugin_growth growth < <(awk -F'|' '
  /1 MiB argument/ {plugin1 = $3 + 0; base1 = $4 + 0}
  /4 MiB argument/ {plugin4 = $3 + 0; base4 = $4 + 0}
  END { if (plugin1 > 0 && base1 > 0) printf "%.2f %.2f\n", plugin4 / plugin1, base4 / base1
        else print "? ?" }' "$table")
size=$(stat -c %s "build/windows-x86/bin/$PLUGIN_FILE")
awk -v size="$size" -v file="$PLUGIN_FILE" 'BEGIN {
  printf "| size of the shipped i686 %s | %.1f KiB | 100 KiB | %.2f | <= 1.0 | %s |\n",
    file, size / 1024, size / 102400, size <= 102400 ? "met" : "missed" }' >>"$table"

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
  echo "BSTR, and the administrator check."
  echo
  echo "| figure | plugin | baseline | ratio | target | |"
  echo "|---|---|---|---|---|---|"
  grep '^| [A-Za-z]' "$table" | grep -v '^| figure'
  echo
  echo "In this run the plugin's time grew ${plugin_growth}-fold from a 1 MiB to a"
  echo "4 MiB request, and the baseline's, which does only the unavoidable work,"
  echo "${growth}-fold; a newly committed 4 MiB buffer took $fresh ms to fill for the"
  echo "first time. Growth past fourfold that the baseline shares comes from the"
  echo "platform (wine64 maps blocks this large afresh at every allocation), not"
  echo "from the plugin. The plugin must convert the request into a buffer of its"
  echo "own, which the baseline, converting into an existing buffer, never pays;"
  echo "apart from that buffer it adds one scan of the UTF-16 text for its length,"
  echo "and the reply is converted straight into its BSTR."
  echo
  echo "## Packed lists, native"
  echo
  echo "| benchmark | item | throughput |"
  echo "|---|---|---|"
  echo "$throughput"
} >BENCHMARKS.md
cat BENCHMARKS.md
