#!/bin/bash
# Moves a plugin project to another release of the kit.
#
#   upgrade-plugin.sh --kit-url URL [PROJECT]      (PROJECT: default .)
#
# Renders the kit's template twice, as the release it records made it (with
# the identity the project's files were last rendered with) and as the new
# release makes it (with the identity as it is now), and takes what
# changed between the two into each generated file: a file the author left as
# it was generated becomes the new one; a file both changed is merged three
# ways (git merge-file), and where the changes meet it gets conflict marks
# and is named, never overwritten. kit.cmake then records the new release.
# The project must have no uncommitted change, so the upgrade is one diff to
# review. Both releases are taken by the kit's one fetch (fetch_kit.cmake):
# from the machine's kit cache, checked against the recorded hash, or
# PACKPLUG_KIT_MIRROR, or the URL. Exit status: 0 upgraded, 1 upgraded with
# conflicts to resolve, 2 refused.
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
      sed -n '2,17p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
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

kit=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What kit.cmake records, as CMake reads its set() lines (the rest of it,
# the fetch, is not run here).
cat >"$work/recorded.cmake" <<'CMAKE'
file(STRINGS "${KIT_CMAKE}" lines REGEX "^set\\(PACKPLUG_KIT_(VERSION|URL|SHA256|REPOSITORY) ")
foreach(line IN LISTS lines)
  cmake_language(EVAL CODE "${line}")
endforeach()
file(WRITE "${RESULT}" "${PACKPLUG_KIT_URL}\n${PACKPLUG_KIT_SHA256}\n${PACKPLUG_KIT_VERSION}\n${PACKPLUG_KIT_REPOSITORY}\n")
CMAKE
cmake -DKIT_CMAKE="$project/kit.cmake" -DRESULT="$work/recorded" -P "$work/recorded.cmake" ||
  fail "kit.cmake cannot be read"
mapfile -t recorded <"$work/recorded"
old_url=${recorded[0]} old_sha256=${recorded[1]} old_version=${recorded[2]}
old_repository=${recorded[3]:-}

# fetch URL SHA256 VERSION: the kit's one fetch (fetch_kit.cmake), from the
# kit cache, PACKPLUG_KIT_MIRROR or URL, by its hash; sets `fetched` to the
# unpacked kit, its SHA-256 and version.
fetch() {
  rm -f "$work/fetched"
  if ! output=$(cmake -DKIT_URL="$1" -DKIT_SHA256="$2" -DKIT_VERSION="$3" \
    -DKIT_RESULT="$work/fetched" -P "$kit/cmake/fetch_kit.cmake" 2>&1); then
    printf '%s\n' "$output" | tr -s ' \n' '  ' | sed 's/^ *CMake Error at [^ ]* ([^)]*): *//'
    return 1
  fi
  mapfile -t fetched <"$work/fetched"
}

# The release the project records, as its template made the project.
if [ -n "$old_url" ]; then
  fetch "$old_url" "$old_sha256" "$old_version" >"$work/why" ||
    fail "the project's kit $old_version cannot be fetched from $old_url, the kit cache or" \
      "PACKPLUG_KIT_MIRROR (a folder or URL holding ${old_url##*/}): $(cat "$work/why")"
  old_kit=${fetched[0]}
elif [ -n "$old_repository" ]; then
  # Projects of 2.0.0 recorded a git repository and a commit.
  git clone -q --no-checkout -- "$old_repository" "$work/old-repository" ||
    fail "the project's kit repository $old_repository cannot be cloned"
  mkdir -p "$work/old-kit"
  git -C "$work/old-repository" archive "$old_version" kit | tar -x -C "$work/old-kit" ||
    fail "$old_repository has no $old_version"
  old_kit=$work/old-kit
else
  fail "kit.cmake records no kit release this script knows"
fi

# The release to move to.
case $kit_url in
  *[\"\\\$\;@\ ]* | *$'\n'*) fail "--kit-url $kit_url holds a character kit.cmake cannot carry" ;;
esac
fetch "$kit_url" "" "" >"$work/why" || fail "no kit release archive at $kit_url: $(cat "$work/why")"
new_kit=${fetched[0]} new_sha256=${fetched[1]} new_version=${fetched[2]}

# identity FILE: the -D values of the identity FILE holds, a line for each
# field of the kit's table (identity_fields.cmake), and a last line "end".
cat >"$work/identity.cmake" <<'CMAKE'
include(${FIELDS})
include(${IDENTITY})
foreach(field ${PACKPLUG_IDENTITY_FIELDS})
  message("-D${field}=${PLUGIN_${field}}")
endforeach()
message("end")
CMAKE
identity() {
  mapfile -t "$1" < <(cmake -DFIELDS="$kit/cmake/identity_fields.cmake" -DIDENTITY="$2" \
    -P "$work/identity.cmake" 2>&1)
  local -n values=$1
  [ "${values[-1]:-}" = end ] || fail "$2 cannot be read: ${values[*]}"
  unset 'values[-1]'
}
# The new rendering takes the identity as the project has it now; the old
# one, the merge base, the identity the generated files were last rendered
# with (identity.cmake when kit.cmake last changed), so that the project's
# own renames are carried into the files it did not edit, not taken for
# edits.
identity identity_now "$project/identity.cmake"
rendered_at=$(git -C "$project" log -1 --format=%H -- kit.cmake)
if [ -n "$rendered_at" ] && git -C "$project" show "$rendered_at:identity.cmake" >"$work/identity-then.cmake" 2>/dev/null; then
  identity identity_then "$work/identity-then.cmake"
else
  identity_then=("${identity_now[@]}")
fi

render() {
  local kit=$1 out=$2
  shift 2
  mkdir -p "$out"
  cmake -DOUTPUT_DIR="$out" "$@" -P "$kit/kit/cmake/new_plugin.cmake"
}
render "$old_kit" "$work/old" "${identity_then[@]}" -DKIT_URL="$old_url" -DKIT_SHA256="$old_sha256" \
  -DKIT_VERSION="$old_version" -DKIT_ROOT="$old_repository"
render "$new_kit" "$work/new" "${identity_now[@]}" -DKIT_URL="$kit_url" -DKIT_SHA256="$new_sha256" \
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
