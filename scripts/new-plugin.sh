#!/bin/bash
# Makes a new plugin project that uses this kit at its current version.
#
#   new-plugin.sh DIR --name NAME --maker MAKER --version X.Y.Z [options]
#
# Writes a project of a handful of files into DIR (new, or empty, and outside
# the kit): its identity, a behaviour to edit, a test of that behaviour,
# CMakeLists.txt, CMakePresets.json, a README, and kit.cmake, which records
# the kit (repository and version) in one place. Nothing of the kit is
# copied: upgrading the kit is changing the version line in kit.cmake. The
# project starts as a git repository with a first commit.
set -euo pipefail
kit_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  cat <<'USAGE'
usage: new-plugin.sh DIR --name NAME --maker MAKER --version X.Y.Z [options]

  --name NAME            the plugin's name (Info item 1)                 required
  --maker MAKER          who makes it (Info item 4, CompanyName)         required
  --version X.Y.Z[.W]    X and Y up to 99, Z up to 9999, W up to 65535   required
  --module FILE          the DLL's file name without .dll
                         (default: the name in lower case, other characters as -)
  --second-name TEXT     Info item 2 (default: the name)
  --description TEXT     Info item 5 (default: "NAME plugin.")
  --product TEXT         the version resource's product (default: "NAME Plugin")
  --number-code DIGITS   nine digits (default: 000000000)
  --group-code CODE      000000-000000-000000-000000 shape (default: all zeros)
  --kit-version REF      the kit's git tag or commit to record (default: this
                         checkout's commit)

Text is printable ASCII without " \ $ ; or @, so that Info and the version
resource carry it exactly.
USAGE
}

fail() {
  echo "new-plugin: $*" >&2
  exit 2
}

dir="" name="" maker="" version="" module="" second_name="" description="" product=""
number_code=000000000 group_code=000000-000000-000000-000000 kit_version=""
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --name | --maker | --version | --module | --second-name | --description | --product | \
      --number-code | --group-code | --kit-version)
      [ $# -ge 2 ] || fail "$1 needs a value"
      option=${1#--}
      printf -v "${option//-/_}" '%s' "$2"
      shift 2
      ;;
    -*) usage >&2; fail "unknown option $1" ;;
    *)
      [ -z "$dir" ] || fail "one directory only (got $dir and $1)"
      dir=$1
      shift
      ;;
  esac
done
[ -n "$dir" ] || { usage >&2; fail "no directory given"; }
[ -n "$name" ] || fail "--name is required"
[ -n "$maker" ] || fail "--maker is required"
[ -n "$version" ] || fail "--version is required"
[ -n "$module" ] || module=$(printf '%s' "$name" | tr '[:upper:]' '[:lower:]' | tr -c 'a-z0-9_-' '-')
[ -n "$second_name" ] || second_name=$name
[ -n "$description" ] || description="$name plugin."
[ -n "$product" ] || product="$name Plugin"

# The identity's rules, the ones configuring applies, on each value whole,
# before any file is written.
if ! refusal=$(cmake -DPLUGIN_MODULE="$module" -DPLUGIN_VERSION="$version" -DPLUGIN_NAME="$name" \
  -DPLUGIN_SECOND_NAME="$second_name" -DPLUGIN_MAKER="$maker" -DPLUGIN_DESCRIPTION="$description" \
  -DPLUGIN_PRODUCT="$product" -DPLUGIN_NUMBER_CODE="$number_code" \
  -DPLUGIN_GROUP_CODE="$group_code" -P "$kit_root/kit/cmake/identity.cmake" 2>&1); then
  fail "$(printf '%s\n' "$refusal" | sed -n 's/^ *identity.cmake: //p' | head -n 1)"
fi

