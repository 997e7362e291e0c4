#!/bin/bash
# Makes a new plugin project that uses this kit at its current version.
#
#   new-plugin.sh DIR --name NAME --maker MAKER --version X.Y.Z [options]
#
# Writes a project of a handful of files into DIR (new, or empty, and outside
# the kit), from kit/template/: its identity, a behaviour to edit, a test of
# that behaviour, CMakeLists.txt, CMakePresets.json, a README, and
# kit.cmake, which records the kit (repository and version) in one place. Nothing of the kit is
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
module_given=$module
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
  # CMake wraps and indents its message; give it back as one line.
  refusal=$(printf '%s\n' "$refusal" | tr -s ' \n' '  ' | sed -e 's/.*identity\.cmake: //' -e 's/ Call Stack.*//')
  case $refusal in
    PLUGIN_MODULE*) [ -n "$module_given" ] || refusal="$refusal; it comes from --name, and --module gives another" ;;
  esac
  fail "$refusal"
fi

# The kit as it is recorded: this repository at a commit git knows. Its path
# is written into kit.cmake, so it must be as plain as the identity's text.
case $kit_root in
  *[\"\\\$\;@]* | *$'\n'*) fail "the kit's path $kit_root holds a character kit.cmake cannot carry" ;;
esac
git -C "$kit_root" rev-parse --git-dir >/dev/null 2>&1 || fail "the kit at $kit_root is not a git checkout"
if [ -z "$kit_version" ]; then
  kit_version=$(git -C "$kit_root" rev-parse HEAD)
  if [ -n "$(git -C "$kit_root" status --porcelain -- kit)" ]; then
    echo "new-plugin: note: kit/ has changes not committed; the project records $kit_version without them" >&2
  fi
fi
git -C "$kit_root" rev-parse --verify --quiet "$kit_version^{commit}" >/dev/null ||
  fail "--kit-version $kit_version is not a tag or commit of $kit_root"
case $kit_version in
  *[\"\\\$\;@\ ]* | *$'\n'*) fail "--kit-version $kit_version holds a character kit.cmake cannot carry" ;;
esac

# Where the project goes, with symbolic links resolved, so that no link
# leads into the kit. All is checked before anything is made.
target=$(realpath -m -- "$dir")
case "$target/" in
  "$(realpath -- "$kit_root")"/*) fail "$dir is inside the kit ($target); make the plugin elsewhere" ;;
esac
if [ -e "$target" ]; then
  [ -d "$target" ] || fail "$dir exists and is not a directory"
  [ -z "$(ls -A "$target")" ] || fail "$dir exists and is not empty"
fi
# A step that fails from here on takes back what this run made: the
# topmost folder it created, or what it wrote into the empty DIR it found.
made=""
if [ ! -e "$target" ]; then
  made=$target
  while [ ! -e "$(dirname "$made")" ]; do made=$(dirname "$made"); done
fi
take_back() {
  local status=$?
  if [ $status -ne 0 ] && [ -n "$made" ]; then
    rm -rf -- "$made"
  elif [ $status -ne 0 ]; then
    find "$target" -mindepth 1 -delete
  fi
  exit $status
}
trap take_back EXIT
mkdir -p "$target"
dir=$target

cmake -DOUTPUT_DIR="$dir" -DKIT_ROOT="$kit_root" -DKIT_VERSION="$kit_version" -DMODULE="$module" \
  -DVERSION="$version" -DNAME="$name" -DSECOND_NAME="$second_name" -DMAKER="$maker" \
  -DDESCRIPTION="$description" -DPRODUCT="$product" -DNUMBER_CODE="$number_code" \
  -DGROUP_CODE="$group_code" -P "$kit_root/kit/cmake/new_plugin.cmake"

git -C "$dir" init -q
git -C "$dir" add -A
git -C "$dir" -c user.name="new-plugin" -c user.email="new-plugin@localhost" \
  commit -qm "$name $version, made with the kit at $kit_version"

echo "new-plugin: made $name ($module.dll, version $version) in $dir"
echo "  kit:        $kit_root at $kit_version (kit.cmake)"
echo "  behaviour:  $dir/behaviour.cpp"
echo "  build/test: cd $dir && cmake --workflow --preset windows-x64"
