#!/bin/bash
# One scenario of a plugin made from a published kit release, away from the
# checkout that published it, as its author would work; each a CTest test of
# scripts/generated/CMakeLists.txt, run in order on one work folder:
#
#   release    the kit is released from a scratch clone into a folder reached
#              by file:// URL; a plugin is generated from the release archive
#              itself; the clone is deleted and the project moved elsewhere
#   project    the project's own CI builds and tests it natively and on both
#              architectures (its behaviour tests, the contract tests, the
#              soak, plughost check at level 3), on a kit cache of its own
#   second     a second plugin of the same release: its first builds and an
#              incremental one, timed; a forging behaviour
#              (forging_behaviour.cpp) fails its check and soak
#   bundle     the bundle is verified by a rebuild from a fresh clone;
#              configuring with the release unreachable says what is missing,
#              a mirror serves, and a project configured once configures
#              again offline
#   upgrade    a newer release whose template adds a preset and a CI step
#              reaches the project through upgrade-plugin.sh, with the
#              author's edits to behaviour.cpp (authors_behaviour.cpp) and its
#              README kept, and a clash is marked, not lost
#
#   scenario.sh NAME WORK PRODUCT
#     WORK     the scenarios' shared folder (WORK/timings collects the times)
#     PRODUCT  the checkout the kit is released from
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -eq 3 ] || { echo "usage: scenario.sh NAME WORK PRODUCT" >&2; exit 2; }
scenario=$1 work=$2 product=$3
export PACKPLUG_KIT_CACHE=$work/kit-cache
releases=$work/releases
plugin=$work/elsewhere/tallyport
fail() {
  echo "generated-plugin $scenario: $*" >&2
  exit 1
}
timed() {
  local label=$1 started=$SECONDS
  shift
  "$@"
  printf '%-58s %4d s\n' "$label" $((SECONDS - started)) >>"$work/timings"
}
commit_as() {
  git -c user.name=ci -c user.email=ci@localhost "$@"
}

release() {
git clone -q "$product" "$work/checkout"
# Versions of this run's own, so no release of the product is touched.
sed -i '0,/^## /s//## 90.0.0\n\nThe release this run publishes.\n\n## /' "$work/checkout/kit/CHANGELOG.md"
commit_as -C "$work/checkout" commit -qam "Release 90.0.0"
bash "$work/checkout/scripts/release-kit.sh" 90.0.0 "$releases"
# The recorded version is one commit for ever: a branch or a relative
# reference is refused.
for reference in main HEAD~1; do
  if output=$(bash "$work/checkout/kit/scripts/new-plugin.sh" "$work/refused" --name R --maker M \
    --version 1.0.0 --kit-version "$reference" 2>&1); then
    fail "--kit-version $reference was accepted"
  fi
  echo "  refused: $output"
done
[ ! -e "$work/refused" ] || fail "a refused new-plugin left $work/refused behind"

mkdir "$work/unpacked"
tar -xzf "$releases/packplug-kit-90.0.0.tar.gz" -C "$work/unpacked"
bash "$work/unpacked/packplug-kit-90.0.0/kit/scripts/new-plugin.sh" "$work/made/tallyport" \
  --kit-url "file://$releases/packplug-kit-90.0.0.tar.gz" --name "Tallyport Counter" \
  --maker "Ostrava Example Works" --version 2.3.45 --module tallyport --number-code 123456789 \
  --group-code 123456-234567-345678-456789 --description "Sorts and counts what the host sends."
rm -rf "$work/checkout" "$work/unpacked"
git clone -q "$work/made/tallyport" "$work/elsewhere/tallyport"
rm -rf "$work/made"
plugin=$work/elsewhere/tallyport
cd "$plugin"
echo "kit.cmake records:"
grep '^set(PACKPLUG_KIT_' kit.cmake | sed 's/^/  /'
if grep -qE "$work/(checkout|made|unpacked)|$product" kit.cmake; then
  fail "kit.cmake records a path of the machine that made the project"
fi
echo "generated: $(git ls-files | wc -l) files, $(git ls-files | xargs cat | wc -l) lines"
}

