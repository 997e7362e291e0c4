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

# identity CHANGES...: the kit's sample identity, under a module name of its
# own (kitsample is the kit's), with `set(NAME "VALUE")` lines replaced, read
# by cmake/identity.cmake; prints what it made or its error.
identity() {
  cp "$source_dir/tests/sample/identity.cmake" "$work/identity.cmake"
  local change
  for change in PLUGIN_MODULE=sample "$@"; do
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
# The kit's own targets (a fixture's is packplug_fixture_NAME), and names
# whose plugin targets would be one (kit_tests, rights_unwinding_tests);
# every target a configured kit defines is tried further down.
for module in plughost PlugHost_Symbols packplug_fixture_mirror Packplug_Fixture_Standard Kit_Tests \
  packplug_next kit rights_unwinding; do
  expect "PLUGIN_MODULE \"$module\" is a name the kit uses" "PLUGIN_MODULE=$module"
done
for module in CON lpt1; do
  expect "PLUGIN_MODULE \"$module\" is a name Windows reserves" "PLUGIN_MODULE=$module"
done
expect "PLUGIN_MODULE \"All\" is a name CMake reserves" PLUGIN_MODULE=All
expect "|1, 0, 0, 0|" PLUGIN_MODULE=plughosted PLUGIN_VERSION=1.0.0
# Each value within its limit, at once: the version resource's 16-bit
# lengths would wrap past them, with no error from windres.
long() { head -c "$1" /dev/zero | tr '\0' "${2:-x}"; }
expect "|1, 0, 0, 0|$((10 + 7 * 10 + 256 * 3 + 1024 + 10 + 9 + 27))" PLUGIN_VERSION=1.0.0 \
  "PLUGIN_MODULE=$(long 64)" "PLUGIN_NAME=$(long 256)" "PLUGIN_SECOND_NAME=$(long 256)" \
  "PLUGIN_MAKER=$(long 256)" "PLUGIN_PRODUCT=$(long 256)" "PLUGIN_DESCRIPTION=$(long 1024)"
for case in MODULE:65:64 NAME:257:256 SECOND_NAME:300:256 MAKER:257:256 PRODUCT:40000:256 \
  DESCRIPTION:1025:1024; do
  IFS=: read -r field length limit <<<"$case"
  expect "PLUGIN_$field is $length characters long; the limit is $limit" \
    "PLUGIN_$field=$(long "$length" a)"
done
for module in --- -x _x; do
  expect "PLUGIN_MODULE \"$module\" must be letters, digits, _ or -, starting with a letter or digit" \
    "PLUGIN_MODULE=$module"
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
# given_module MODULE: the identity's check of MODULE with plain values.
given_module() {
  cmake -DPLUGIN_MODULE="$1" -DPLUGIN_VERSION=1.0.0 -DPLUGIN_NAME=N -DPLUGIN_SECOND_NAME=S \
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

# The kit's targets as CMake defines them, the kit configured for the
# Windows lanes and for the native one with every option that adds targets:
# each is refused as a module. Configuring builds nothing.
configure() {
  local tree=$work/configured-$1
  shift
  mkdir -p "$tree/.cmake/api/v1/query"
  touch "$tree/.cmake/api/v1/query/codemodel-v2"
  timeout 300 cmake -S "$source_dir" -B "$tree" -G Ninja -DPACKPLUG_KIT_TESTS=ON "$@" \
    >"$tree.log" 2>&1 || { echo "FAIL configuring the kit ($*):"; cat "$tree.log"; return 1; }
  cat >"$work/targets.cmake" <<'TARGETS'
file(GLOB codemodel ${REPLY}/codemodel-v2-*.json)
file(READ ${codemodel} json)
string(JSON count LENGTH "${json}" configurations 0 targets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" configurations 0 targets ${i} name)
  file(APPEND ${OUTPUT} "${name}\n")
endforeach()
TARGETS
  cmake -DREPLY="$tree/.cmake/api/v1/reply" -DOUTPUT="$work/targets" -P "$work/targets.cmake"
}
rm -f "$work/targets"
if configure windows -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-x86_64-w64-mingw32.cmake" &&
  configure native -DPACKPLUG_BENCH=ON -DPACKPLUG_FUZZ=ON && [ -s "$work/targets" ]; then
  taken=""
  for target in $(sort -u "$work/targets"); do
    if given_module "$target" >/dev/null; then taken="$taken $target"; fi
  done
  if [ -z "$taken" ]; then
    echo "ok   every target of the configured kit is refused as a module"
  else
    echo "FAIL the kit's targets taken as a module:$taken"
    failures=$((failures + 1))
  fi
else
  failures=$((failures + 1))
fi

# The generator refuses at once, writing nothing, what configuring would
# refuse, and a project inside the kit, by any path; a step that fails after
# it has begun takes back what it made. places/ holds every DIR outside the
# kit, and a link into the kit.
generate() {
  PACKPLUG_KIT_CACHE=$work/kit-cache timeout 120 bash "$source_dir/scripts/new-plugin.sh" "$@" 2>&1
}
places=$work/places
mkdir -p "$places/empty" "$work/bin"
ln -s "$source_dir" "$places/kit-link"
# A kit release unpacked into an author's own repository, untracked there:
# a project beside it is outside the kit, one inside its folder is not.
unrelated=$work/author-repository
mkdir -p "$unrelated"
git -C "$unrelated" init -q
bash "$source_dir/scripts/kit-archive.sh" HEAD 9.9.9 "$work/kit-9.9.9.tar.gz"
tar -xzf "$work/kit-9.9.9.tar.gz" -C "$unrelated"
unpacked=$unrelated/packplug-kit-9.9.9/kit
beside=$(PACKPLUG_KIT_CACHE=$work/kit-cache timeout 120 bash "$unpacked/scripts/new-plugin.sh" \
  "$unrelated/wordcount" --name A --maker M --version 1.0.0 --kit-url "file://$work/kit-9.9.9.tar.gz" 2>&1)
beside_status=$?
inside=$(PACKPLUG_KIT_CACHE=$work/kit-cache timeout 120 bash "$unpacked/scripts/new-plugin.sh" \
  "$unrelated/packplug-kit-9.9.9/wordcount" --name A --maker M --version 1.0.0 \
  --kit-url "file://$work/kit-9.9.9.tar.gz" 2>&1)
if [ $beside_status -ne 0 ] || [ ! -f "$unrelated/wordcount/identity.cmake" ] ||
  ! grep -q "is inside the kit" <<<"$inside"; then
  printf 'FAIL generator: a kit unpacked into another repository: beside it (exit %s): %s; inside it: %s\n' \
    "$beside_status" "$beside" "$inside"
  failures=$((failures + 1))
else
  echo "ok   generator: a kit unpacked into another repository keeps only its own folder"
fi
rm -rf "$unrelated"
# A git that fails to make the project's repository: a late step's failure.
cat >"$work/bin/git" <<'GIT'
#!/bin/bash
[ "${3:-}" = init ] && exit 1
exec /usr/bin/git "$@"
GIT
chmod +x "$work/bin/git"
# WANTED|DIR|PATH (late: with the failing git)|ARGS...
for case in 'PLUGIN_NAME "A$B" holds a character|'"$places/gen"'|-|--name|A$B|--version|1.0.0' \
  'MAJOR 100 does not fit|'"$places/gen"'|-|--name|A|--version|100.4.2' \
  'PLUGIN_PRODUCT is 300 characters long; the limit is 256|'"$places/gen"'|-|--name|A|--version|1.0.0|--product|'"$(long 300)" \
  'PLUGIN_MODULE "plughost" is a name the kit uses|'"$places/gen"'|-|--name|A|--version|1.0.0|--module|plughost' \
  'PLUGIN_MODULE "---" must be letters|'"$places/gen"'|-|--name|!!!|--version|1.0.0' \
  'main is not a release tag (vX.Y.Z) or a full commit id|'"$places/gen"'|-|--name|A|--version|1.0.0|--kit-version|main' \
  'HEAD~1 is not a release tag (vX.Y.Z) or a full commit id|'"$places/gen"'|-|--name|A|--version|1.0.0|--kit-version|HEAD~1' \
  'is not an https://, http:// or file:// URL|'"$places/gen"'|-|--name|A|--version|1.0.0|--kit-url|/tmp/kit.tar.gz' \
  'is inside the kit|'"$source_dir/generated"'|-|--name|A|--version|1.0.0' \
  'is inside the kit|'"$source_dir/generated/deeper/plugin"'|-|--name|A|--version|1.0.0' \
  'is inside the kit|'"$places/kit-link/generated"'|-|--name|A|--version|1.0.0' \
  'is inside the kit|'"$places/kit-link/generated/deeper"'|-|--name|A|--version|1.0.0' \
  '|'"$places/new/deeper/plugin"'|late|--name|A|--version|1.0.0' \
  '|'"$places/empty"'|late|--name|A|--version|1.0.0'; do
  IFS='|' read -r -a parts <<<"$case"
  before=$(find "$places" | sort)
  path=$PATH
  [ "${parts[2]}" = late ] && path=$work/bin:$PATH
  output=$(PATH=$path generate "${parts[1]}" --maker M "${parts[@]:3}")
  status=$?
  if [ $status -ne 0 ] && grep -qF -- "${parts[0]}" <<<"$output" &&
    [ "$(find "$places" | sort)" = "$before" ] && [ ! -e "$source_dir/generated" ]; then
    printf 'ok   generator refuses, leaving nothing: %s %s\n' "${parts[0]:-a failed step}" "${parts[1]}"
  else
    printf 'FAIL generator: wanted "%s", exit not 0, and nothing left of %s; exit %s, got: %s\n' \
      "${parts[0]}" "${parts[1]}" "$status" "$output"
    diff <(echo "$before") <(find "$places" | sort)
    failures=$((failures + 1))
  fi
  # A case that left something must not fail the next.
  rm -rf "$source_dir/generated" "$places/gen" "$places/new"
  find "$places/empty" -mindepth 1 -delete
done

if [ $failures -ne 0 ]; then
  echo "identity: $failures case(s) failed"
  exit 1
fi
echo "identity: all cases passed"