# The kit as it is recorded: this repository at a commit git knows.
git -C "$kit_root" rev-parse --git-dir >/dev/null 2>&1 || fail "the kit at $kit_root is not a git checkout"
if [ -z "$kit_version" ]; then
  kit_version=$(git -C "$kit_root" rev-parse HEAD)
  if [ -n "$(git -C "$kit_root" status --porcelain -- kit)" ]; then
    echo "new-plugin: note: kit/ has changes not committed; the project records $kit_version without them" >&2
  fi
fi
git -C "$kit_root" rev-parse --verify --quiet "$kit_version^{commit}" >/dev/null ||
  fail "--kit-version $kit_version is not a tag or commit of $kit_root"

if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then fail "$dir exists and is not empty"; fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
case "$dir/" in
  "$kit_root"/*) rmdir "$dir" 2>/dev/null; fail "$dir is inside the kit; make the plugin elsewhere" ;;
esac

mkdir -p "$dir/tests"
cat >"$dir/kit.cmake" <<EOF
# The kit this plugin is built on: a git repository and the version of it
# (tag or commit) to use. Upgrading the kit is changing PACKPLUG_KIT_VERSION.
set(PACKPLUG_KIT_REPOSITORY "$kit_root")
set(PACKPLUG_KIT_VERSION "$kit_version")
EOF

cat >"$dir/identity.cmake" <<EOF
# $name's identity: the DLL's file name and version, Info's seven items and
# the version resource all follow from here. Text is printable ASCII without
# " \\ \$ ; or @; configuring says so in one line when a value does not fit.

# The DLL's file name without ".dll"; also the CMake target that builds it.
set(PLUGIN_MODULE "$module")
# MAJOR.MINOR.PATCH[.TWEAK]; Info shows 00.00.0000.
set(PLUGIN_VERSION "$version")
set(PLUGIN_NAME "$name")                # Info item 1
set(PLUGIN_SECOND_NAME "$second_name")  # Info item 2
set(PLUGIN_MAKER "$maker")              # Info item 4; CompanyName
set(PLUGIN_DESCRIPTION "$description")  # Info item 5
set(PLUGIN_PRODUCT "$product")          # FileDescription and ProductName
# Info items 6 and 7: nine digits, and four groups of six digits.
set(PLUGIN_NUMBER_CODE "$number_code")
set(PLUGIN_GROUP_CODE "$group_code")
EOF

cat >"$dir/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
# The kit, fetched at the version kit.cmake records, before project(): its
# toolchain files choose the Windows compilers.
include(\${CMAKE_CURRENT_SOURCE_DIR}/kit.cmake)
include(FetchContent)
FetchContent_Populate(packplug GIT_REPOSITORY \${PACKPLUG_KIT_REPOSITORY}
                      GIT_TAG \${PACKPLUG_KIT_VERSION} SOURCE_DIR \${CMAKE_BINARY_DIR}/_kit/source
                      SUBBUILD_DIR \${CMAKE_BINARY_DIR}/_kit/subbuild
                      BINARY_DIR \${CMAKE_BINARY_DIR}/_kit/build)
if(PACKPLUG_PLATFORM AND NOT CMAKE_TOOLCHAIN_FILE)
  set(CMAKE_TOOLCHAIN_FILE \${packplug_SOURCE_DIR}/kit/cmake/toolchain-\${PACKPLUG_PLATFORM}.cmake)
endif()

project($module LANGUAGES C CXX)
enable_testing()
add_subdirectory(\${packplug_SOURCE_DIR}/kit \${CMAKE_BINARY_DIR}/kit)

add_packplug_plugin(
  NAME $module
  IDENTITY identity.cmake
  SOURCES behaviour.cpp
  TESTS tests/behaviour_test.cpp)
EOF

cat >"$dir/CMakePresets.json" <<'EOF'
{
  "version": 6,
  "cmakeMinimumRequired": {"major": 3, "minor": 25, "patch": 0},
  "configurePresets": [
    {"name": "base", "hidden": true, "generator": "Ninja",
     "binaryDir": "${sourceDir}/build/${presetName}",
     "cacheVariables": {"CMAKE_BUILD_TYPE": "Release"}},
    {"name": "native", "inherits": "base", "displayName": "The behaviour's tests, natively"},
    {"name": "windows-x86", "inherits": "base", "displayName": "The shipped 32-bit DLL, tested under the kit's 32-bit Wine",
     "cacheVariables": {"PACKPLUG_PLATFORM": "i686-w64-mingw32"}},
    {"name": "windows-x64", "inherits": "base", "displayName": "Its 64-bit twin, tested under wine64",
     "cacheVariables": {"PACKPLUG_PLATFORM": "x86_64-w64-mingw32"}}
  ],
  "buildPresets": [
    {"name": "native", "configurePreset": "native"},
    {"name": "windows-x86", "configurePreset": "windows-x86"},
    {"name": "windows-x64", "configurePreset": "windows-x64"}
  ],
  "testPresets": [
    {"name": "native", "configurePreset": "native", "output": {"outputOnFailure": true}},
    {"name": "windows-x86", "configurePreset": "windows-x86", "output": {"outputOnFailure": true}},
    {"name": "windows-x64", "configurePreset": "windows-x64", "output": {"outputOnFailure": true}}
  ],
  "workflowPresets": [
    {"name": "native", "steps": [{"type": "configure", "name": "native"}, {"type": "build", "name": "native"}, {"type": "test", "name": "native"}]},
    {"name": "windows-x86", "steps": [{"type": "configure", "name": "windows-x86"}, {"type": "build", "name": "windows-x86"}, {"type": "test", "name": "windows-x86"}]},
    {"name": "windows-x64", "steps": [{"type": "configure", "name": "windows-x64"}, {"type": "build", "name": "windows-x64"}, {"type": "test", "name": "windows-x64"}]}
  ]
}
EOF

cat >"$dir/behaviour.cpp" <<'EOF'
// What the plugin does with a request: the one file to edit.
//
// Answer gets the request (walk its items with `for (ByteView item :
// request)`, or take request.Item(i), which is empty past the end) and
// builds the reply: reply.Add(item) borrows the request's bytes or static
// text, reply.Add(NarrowString) keeps a computed item (NarrowString's
// FormatInto formats one). A reply holds any number of items; an empty item
// ends it, since the packed format cannot carry one. Ask
// request.UserIsAdministrator() only when the answer needs it: it is worked
// out at the first ask, and costs most of a small call.
//
// The code runs in the host's process on any of its threads and is built
// without C++ exceptions: allocation failure shows as a failed reply (a null
// answer to the host), never as a throw. Keep it quick; the host waits.
#include <cstdlib>
#include <cstring>

#include "plugin/action.h"

namespace packplug {

namespace {
bool ByteOrder(const ByteView& left, const ByteView& right) {
  const int order = std::memcmp(left.data, right.data, left.size < right.size ? left.size : right.size);
  return order != 0 ? order < 0 : left.size < right.size;
}
}  // namespace

// The request's items in byte order, then how many there were.
Reply Answer(const Request& request) {
  Growable<ByteView> items;
  for (ByteView item : request) {
    if (!items.Append(item)) return Reply::FailedReply();
  }
  // Insertion sort: requests are short, and it needs no memory of its own.
  for (std::size_t next = 1; next < items.Size(); ++next) {
    for (std::size_t at = next; at > 0 && ByteOrder(items[at], items[at - 1]); --at) {
      const ByteView moved = items[at];
      items[at] = items[at - 1];
      items[at - 1] = moved;
    }
  }
  Reply reply;
  for (std::size_t index = 0; index < items.Size(); ++index) reply.Add(items[index]);
  NarrowString count;
  if (!count.FormatInto("%u", static_cast<unsigned>(items.Size()))) return Reply::FailedReply();
  reply.Add(static_cast<NarrowString&&>(count));
  return reply;
}

}  // namespace packplug
EOF

cat >"$dir/tests/behaviour_test.cpp" <<'EOF'
// The behaviour's own tests: requests in, packed replies out, as Action
// gives them but in narrow text. The kit's contract tests, soak and
// plughost check cover what every plugin owes its host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/action.h"
#include "text/field_text.h"

namespace packplug {
namespace {

std::string Packed(const std::vector<std::string>& items) {
  std::string text = FieldText(static_cast<std::uint32_t>(items.size()));
  for (const std::string& item : items) {
    text += FieldText(static_cast<std::uint32_t>(item.size())) + item;
  }
  return text;
}

std::string Answered(const std::string& request) {
  return ActionReply(NarrowString(request.c_str()), false).Bytes();
}

TEST(Behaviour, SortsTheItemsAndCountsThem) {
  EXPECT_EQ(Answered(Packed({"pear", "apple", "fig"})), Packed({"apple", "fig", "pear", "3"}));
  EXPECT_EQ(Answered(Packed({})), Packed({"0"}));
}

TEST(Behaviour, AnswersManyItems) {
  std::vector<std::string> request;
  for (int item = 40; item > 0; --item) request.push_back("item" + std::to_string(100 + item));
  std::vector<std::string> expected(request.rbegin(), request.rend());
  expected.push_back("40");
  EXPECT_EQ(Answered(Packed(request)), Packed(expected));
}

TEST(Behaviour, AHugeAnnouncedCountEndsWithTheText) {
  EXPECT_EQ(Answered("2147483647" + FieldText(1) + "a"), Packed({"a", "1"}));
}

}  // namespace
}  // namespace packplug
EOF

cat >"$dir/.gitignore" <<'EOF'
/build/
/dist/
EOF

cat >"$dir/README.md" <<EOF
# $name

$description By $maker, version $version. The DLL is \`$module.dll\`, a plugin
for the host application: copy it beside the host's other plugins.

## Build and test

\`\`\`sh
cmake --workflow --preset windows-x64   # builds, then runs every test under wine64
cmake --workflow --preset windows-x86   # the shipped 32-bit DLL, under the kit's 32-bit Wine
cmake --workflow --preset native        # the behaviour's tests alone, natively
\`\`\`

The first configure fetches the kit (see kit.cmake). Set up a fresh Debian 12
machine once, as root, with the kit's own script:
\`bash build/windows-x64/_kit/source/kit/scripts/setup.sh\` (after a first
\`cmake --preset windows-x64\`, which fetches it).

Each Windows lane runs this plugin's behaviour tests, the interface's contract
tests against the DLL (exports, description and version resource equal to
identity.cmake, hostile and multi-item requests, threads, load and unload), a
short soak, a static check of the image, and \`plughost check --level 3\`.

## What to edit

- \`behaviour.cpp\`: what the plugin answers (the one file of behaviour).
- \`tests/behaviour_test.cpp\`: its tests.
- \`identity.cmake\`: name, maker, version and codes.

## Check, bench, bundle

\`\`\`sh
cd build/windows-x64/bin
../_kit/source/kit/scripts/wine64 plughost.exe check --level 3 $module.dll
../_kit/source/kit/scripts/wine64 ${module}_bench.exe $module.dll
cmake --build build/windows-x86 --target ${module}_bundle   # dist/$module-VERSION.zip
\`\`\`

## Upgrade the kit

kit.cmake records the kit's repository and version. Change
\`PACKPLUG_KIT_VERSION\` to the new tag or commit and build again; nothing of
the kit lives in this project.
EOF

git -C "$dir" init -q
git -C "$dir" add -A
git -C "$dir" -c user.name="new-plugin" -c user.email="new-plugin@localhost" \
  commit -qm "$name $version, made with the kit at $kit_version"

echo "new-plugin: made $name ($module.dll, version $version) in $dir"
echo "  kit:        $kit_root at $kit_version (kit.cmake)"
echo "  behaviour:  $dir/behaviour.cpp"
echo "  build/test: cd $dir && cmake --workflow --preset windows-x64"
