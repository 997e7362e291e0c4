#!/bin/bash
# Static check of a built plugin DLL: what a host relies on before it calls
# anything. Reads the image with objdump, readpe and windres only, and takes
# its expectations (file name, version, maker, product) from the identity the
# build read (MODULE-identity.sh in the build directory).
#
#   contract_check.sh PLUGIN.dll i686|x86_64 IDENTITY_SH
set -u
dll=$1
arch=$2
identity=$3
if [ ! -f "$identity" ]; then
  echo "contract: no $identity beside the build" >&2
  exit 2
fi
# shellcheck source=/dev/null
. "$identity"
case $arch in
  i686) machine=0x14c; prefix=i686-w64-mingw32; required_characteristics="DYNAMIC_BASE NX_COMPAT" ;;
  x86_64) machine=0x8664; prefix=x86_64-w64-mingw32
    required_characteristics="HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT" ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac

# The exports as plugin/exports.txt states them: "name:ordinal" in ordinal
# order, and "name routine" for each name bound to another's routine.
export_table=$(dirname "$0")/../plugin/exports.txt
expected_exports=$(awk '!/^#/ && NF {printf "%s%s:%s", (n++ ? " " : ""), $1, $2}' "$export_table")
bound_exports=$(awk '!/^#/ && NF && $3 != $1 {print $1, $3}' "$export_table")

failures=0
pass() { printf '  ok    %s\n' "$1"; }
fail() { printf '  FAIL  %s\n' "$1"; failures=$((failures + 1)); }
check() { if eval "$2"; then pass "$1"; else fail "$1"; fi; }

echo "contract of $dll ($arch), $(stat -c %s "$dll") bytes"

coff=$(readpe -h coff "$dll")
optional=$(readpe -h optional "$dll")
actual_machine=$(awk '/Machine:/ {print $2; exit}' <<<"$coff")
check "machine $actual_machine" '[ "$actual_machine" = "$machine" ]'
check "no link timestamp" 'grep -q "Date/time stamp: *0 " <<<"$coff"'
characteristics=$(awk '/DLL characteristics:/ {print $3; exit}' <<<"$optional")
declare -A characteristic_bits=([HIGH_ENTROPY_VA]=0x20 [DYNAMIC_BASE]=0x40 [NX_COMPAT]=0x100)
for flag in $required_characteristics; do
  check "DllCharacteristics $characteristics has $flag" \
    '(( (characteristics & characteristic_bits[$flag]) != 0 ))'
done

# Exports as "name ordinal address".
exports=$(readpe -e "$dll" | awk '
  /Ordinal:/ {ordinal = $2} /Address:/ {address = $2}
  /Name:/ && ordinal != "" {print $2, ordinal, address; ordinal = ""}')
module_name=$(readpe -e "$dll" | awk '/Name:/ {print $2; exit}')
check "export table names the module $PLUGIN_FILE" '[ "$module_name" = "$PLUGIN_FILE" ]'
actual=$(awk '{printf "%s%s:%s", (NR > 1 ? " " : ""), $1, $2}' <<<"$exports")
check "exports $actual" '[ "$actual" = "$expected_exports" ]'
address_of() { awk -v name="$1" '$1 == name {print $3}' <<<"$exports"; }
while read -r name routine; do
  check "$routine and $name at one address" \
    '[ -n "$(address_of "$routine")" ] && [ "$(address_of "$routine")" = "$(address_of "$name")" ]'
done <<<"$bound_exports"

# cdecl: the caller removes the arguments, so each export returns with a
# plain ret, never ret N.
image_base=$(awk '/ImageBase:/ {print $2; exit}' <<<"$optional")
while read -r name ordinal address; do
  start=$((image_base + address))
  ret=$("$prefix-objdump" -d --start-address=$start --stop-address=$((start + 512)) "$dll" |
    grep -m1 -E $'\t''ret' | sed -E 's/.*\t(ret[^#]*).*/\1/; s/ +$//')
  check "$name returns with '${ret:-nothing found}'" '[ "$ret" = "ret" ]'
done <<<"$exports"

# Imports only from system DLLs is plughost's image step's to judge (the
# plugin's NAME_check), by the kit's one rule of what a system DLL is.

resource=$("$prefix-windres" -i "$dll" -J coff -O rc 2>/dev/null)
for line in "FILEVERSION $PLUGIN_RESOURCE_VERSION" "PRODUCTVERSION $PLUGIN_RESOURCE_VERSION" \
  'BLOCK "040904b0"' "VALUE \"CompanyName\", \"$PLUGIN_MAKER\"" \
  "VALUE \"FileDescription\", \"$PLUGIN_PRODUCT\"" \
  "VALUE \"FileVersion\", \"$PLUGIN_RESOURCE_VERSION\"" \
  "VALUE \"InternalName\", \"$PLUGIN_MODULE\"" "VALUE \"OriginalFilename\", \"$PLUGIN_FILE\"" \
  "VALUE \"ProductName\", \"$PLUGIN_PRODUCT\"" \
  "VALUE \"ProductVersion\", \"$PLUGIN_RESOURCE_VERSION\"" 'VALUE "Translation", 0x409, 1200'; do
  check "version resource: $line" 'grep -qF "$line" <<<"$resource"'
done
check "version resource has exactly seven strings" \
  '[ "$(grep -c "^ *VALUE \"[A-Za-z]*\", \"" <<<"$resource")" = 7 ]'

if [ $failures -ne 0 ]; then
  echo "contract: $failures check(s) failed"
  exit 1
fi
echo "contract: all checks passed"