project() {
cd "$plugin"
timed "first plugin: .ci/run (kit built once per configuration)" bash .ci/run
# A reply of more than 16 items, through the DLL itself.
items=()
for n in $(seq 40 -1 1); do items+=("item$n"); done
reply=$(cd build/windows-x64/bin && ../kit/scripts/wine64 plughost.exe action tallyport.dll "${items[@]}" | tr -d '\r')
printf '%s\n' "$reply" | grep -qE "^ *item 41 +40$" || fail "no 41-item reply"
}

second() {
bash "$plugin/build/native/kit/scripts/new-plugin.sh" "$work/second" \
  --kit-url "file://$releases/packplug-kit-90.0.0.tar.gz" --name Second --maker M --version 1.0.0 >/dev/null
(
  cd "$work/second"
  timed "second plugin: first configure and build, windows-x64" \
    bash -c 'cmake --preset windows-x64 >/dev/null && cmake --build --preset windows-x64 >/dev/null'
  rm -rf build/windows-x64
  timed "second plugin: first cmake --workflow --preset windows-x64" \
    bash -c 'cmake --workflow --preset windows-x64 >/dev/null'
  echo "// an edit" >>behaviour.cpp
  timed "second plugin: rebuild after editing behaviour.cpp, windows-x64" \
    bash -c 'cmake --build --preset windows-x64 >/dev/null'
)

# The author's Answer now leaks 4 KiB a call and prints plughost's summary
# and the soak's verdict from inside the host's process.
(
  cd "$work/second"
  cp "$here/forging_behaviour.cpp" behaviour.cpp
  cmake --build --preset windows-x64 >/dev/null
  verdicts=$work/forged-verdicts.xml
  if ctest --preset windows-x64 -R 'second_(check|short_soak)$' --output-junit "$verdicts" >/dev/null; then
    fail "the forging plugin passed its check or soak"
  fi
  python3 - "$verdicts" <<'PYTHON'
import sys, xml.etree.ElementTree as tree
wanted = ["second_check", "second_short_soak"]
cases = {case.get("name"): case.get("status") for case in tree.parse(sys.argv[1]).iter("testcase")
         if case.get("name") in wanted}
print("  forging plugin:", ", ".join(f"{name} {status}" for name, status in sorted(cases.items())))
if sorted(cases) != wanted or set(cases.values()) != {"fail"}:
    sys.exit("generated-plugin: the forging plugin's check and soak did not both fail")
PYTHON
)
}

bundle() {
cd "$plugin"
cmake --build build/windows-x86 --target tallyport_bundle
bash build/native/kit/scripts/verify-release.sh dist/tallyport-2.3.45.0.zip "$plugin"
mv "$releases" "$work/mirror"
if output=$(PACKPLUG_KIT_CACHE=$work/empty-cache cmake --preset native -B "$work/offline" 2>&1); then
  fail "configuring with the release unreachable and no cache passed"
fi
# CMake wraps its messages: read them as one line.
output=$(tr -s ' \n' '  ' <<<"$output")
grep -q "could not be fetched from .*PACKPLUG_KIT_MIRROR" <<<"$output" ||
  fail "the unreachable release was not explained: $output"
echo "  unreachable: $(grep -o 'The kit 90.0.0 could not be fetched from [^ ]*' <<<"$output")"
# A mirror holding other bytes under the archive's name is refused.
mkdir "$work/false-mirror"
cp "$work/mirror/packplug-kit-90.0.0.tar.gz" "$work/false-mirror/"
printf 'x' >>"$work/false-mirror/packplug-kit-90.0.0.tar.gz"
if output=$(PACKPLUG_KIT_CACHE=$work/empty-cache cmake --preset native -B "$work/offline" \
  -DPACKPLUG_KIT_MIRROR="$work/false-mirror" 2>&1); then
  fail "a mirror with other bytes was accepted"
fi
output=$(tr -s ' \n' '  ' <<<"$output")
grep -q "is not the kit kit.cmake records" <<<"$output" || fail "the false mirror was not named: $output"
echo "  false mirror refused"
rm -rf "$work/offline"
PACKPLUG_KIT_CACHE=$work/empty-cache cmake --preset native -B "$work/offline" \
  -DPACKPLUG_KIT_MIRROR="$work/mirror" >/dev/null
echo "  a mirror serves a machine without the release"
rm -rf build/native
cmake --preset native >/dev/null
echo "  configured again offline, from the machine's kit cache"
mv "$work/mirror" "$releases"
}

