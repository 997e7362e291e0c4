#!/bin/bash
# crash-line.sh on a small DLL of each architecture, built here with its
# symbols kept apart as a shipped build's are: the crash line may name the
# module in any letter case, in plughost's form or a host's, and the
# function comes back as the source spells it, a C++ name demangled at 32
# bits as at 64.
#
#   crash_line_test.sh KIT_DIR
set -u
crash_line=$1/scripts/crash-line.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  printf 'FAIL %s\n' "$*"
  failures=$((failures + 1))
}

# Answer on line 3, Action on line 5.
cat >"$work/crash_fixture.cpp" <<'SOURCE'
namespace packplug {
struct Request { int items; };
__attribute__((noinline)) int Answer(const Request& request) { return *static_cast<volatile int*>(nullptr) = request.items; }
}  // namespace packplug
extern "C" __declspec(dllexport) int Action(int items) { return packplug::Answer(packplug::Request{items}); }
SOURCE

for arch in x86_64 i686; do
  tools=$arch-w64-mingw32
  mkdir -p "$work/$arch/symbols"
  if ! (cd "$work" && timeout 120 "$tools-g++" -g -O0 -shared \
    -o "$arch/crash_fixture.dll" crash_fixture.cpp) ||
    ! timeout 60 "$tools-objcopy" --only-keep-debug "$work/$arch/crash_fixture.dll" \
      "$work/$arch/symbols/crash_fixture.dll.debug"; then
    fail "the $arch fixture was not built"
  fi
done

# offset ARCH SYMBOL: an offset inside SYMBOL (as the symbol table spells
# it, with i686's leading underscore) from the image base.
offset() {
  local tools=$1-w64-mingw32 image=$work/$1/crash_fixture.dll base address
  base=$("$tools-objdump" -p "$image" | awk '$1 == "ImageBase" { print $2 }')
  address=$("$tools-nm" "$image" | awk -v name="$2" '$2 == "T" && $3 == name { print $1 }')
  [ -n "$base" ] && [ -n "$address" ] && printf '0x%x' $((0x$address - 0x$base + 1))
}

answer="packplug::Answer(packplug::Request const&) at $work/crash_fixture.cpp:3"
action="Action at $work/crash_fixture.cpp:5"
access_violation="exception 0xC0000005 (access violation)"
# ARCH|CRASH LINE, with @ANSWER or @ACTION for that function's offset|WANTED
cases=(
  "x86_64|$access_violation in crash_fixture.dll at offset @ANSWER|$answer"
  "x86_64|$access_violation in CRASH_FIXTURE.DLL at offset @ANSWER|$answer"
  "x86_64|CRASH_FIXTURE.DLL+@ANSWER|$answer"
  "x86_64|C:\\Host\\Plugins\\Crash_Fixture.Dll+@ACTION|$action"
  "i686|$access_violation in crash_fixture.dll at offset @ANSWER|$answer"
  "i686|$access_violation in Crash_Fixture.DLL at offset @ANSWER|$answer"
  "i686|crash_fixture.dll+@ANSWER|$answer"
  "i686|CRASH_FIXTURE.DLL+@ACTION|$action"
)
declare -A symbol_of_answer symbol_of_action
symbol_of_answer=([x86_64]=_ZN8packplug6AnswerERKNS_7RequestE [i686]=__ZN8packplug6AnswerERKNS_7RequestE)
symbol_of_action=([x86_64]=Action [i686]=_Action)

number=0
for case in "${cases[@]}"; do
  IFS='|' read -r arch line wanted <<<"$case"
  if ! answer_offset=$(offset "$arch" "${symbol_of_answer[$arch]}") ||
    ! action_offset=$(offset "$arch" "${symbol_of_action[$arch]}"); then
    fail "$arch: no offsets in the fixture for \"$line\""
    continue
  fi
  line=${line//@ANSWER/$answer_offset}
  line=${line//@ACTION/$action_offset}
  number=$((number + 1))
  result=$work/result.$number
  timeout 60 bash "$crash_line" "$work/$arch/symbols" "$line" >"$result" 2>"$work/errors"
  status=$?
  if [ $status -eq 0 ] && grep -qxF "  $wanted" "$result"; then
    printf 'ok   %s: "%s" is %s\n' "$arch" "$line" "$wanted"
  else
    fail "$arch: wanted exit 0 and \"$wanted\" for \"$line\"; exit $status, got:"
    cat "$result" "$work/errors"
  fi
done

if [ $failures -ne 0 ]; then
  echo "crash-line: $failures case(s) failed"
  exit 1
fi
echo "crash-line: all cases passed"
