#!/bin/bash
# A plugin project's bundle comes from its commit alone, and its kit cache
# is checked each time it is used (slow: the kit is built for both
# architectures, and the bundle three times):
#
#   1. the bundle of a clean project; then again beside an untracked header
#      that would shadow the kit's (plugin/action.h) and with a setting left
#      in the work tree's build folder (-DCMAKE_CXX_FLAGS_RELEASE=-O1): the
#      same bytes;
#   2. one byte of the cached prebuilt plughost.exe changed: the next bundle,
#      and verify-release.sh reusing that cache, refuse it, naming the file
#      and the repair.
#
#   bundle_from_commit_test.sh KIT_DIR RELEASE_VERIFY
set -u
kit=$(realpath "$1")
export PACKPLUG_RELEASE_VERIFY=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
pass() { printf 'ok   %s\n' "$1"; }
fail() {
  printf 'FAIL %s\n  %s\n' "$1" "$2"
  [ -z "${3:-}" ] || tail -n 30 "$3" | sed 's/^/  | /'
  failures=$((failures + 1))
}
# shellcheck source=kit_release.sh
. "$(dirname "${BASH_SOURCE[0]}")/kit_release.sh"
kit_release 90.0.0 "$work/releases"
export PACKPLUG_KIT_CACHE=$work/cache
project=$work/shadowed
bash "$kit/scripts/new-plugin.sh" "$project" --kit-url "file://$work/releases/packplug-kit-90.0.0.tar.gz" \
  --name Shadowed --maker "Example Works" --version 1.0.0 >"$work/new.log" 2>&1 ||
  { fail "new-plugin.sh" "it failed" "$work/new.log"; exit 1; }
cd "$project" || exit 1
zip=dist/shadowed-1.0.0.0.zip

# bundle LOG [CONFIGURE ARGS...]: the work tree's windows-x86 configured with
# ARGS, then its shadowed_bundle target.
bundle() {
  local log=$work/$1
  shift
  rm -f "$zip"
  cmake --preset windows-x86 "$@" >"$log" 2>&1 &&
    cmake --build --preset windows-x86 --target shadowed_bundle >>"$log" 2>&1
}

if ! bundle clean.log || [ ! -f "$zip" ]; then
  fail "the clean bundle" "no bundle" "$work/clean.log"
  exit 1
fi
cp "$zip" "$work/clean.zip"
mkdir plugin
printf '#error an untracked header entered the bundle\n' >plugin/action.h
if ! bundle shadowed.log -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" || [ ! -f "$zip" ]; then
  fail "beside an untracked header and a build setting" "no bundle" "$work/shadowed.log"
elif ! cmp "$zip" "$work/clean.zip"; then
  fail "beside an untracked header and a build setting" "other bytes than the clean bundle" /dev/null
else
  pass "beside an untracked plugin/action.h and CMAKE_CXX_FLAGS_RELEASE=-O1: byte-identical to the clean bundle"
fi
rm -rf plugin

# One byte of the cached plughost changed.
plughost=$(find "$work/cache/builds" -path '*/bin/plughost.exe' | head -n 1)
entry=${plughost%/bin/plughost.exe}
printf '\x01' | dd of="$plughost" bs=1 seek=4096 conv=notrunc status=none
refused() {
  local what=$1 log=$2
  if ! tr -s ' \n' '  ' <"$log" | grep -q "bin/plughost.exe: changed .*Remove $entry and configure again"; then
    fail "$what" "the changed plughost.exe and the repair are not named" "$log"
  else
    pass "$what: refused, naming bin/plughost.exe and the repair"
  fi
}
if bundle tampered.log; then
  fail "a bundle on a changed kit cache" "it was made" "$work/tampered.log"
else
  refused "a bundle on a changed kit cache" "$work/tampered.log"
fi
if PACKPLUG_VERIFY_REUSE_KIT_CACHE=1 bash "$kit/scripts/verify-release.sh" "$work/clean.zip" "$project" \
  >"$work/verify.log" 2>&1; then
  fail "verify-release.sh reusing a changed kit cache" "it verified" "$work/verify.log"
else
  refused "verify-release.sh reusing a changed kit cache" "$work/verify.log"
fi

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