upgrade() {
cd "$plugin"
# The author's own edits, committed.
cp "$here/authors_behaviour.cpp" behaviour.cpp
printf '\nMaintained by the Ostrava team.\n' >>README.md
commit_as commit -qam "The author's edits"
# The kit's next release: its template gains a preset and a CI step.
git clone -q "$product" "$work/checkout"
(
  cd "$work/checkout"
  sed -i '0,/^## /s//## 90.1.0\n\nA quick preset and a CI step.\n\n## 90.0.0\n\n## /' kit/CHANGELOG.md
  python3 - kit/template/CMakePresets.json <<'PYTHON'
import json, sys
path = sys.argv[1]
presets = json.load(open(path))
presets["configurePresets"].append({"name": "quick", "inherits": "native", "displayName": "Quick"})
json.dump(presets, open(path, "w"), indent=2)
open(path, "a").write("\n")
PYTHON
  printf 'echo "the kit 90.1.0'"'"'s CI step"\n' >>kit/template/ci-run
  sed -i '1a The kit 90.1.0 adds a quick preset.' kit/template/README.md.in
  commit_as commit -qam "Release 90.1.0"
  bash scripts/release-kit.sh 90.1.0 "$releases" >/dev/null
)
rm -rf "$work/checkout"
bash build/native/kit/scripts/upgrade-plugin.sh --kit-url "file://$releases/packplug-kit-90.1.0.tar.gz"
grep -q '"name": "quick"' CMakePresets.json || fail "the new preset did not arrive"
grep -q "the kit 90.1.0's CI step" .ci/run || fail "the new CI step did not arrive"
grep -q "Counted by the author's own rule" behaviour.cpp || fail "the author's behaviour.cpp edit was lost"
grep -q "Maintained by the Ostrava team" README.md || fail "the author's README edit was lost"
grep -q "The kit 90.1.0 adds a quick preset" README.md || fail "the template's README change was not merged"
grep -q '^set(PACKPLUG_KIT_VERSION "90.1.0")' kit.cmake || fail "kit.cmake does not record 90.1.0"
cmake --list-presets | grep -q '"quick"' || fail "cmake does not list the new preset"
cmake --preset native >/dev/null
echo "  upgraded: a new preset and CI step, the author's edits kept; native configures on 90.1.0"
# The author's own edit of the line the template changes: marked, not lost.
git reset -q --hard
git clone -q "$plugin" "$work/clash"
cd "$work/clash"
echo 'echo "the author'"'"'s own last step"' >>.ci/run
commit_as commit -qam "Own CI step"
if bash "$plugin/build/native/kit/scripts/upgrade-plugin.sh" \
  --kit-url "file://$releases/packplug-kit-90.1.0.tar.gz" >"$work/clash.log" 2>&1; then
  cat "$work/clash.log"
  fail "an edit meeting the template's change upgraded without a conflict"
fi
grep -q "CONFLICT  .ci/run" "$work/clash.log" && grep -q "the author's own last step" .ci/run &&
  grep -q '^<<<<<<<' .ci/run || { cat "$work/clash.log"; fail "the clash was not marked in .ci/run"; }
echo "  a clash with the author's edit: marked in .ci/run, nothing lost"
}

case $scenario in
  release | project | second | bundle | upgrade) "$scenario" ;;
  *) fail "no scenario named $scenario" ;;
esac
echo "generated-plugin $scenario: done"
