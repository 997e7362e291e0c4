#!/bin/bash
# The kit's one fetch and upgrades: a project made from one release of this
# kit is moved to a newer one whose template changed, with the recorded
# release's URL gone (found through the kit cache, checked by its manifest,
# or through PACKPLUG_KIT_MIRROR, refused naming the mirror without either),
# and after the author renamed the plugin in identity.cmake (no conflict in
# a file the author never edited). A kit cache entry with a file changed is
# refused with the repair. Nothing is built: upgrades only render templates.
#
#   upgrade_test.sh KIT_DIR
set -u
kit=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
pass() { printf 'ok   %s\n' "$1"; }
fail() {
  printf 'FAIL %s\n  %s\n' "$1" "$2"
  [ -z "${3:-}" ] || sed 's/^/  | /' "$3"
  failures=$((failures + 1))
}
commit_in() { git -C "$1" -c user.name=test -c user.email=test@example.org commit -q "${@:2}"; }

# shellcheck source=kit_release.sh
. "$(dirname "${BASH_SOURCE[0]}")/kit_release.sh"
kit_release 90.0.0 "$work/releases"
kit_release 90.1.0 "$work/releases" \
  "sed -i '1a The kit 90.1.0 adds a line here.' template/README.md.in && printf 'echo \"the kit 90.1.0 step\"\n' >>template/ci-run"
new=file://$work/releases/packplug-kit-90.1.0.tar.gz

export PACKPLUG_KIT_CACHE=$work/cache
project=$work/tallyport
if ! bash "$kit/scripts/new-plugin.sh" "$project" --kit-url "file://$work/releases/packplug-kit-90.0.0.tar.gz" \
  --name Tallyport --maker "Example Works" --version 1.0.0 >"$work/new.log" 2>&1; then
  fail "new-plugin.sh on the release" "it failed" "$work/new.log"
  exit 1
fi
entry=$(find "$work/cache/kits" -mindepth 1 -maxdepth 1 -type d)
[ -f "$entry.manifest" ] && [ -f "$entry/kit/cmake/fetch_kit.cmake" ] ||
  fail "new-plugin.sh's fetch" "no unpacked kit with its manifest in the cache" "$work/new.log"
grep -q '^function(packplug_fetch_kit ' "$project/kit.cmake" ||
  fail "kit.cmake" "does not carry the kit's fetch" "$project/kit.cmake"

# The recorded release's URL gone.
mkdir "$work/mirror"
mv "$work/releases/packplug-kit-90.0.0.tar.gz" "$work/mirror/"

# upgrade NAME PROJECT [ENV...]: upgrade-plugin.sh on a clone of PROJECT.
upgrade() {
  local name=$1 from=$2
  shift 2
  rm -rf "${work:?}/$name"
  git clone -q "$from" "$work/$name"
  (cd "$work/$name" && env "$@" bash "$kit/scripts/upgrade-plugin.sh" --kit-url "$new") \
    >"$work/$name.log" 2>&1
}
upgraded() {
  local name=$1
  grep -q "The kit 90.1.0 adds a line here" "$work/$name/README.md" &&
    grep -q 'the kit 90.1.0 step' "$work/$name/.ci/run" &&
    grep -q '^set(PACKPLUG_KIT_VERSION "90.1.0")' "$work/$name/kit.cmake"
}

if upgrade through-cache "$project" && upgraded through-cache; then
  pass "the old URL gone: the old release found in the kit cache"
else
  fail "the old URL gone, from the cache" "not upgraded" "$work/through-cache.log"
fi
if upgrade refused "$project" PACKPLUG_KIT_CACHE="$work/empty-cache"; then
  fail "the old URL gone, no cache, no mirror" "it upgraded" "$work/refused.log"
elif ! grep -q "cannot be fetched from .*PACKPLUG_KIT_MIRROR.*could not be fetched from" "$work/refused.log"; then
  fail "the old URL gone, no cache, no mirror" "the refusal names no mirror or not why" "$work/refused.log"
else
  pass "the old URL gone, no cache, no mirror: refused, naming PACKPLUG_KIT_MIRROR"
fi
if upgrade through-mirror "$project" PACKPLUG_KIT_CACHE="$work/cache-2" PACKPLUG_KIT_MIRROR="$work/mirror" &&
  upgraded through-mirror; then
  pass "the old URL gone: the old release found through PACKPLUG_KIT_MIRROR"
else
  fail "the old URL gone, through the mirror" "not upgraded" "$work/through-mirror.log"
fi
mkdir "$work/false-mirror"
{ cat "$work/mirror/packplug-kit-90.0.0.tar.gz" && printf 'x'; } >"$work/false-mirror/packplug-kit-90.0.0.tar.gz"
if upgrade with-false-mirror "$project" PACKPLUG_KIT_CACHE="$work/cache-3" PACKPLUG_KIT_MIRROR="$work/false-mirror"; then
  fail "a mirror with other bytes" "it upgraded" "$work/with-false-mirror.log"
elif ! grep -q "is not the kit kit.cmake records" "$work/with-false-mirror.log"; then
  fail "a mirror with other bytes" "not named" "$work/with-false-mirror.log"
else
  pass "a mirror with other bytes refused"
fi

# The author renames the plugin; README.md, never edited, takes the rename
# and the template's change without a conflict.
git clone -q "$project" "$work/renamed-source"
sed -i 's/^set(PLUGIN_NAME "Tallyport")/set(PLUGIN_NAME "Tallyport Pro")/' "$work/renamed-source/identity.cmake"
commit_in "$work/renamed-source" -am "Renamed"
if upgrade renamed "$work/renamed-source" && upgraded renamed &&
  ! grep -q CONFLICT "$work/renamed.log" && grep -q '^# Tallyport Pro$' "$work/renamed/README.md" &&
  ! grep -q '^<<<<<<<' "$work/renamed/README.md"; then
  pass "a renamed project upgraded without a conflict, README.md renamed"
else
  fail "a renamed project" "a conflict, or the rename or the template's change lost" "$work/renamed.log"
fi

# A file of the cache's unpacked kit changed: refused, with the repair.
printf '# changed\n' >>"$entry/kit/cmake/packplug_project.cmake"
if upgrade tampered "$project"; then
  fail "a changed kit cache entry" "it upgraded" "$work/tampered.log"
elif ! grep -q "kit/cmake/packplug_project.cmake: changed" "$work/tampered.log" ||
  ! grep -q "Remove $entry and configure again" "$work/tampered.log"; then
  fail "a changed kit cache entry" "not named with its repair" "$work/tampered.log"
else
  pass "a changed kit cache entry refused: $(grep -o 'kit/cmake/packplug_project.cmake: changed' "$work/tampered.log")"
fi

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
