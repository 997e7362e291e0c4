#!/bin/bash
# Reading identity.cmake: values the plugin can show faithfully are taken and
# put in the forms the build needs; the rest are refused with a line naming
# the value. Runs cmake/identity.cmake on identities of its own, as
# configuring reads them, and on values given whole, as the generator checks
# them before it writes anything.
#
#   identity_test.sh KIT_DIR
set -u
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# identity CHANGES...: the project's identity with `set(NAME "VALUE")` lines
# replaced, read by cmake/identity.cmake; prints what it made or its error.
identity() {
  cp "$source_dir/tests/sample/identity.cmake" "$work/identity.cmake"
  local change
  for change in "$@"; do
    local name=${change%%=*} value=${change#*=}
    grep -v "^set($name " "$work/identity.cmake" >"$work/next" && mv "$work/next" "$work/identity.cmake"
    printf 'set(%s "%s")\n' "$name" "$value" >>"$work/identity.cmake"
  done
  cat >"$work/print.cmake" <<PRINT
include("$source_dir/cmake/identity.cmake")
message("\${PLUGIN_VERSION_ITEM}|\${PLUGIN_RESOURCE_VERSION}|\${PLUGIN_DESCRIPTION_BYTES}")
PRINT
  cmake -DPLUGIN_IDENTITY_FILE="$work/identity.cmake" -P "$work/print.cmake" 2>&1 | tr -s ' \n' ' '
}

# expect WANTED CHANGES...: the output holds WANTED.
expect() {
  local wanted=$1
  shift
  local output
  output=$(identity "$@")
  if grep -qF -- "$wanted" <<<"$output"; then
    printf 'ok   %s\n' "${*:-the project identity}"
  else
    printf 'FAIL %s\n  wanted "%s", got: %s\n' "$*" "$wanted" "$output"
    failures=$((failures + 1))
  fi
}

expect "01.00.0000|1, 0, 0, 0|" PLUGIN_VERSION=1.0.0.0
expect "02.03.0045|2, 3, 45, 0|" PLUGIN_VERSION=2.3.45
expect "99.99.9999|99, 99, 9999, 65535|" PLUGIN_VERSION=99.99.9999.65535
expect "MINOR 123 does not fit Info's version item 00.00.0000" PLUGIN_VERSION=1.123.4
expect "MAJOR 100 does not fit" PLUGIN_VERSION=100.0.0
expect "TWEAK 65536 does not fit" PLUGIN_VERSION=1.0.0.65536
expect "is not MAJOR.MINOR.PATCH" PLUGIN_VERSION=1.0
expect "PLUGIN_MAKER \"Exämple GmbH\" holds a character other than printable ASCII" \
  "PLUGIN_MAKER=Exämple GmbH"
expect 'PLUGIN_NAME "Say "hi"" holds a character' 'PLUGIN_NAME=Say \"hi\"'
expect "PLUGIN_DESCRIPTION is empty" PLUGIN_DESCRIPTION=
expect "PLUGIN_NUMBER_CODE \"12345678\" is not nine digits" PLUGIN_NUMBER_CODE=12345678
expect "is not four groups of six digits" PLUGIN_GROUP_CODE=000000-000000-000000
expect "PLUGIN_MODULE \"word count\" must be letters" "PLUGIN_MODULE=word count"
for module in plughost mirror racy_multi Kit_Tests packplug_text CON lpt1; do
  expect "PLUGIN_MODULE \"$module\" is a name the kit uses" "PLUGIN_MODULE=$module"
done
for text in 'a;b' 'a@b@' 'cost $5'; do
  expect "PLUGIN_NAME \"$text\" holds a character" "PLUGIN_NAME=$text"
done
# The packed description's length: 10, then 10 and each item's bytes.
expect "|1, 0, 0, 0|$((10 + 7 * 10 + 1 + 1 + 10 + 1 + 1 + 9 + 27))" PLUGIN_NAME=N \
  PLUGIN_SECOND_NAME=S PLUGIN_MAKER=M PLUGIN_DESCRIPTION=D PLUGIN_VERSION=1.0.0

# Values given whole (the generator's check): a newline anywhere, or CMake
# code in a value, is refused as it stands, never run or expanded.
given() {
  cmake -DPLUGIN_MODULE=sample -DPLUGIN_VERSION=1.0.0 -DPLUGIN_NAME="$1" -DPLUGIN_SECOND_NAME=S \
    -DPLUGIN_MAKER=M -DPLUGIN_DESCRIPTION=D -DPLUGIN_PRODUCT=P -DPLUGIN_NUMBER_CODE=000000000 \
    -DPLUGIN_GROUP_CODE=000000-000000-000000-000000 -P "$source_dir/cmake/identity.cmake" 2>&1
}
for text in $'Fine\nfile(WRITE /tmp/injected x)' $'Name\n' '${CMAKE_COMMAND}' '$ENV{HOME}'; do
  output=$(given "$text")
  if grep -qF "holds a character" <<<"$output"; then
    printf 'ok   refused whole: %q\n' "$text"
  else
    printf 'FAIL %q was not refused: %s\n' "$text" "$output"
    failures=$((failures + 1))
  fi
done
if [ -n "$(given 'Plain Name')" ]; then
  printf 'FAIL a plain name was refused: %s\n' "$(given 'Plain Name')"
  failures=$((failures + 1))
fi

# The generator refuses at once, writing nothing, what configuring would
# refuse, and a project inside the kit.
generate() {
  bash "$source_dir/../scripts/new-plugin.sh" "$@" 2>&1
}
for case in 'PLUGIN_NAME "A$B" holds a character|'"$work/gen"'|--name|A$B|--version|1.0.0' \
  'MAJOR 100 does not fit|'"$work/gen"'|--name|A|--version|100.4.2' \
  'PLUGIN_MODULE "plughost" is a name the kit uses|'"$work/gen"'|--name|A|--version|1.0.0|--module|plughost' \
  'is inside the kit|'"$source_dir/generated"'|--name|A|--version|1.0.0'; do
  IFS='|' read -r -a parts <<<"$case"
  output=$(generate "${parts[1]}" --maker M "${parts[@]:2}")
  if grep -qF -- "${parts[0]}" <<<"$output" && [ ! -e "${parts[1]}" ]; then
    printf 'ok   generator refuses: %s\n' "${parts[0]}"
  else
    printf 'FAIL generator: wanted "%s" and no %s, got: %s\n' "${parts[0]}" "${parts[1]}" "$output"
    failures=$((failures + 1))
  fi
done

if [ $failures -ne 0 ]; then
  echo "identity: $failures case(s) failed"
  exit 1
fi
echo "identity: all cases passed"
