#!/bin/bash
# Moves a plugin project to another release of the kit.
#
#   upgrade-plugin.sh --kit-url URL [PROJECT]      (PROJECT: default .)
#
# Renders the kit's template twice with the project's identity, as the
# release it records made it and as the new release makes it, and takes what
# changed between the two into each generated file: a file the author left as
# it was generated becomes the new one; a file both changed is merged three
# ways (git merge-file), and where the changes meet it gets conflict marks
# and is named, never overwritten. kit.cmake then records the new release.
# The project must have no uncommitted change, so the upgrade is one diff to
# review. Exit status: 0 upgraded, 1 upgraded with conflicts to resolve,
# 2 refused.
set -euo pipefail

fail() {
  echo "upgrade-plugin: $*" >&2
  exit 2
}
kit_url="" project=.
while [ $# -gt 0 ]; do
  case $1 in
    --kit-url)
      [ $# -ge 2 ] || fail "--kit-url needs a value"
      kit_url=$2
      shift 2
      ;;
    -h | --help)
      sed -n '2,14p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    -*) fail "unknown option $1" ;;
    *)
      project=$1
      shift
      ;;
  esac
done
[ -n "$kit_url" ] || fail "--kit-url URL of the kit release archive to move to is required"
[ -f "$project/kit.cmake" ] && [ -f "$project/identity.cmake" ] ||
  fail "$project is not a plugin project (no kit.cmake and identity.cmake)"
project=$(cd "$project" && pwd)
if [ -n "$(git -C "$project" status --porcelain 2>/dev/null || echo not-a-repository)" ]; then
  fail "$project has uncommitted changes (or is not a git repository); commit them first"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# recorded NAME: a value kit.cmake sets.
recorded() {
  sed -n "s/^set(PACKPLUG_KIT_$1 \"\\(.*\\)\")\$/\\1/p" "$project/kit.cmake" | head -n 1
}

# fetch URL FILE: an archive, from file:// or over the network.
fetch() {
  case $1 in
    file://*) cp -- "${1#file://}" "$2" 2>/dev/null ;;
    http://* | https://*) curl -fsSL -o "$2" -- "$1" ;;
    *) false ;;
  esac
}

# unpack ARCHIVE DIR: a kit release archive into DIR (kit/ and VERSION).
unpack() {
  mkdir -p "$2"
  tar -xzf "$1" -C "$2" --strip-components=1 && [ -f "$2/kit/cmake/new_plugin.cmake" ]
}

# The release the project records, as its template made the project.
old_url=$(recorded URL) old_sha256=$(recorded SHA256) old_repository=$(recorded REPOSITORY)
old_version=$(recorded VERSION)
if [ -n "$old_url" ]; then
  fetch "$old_url" "$work/old.tar.gz" || fail "the project's kit $old_url cannot be fetched"
  [ "$(sha256sum "$work/old.tar.gz" | cut -d' ' -f1)" = "$old_sha256" ] ||
    fail "$old_url is not the kit kit.cmake records (its SHA-256 differs)"
  unpack "$work/old.tar.gz" "$work/old-kit" || fail "$old_url is not a kit release archive"
elif [ -n "$old_repository" ]; then
  # Projects of 2.0.0 recorded a git repository and a commit.
  git clone -q --no-checkout -- "$old_repository" "$work/old-repository" ||
    fail "the project's kit repository $old_repository cannot be cloned"
  mkdir -p "$work/old-kit"
  git -C "$work/old-repository" archive "$old_version" kit | tar -x -C "$work/old-kit" ||
    fail "$old_repository has no $old_version"
else
  fail "kit.cmake records no kit release this script knows"
fi

# The release to move to.
fetch "$kit_url" "$work/new.tar.gz" || fail "no kit archive at $kit_url"
unpack "$work/new.tar.gz" "$work/new-kit" || fail "$kit_url is not a kit release archive"
new_sha256=$(sha256sum "$work/new.tar.gz" | cut -d' ' -f1)
new_version=$(cat "$work/new-kit/VERSION")
case $kit_url in
  *[\"\\\$\;@\ ]* | *$'\n'*) fail "--kit-url $kit_url holds a character kit.cmake cannot carry" ;;
esac

# The identity as the project has it now, for both renderings.
cat >"$work/identity.cmake" <<'CMAKE'
include(${IDENTITY})
foreach(field MODULE VERSION NAME SECOND_NAME MAKER DESCRIPTION PRODUCT NUMBER_CODE GROUP_CODE)
  message("-D${field}=${PLUGIN_${field}}")
endforeach()
CMAKE
mapfile -t identity < <(cmake -DIDENTITY="$project/identity.cmake" -P "$work/identity.cmake" 2>&1)
[ ${#identity[@]} -eq 9 ] || fail "identity.cmake cannot be read: ${identity[*]}"

render() {
  local kit=$1 out=$2
  shift 2
  mkdir -p "$out"
  cmake -DOUTPUT_DIR="$out" "${identity[@]}" "$@" -P "$kit/kit/cmake/new_plugin.cmake"
}
render "$work/old-kit" "$work/old" -DKIT_URL="$old_url" -DKIT_SHA256="$old_sha256" \
  -DKIT_VERSION="$old_version" -DKIT_ROOT="$old_repository"
render "$work/new-kit" "$work/new" -DKIT_URL="$kit_url" -DKIT_SHA256="$new_sha256" \
  -DKIT_VERSION="$new_version"

echo "upgrade-plugin: the kit ${old_version} -> ${new_version} ($kit_url)"
conflicts=()
while IFS= read -r file; do
  mine=$project/$file old=$work/old/$file new=$work/new/$file
  if [ -f "$old" ] && [ -f "$new" ] && cmp -s "$old" "$new"; then
    continue # the template did not change it
  fi
  if [ ! -e "$mine" ]; then
    if [ ! -f "$old" ] && [ -f "$new" ]; then
      mkdir -p "$(dirname "$mine")"
      cp "$new" "$mine"
      echo "  added     $file"
    elif [ -f "$new" ]; then
      echo "  kept      $file (removed in this project; the new template has it)"
    fi
  elif [ -f "$old" ] && cmp -s "$mine" "$old"; then
    if [ -f "$new" ]; then
      cp "$new" "$mine"
      echo "  updated   $file"
    else
      rm -- "$mine"
      echo "  removed   $file (the new template has none)"
    fi
  elif [ ! -f "$new" ]; then
    echo "  kept      $file (edited here; the new template has none)"
  else
    [ -f "$old" ] || old=/dev/null
    if git merge-file -q -L "$file (this project)" -L "$file (kit $old_version)" \
      -L "$file (kit $new_version)" "$mine" "$old" "$new"; then
      echo "  merged    $file (your edits kept)"
    else
      conflicts+=("$file")
      echo "  CONFLICT  $file: your edits and the kit's change meet; resolve the marked lines"
    fi
  fi
done < <({
  (cd "$work/old" && find . -type f)
  (cd "$work/new" && find . -type f)
} | sed 's|^\./||' | sort -u)

git -C "$project" status --short
if [ ${#conflicts[@]} -ne 0 ]; then
  echo "upgrade-plugin: ${#conflicts[@]} file(s) with conflicts: ${conflicts[*]}"
  exit 1
fi
echo "upgrade-plugin: upgraded; review with git diff and commit"
