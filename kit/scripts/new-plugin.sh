#!/bin/bash
# Makes a new plugin project on a release of this kit.
#
#   new-plugin.sh DIR --name NAME --maker MAKER --version X.Y.Z [options]
#
# Writes a project of a handful of files into DIR (new, or empty, and outside
# the kit), from the kit release's template: its identity, a behaviour to
# edit, a test of that behaviour, CMakeLists.txt, CMakePresets.json, CI, a
# README, and kit.cmake, which records the kit release (its version, the URL
# of its archive and the archive's SHA-256) and nothing of this machine.
# Nothing of the kit is copied; upgrade-plugin.sh moves a project to another
# release. The project starts as a git repository with a first commit.
set -euo pipefail
kit=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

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
  --kit-url URL          where the kit release is published: the URL of its
                         archive, packplug-kit-X.Y.Z.tar.gz (https:// or
                         file://; default: $PACKPLUG_KIT_URL)
  --kit-version V        without a URL, in a checkout of the kit: the release
                         tag (vX.Y.Z) or full commit id to record (default:
                         the checked-out commit); the archive is made here and
                         the project builds on this machine only

Text is printable ASCII without " \ $ ; or @, so that Info and the version
resource carry it exactly.
USAGE
}

fail() {
  echo "new-plugin: $*" >&2
  exit 2
}

dir="" name="" maker="" version="" module="" second_name="" description="" product=""
number_code=000000000 group_code=000000-000000-000000-000000 kit_version="" kit_url=${PACKPLUG_KIT_URL:-}
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --name | --maker | --version | --module | --second-name | --description | --product | \
      --number-code | --group-code | --kit-version | --kit-url)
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
  -DPLUGIN_GROUP_CODE="$group_code" -P "$kit/cmake/identity.cmake" 2>&1); then
  # CMake wraps and indents its message; give it back as one line.
  refusal=$(printf '%s\n' "$refusal" | tr -s ' \n' '  ' | sed -e 's/.*identity\.cmake: //' -e 's/ Call Stack.*//')
  case $refusal in
    PLUGIN_MODULE*) [ -n "$module_given" ] || refusal="$refusal; it comes from --name, and --module gives another" ;;
  esac
  fail "$refusal"
fi

# The kit as the project records it: a release archive at a URL, by its
# SHA-256. The project is rendered from that archive's own template.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$kit_url" ]; then
  # Only a checkout: its commit, archived into this machine's kit cache.
  repository=$(git -C "$kit" rev-parse --show-toplevel 2>/dev/null) ||
    fail "no --kit-url, and the kit at $kit is not a git checkout to make a release archive from"
  if [ -z "$kit_version" ]; then
    kit_version=$(git -C "$repository" rev-parse HEAD)
    if [ -n "$(git -C "$repository" status --porcelain -- kit)" ]; then
      echo "new-plugin: note: kit/ has changes not committed; the project records $kit_version without them" >&2
    fi
  fi
  # A recorded version names one commit for ever: a release tag or a full
  # commit id, never a branch or a relative reference.
  if [[ $kit_version =~ ^v[0-9]+\.[0-9]+\.[0-9]+$ ]] &&
    git -C "$repository" show-ref --verify --quiet "refs/tags/$kit_version"; then
    release=${kit_version#v}
  elif [[ $kit_version =~ ^[0-9a-f]{40}$ ]] &&
    git -C "$repository" cat-file -e "$kit_version^{commit}" 2>/dev/null; then
    release=$(git -C "$repository" describe --tags --abbrev=0 --match 'v[0-9]*.[0-9]*.[0-9]*' \
      "$kit_version" 2>/dev/null || echo v0.0.0)
    release=${release#v}
  else
    fail "--kit-version $kit_version is not a release tag (vX.Y.Z) or a full commit id of $repository"
  fi
  cache=${PACKPLUG_KIT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/packplug}
  commit=$(git -C "$repository" rev-parse "$kit_version^{commit}")
  archive=$cache/local/packplug-kit-$release-${commit:0:12}.tar.gz
  bash "$kit/scripts/kit-archive.sh" "$commit" "$release" "$archive"
  kit_url=file://$archive
  echo "new-plugin: warning: no published location for the kit was given (--kit-url);" \
    "the project records $kit_url and builds on this machine only" >&2
fi
case $kit_url in
  *[\"\\\$\;@\ ]* | *$'\n'*) fail "--kit-url $kit_url holds a character kit.cmake cannot carry" ;;
  file://* | http://* | https://*) ;;
  *) fail "--kit-url $kit_url is not an https://, http:// or file:// URL" ;;
esac
# The kit's one fetch (fetch_kit.cmake): into this machine's kit cache,
# unpacked there with its manifest.
if ! fetched=$(cmake -DKIT_URL="$kit_url" -DKIT_RESULT="$work/fetched" \
  -P "$kit/cmake/fetch_kit.cmake" 2>&1); then
  fail "no kit release archive at $kit_url: $(printf '%s\n' "$fetched" | tr -s ' \n' '  ')"
fi
mapfile -t fetched <"$work/fetched"
unpacked=${fetched[0]} kit_sha256=${fetched[1]}
release=${fetched[2]}
if [ -n "$kit_version" ] && [ "${kit_version#v}" != "$release" ] && [ -z "${commit:-}" ]; then
  fail "--kit-version $kit_version, but $kit_url holds the kit $release"
fi
kit_version=$release

# Where the project goes, with symbolic links resolved, so that no link
# leads into the kit. All is checked before anything is made.
target=$(realpath -m -- "$dir")
kit_home=$(git -C "$kit" rev-parse --show-toplevel 2>/dev/null || dirname "$kit")
case "$target/" in
  "$(realpath -- "$kit_home")"/*) fail "$dir is inside the kit ($target); make the plugin elsewhere" ;;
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
  rm -rf "$work"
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

cmake -DOUTPUT_DIR="$dir" -DKIT_URL="$kit_url" -DKIT_SHA256="$kit_sha256" \
  -DKIT_VERSION="$kit_version" -DMODULE="$module" \
  -DVERSION="$version" -DNAME="$name" -DSECOND_NAME="$second_name" -DMAKER="$maker" \
  -DDESCRIPTION="$description" -DPRODUCT="$product" -DNUMBER_CODE="$number_code" \
  -DGROUP_CODE="$group_code" -P "$unpacked/kit/cmake/new_plugin.cmake"

git -C "$dir" init -q
git -C "$dir" add -A
git -C "$dir" -c user.name="new-plugin" -c user.email="new-plugin@localhost" \
  commit -qm "$name $version, made with the kit $kit_version"

echo "new-plugin: made $name ($module.dll, version $version) in $dir"
echo "  kit:        $kit_version from $kit_url (kit.cmake)"
echo "  behaviour:  $dir/behaviour.cpp"
echo "  build/test: cd $dir && cmake --workflow --preset windows-x64"
