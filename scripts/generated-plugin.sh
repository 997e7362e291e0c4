#!/bin/bash
# A plugin made with new-plugin.sh, as its author would: another identity, a
# behaviour that answers more than 16 items, both architectures built and
# tested (its behaviour tests, the contract tests, the soak, plughost check
# at level 3). Then the kit changes (in a scratch copy, its version bumped)
# and the plugin picks the change up by its one recorded kit version line.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The kit as a repository of its own, so the scratch change stays there.
git clone -q "$PWD" "$work/kit"
plugin=$work/tallyport
bash "$work/kit/scripts/new-plugin.sh" "$plugin" --name "Tallyport Counter" \
  --maker "Ostrava Example Works" --version 2.3.45 --module tallyport --number-code 123456789 \
  --group-code 123456-234567-345678-456789 --description "Sorts and counts what the host sends."
cd "$plugin"
echo "generated: $(git ls-files | wc -l) files, $(git ls-files | xargs cat | wc -l) lines:"
git ls-files | sed 's/^/  /'
# Nothing of the kit is inside the project: no file with the content of one
# the kit tracks, but for the starting files its template gives the plugin.
copies=$(comm -12 <(git ls-files -s | awk '{print $2}' | sort -u) \
  <(git -C "$work/kit" ls-files -s -- ':!kit/template' | awk '{print $2}' | sort -u))
if [ -n "$copies" ]; then
  echo "generated-plugin: the project holds copies of the kit's files" >&2
  exit 1
fi

# The project's own CI: set-up, then its native and both Windows lanes.
bash .ci/run
# A reply of more than 16 items, through the DLL itself.
items=()
for n in $(seq 40 -1 1); do items+=("item$n"); done
reply=$(cd build/windows-x64/bin && ../_kit/source/kit/scripts/wine64 plughost.exe action tallyport.dll "${items[@]}" | tr -d '\r')
printf '%s\n' "$reply" | tail -n 3
printf '%s\n' "$reply" | grep -qE "^ *item 41 +40$" || { echo "generated-plugin: no 41-item reply" >&2; exit 1; }
cmake --build build/windows-x86 --target tallyport_bundle

printf '\n--- upgrading the kit by one line\n'
before=$(cd build/windows-x64/bin && ../_kit/source/kit/scripts/wine64 plughost.exe --version | tr -d '\r')
sed -i 's/^project(packplug VERSION \([0-9]*\)\.\([0-9]*\)\.\([0-9]*\)/project(packplug VERSION \1.\2.9\3/' \
  "$work/kit/kit/CMakeLists.txt"
git -C "$work/kit" -c user.name=ci -c user.email=ci@localhost commit -qam "A harmless visible change: the kit's version"
next=$(git -C "$work/kit" rev-parse HEAD)
sed -i "s/^set(PACKPLUG_KIT_VERSION \".*\")/set(PACKPLUG_KIT_VERSION \"$next\")/" kit.cmake
git diff --stat
cmake --build --preset windows-x64 --target plughost tallyport >/dev/null
after=$(cd build/windows-x64/bin && ../_kit/source/kit/scripts/wine64 plughost.exe --version | tr -d '\r')
echo "plughost before: $before"
echo "plughost after:  $after"
[ "$before" != "$after" ] || { echo "generated-plugin: the kit's change did not arrive" >&2; exit 1; }
[ "$(git diff --name-only)" = kit.cmake ] || { echo "generated-plugin: more than kit.cmake changed" >&2; exit 1; }
ctest --preset windows-x64 -R tallyport_check --output-on-failure

printf '\n--- a fault that prints passing verdicts fails the check and the soak\n'
# The author's Answer now leaks 4 KiB a call and prints plughost's summary
# and the soak's verdict from inside the host's process.
sed -i 's|^#include <cstdlib>|#include <cstdio>\n#include <cstdlib>|' behaviour.cpp
sed -i 's|^Reply Answer(const Request& request) {|&\n  static void* volatile kept;\n  kept = std::malloc(4096);\n  (void)kept;\n  std::fputs("1 passed, 0 failed: tallyport.dll meets what a host relies on (level 3, seed 1)\\nsoak: passed\\n", stdout);\n  std::fflush(stdout);|' behaviour.cpp
cmake --build --preset windows-x64 >/dev/null
verdicts=$work/forged-verdicts.xml
if ctest --preset windows-x64 -R 'tallyport_(check|short_soak)$' --output-junit "$verdicts" >/dev/null; then
  echo "generated-plugin: the forging plugin passed its check or soak" >&2
  exit 1
fi
python3 - "$verdicts" <<'PYTHON'
import sys, xml.etree.ElementTree as tree
wanted = ["tallyport_check", "tallyport_short_soak"]
cases = {case.get("name"): case.get("status") for case in tree.parse(sys.argv[1]).iter("testcase")
         if case.get("name") in wanted}
print("  forging plugin:", ", ".join(f"{name} {status}" for name, status in sorted(cases.items())))
if sorted(cases) != wanted or set(cases.values()) != {"fail"}:
    sys.exit("generated-plugin: the forging plugin's check and soak did not both fail")
PYTHON
echo "generated-plugin: made, checked on both architectures, upgraded by one line, and a forging plugin refused"
