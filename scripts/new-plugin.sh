#!/bin/bash
# Makes a new plugin project from this one, with an identity of its own.
#
#   new-plugin.sh DIR --name NAME --maker MAKER --version X.Y.Z [options]
#
# Copies the project into DIR (which must not exist, or be empty) and writes
# its identity.cmake. The result builds both architectures, passes its own
# tests and plughost check with no further edit; its behaviour, Pellomark's
# until changed, lives in plugin/behaviour.cpp. Run with --help for options.
set -euo pipefail
template=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  cat <<'USAGE'
usage: new-plugin.sh DIR --name NAME --maker MAKER --version X.Y.Z [options]

  --name NAME            the plugin's name (Info item 1)                 required
  --maker MAKER          who makes it (Info item 4, CompanyName)         required
  --version X.Y.Z[.W]    X and Y up to 99, Z up to 9999                  required
  --module FILE          the DLL's file name without .dll
                         (default: the name in lower case, other characters as -)
  --second-name TEXT     Info item 2 (default: the name)
  --description TEXT     Info item 5 (default: "NAME plugin.")
  --product TEXT         the version resource's product (default: "NAME Plugin")
  --number-code DIGITS   nine digits (default: 000000000)
  --group-code CODE      000000-000000-000000-000000 shape (default: all zeros)

Text is printable ASCII without quotes or backslashes, so that Info and the
version resource carry it exactly.
USAGE
}

fail() {
  echo "new-plugin: $*" >&2
  exit 2
}

dir="" name="" maker="" version="" module="" second_name="" description="" product=""
number_code=000000000 group_code=000000-000000-000000-000000
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --name | --maker | --version | --module | --second-name | --description | --product | \
      --number-code | --group-code)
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
[ -n "$module" ] || module=$(printf '%s' "$name" | tr '[:upper:]' '[:lower:]' | tr -c 'a-z0-9_\n-' '-')
[ -n "$second_name" ] || second_name=$name
[ -n "$description" ] || description="$name plugin."
[ -n "$product" ] || product="$name Plugin"

for field in name second_name maker description product; do
  value=${!field}
  if ! LC_ALL=C grep -qxE '[] !#-[^-~]+' <<<"$value"; then
    fail "--${field//_/-} \"$value\": text must be printable ASCII without quotes or backslashes"
  fi
done
LC_ALL=C grep -qxE '[A-Za-z0-9_-]+' <<<"$module" || fail "--module \"$module\": letters, digits, _ or - only"
grep -qxE '[0-9]+\.[0-9]+\.[0-9]+(\.[0-9]+)?' <<<"$version" || fail "--version \"$version\" is not X.Y.Z"
if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then fail "$dir exists and is not empty"; fi

# The template's own files: what git tracks, or every file but the builds.
mkdir -p "$dir"
if git -C "$template" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$template" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$template" && xargs -0 cp --parents -t "$(cd - >/dev/null && cd "$dir" && pwd)")
else
  (cd "$template" && find . -path ./build -prune -o -path ./dist -prune -o -path ./.git -prune \
    -o -type f -print0) | (cd "$template" && xargs -0 cp --parents -t "$(cd - >/dev/null && cd "$dir" && pwd)")
fi

cat >"$dir/identity.cmake" <<IDENTITY
# The plugin's identity: the one place that names it. Everything else follows
# from here: the DLL's file name and module definition, the CMake target that
# builds it, the version resource, Info's seven items, the release bundle and
# the README it ships, and what every test, check and script expects.
#
# Text is printable ASCII without quotes or backslashes, so that Info (in any
# ANSI code page) and the version resource carry it exactly; configuring says
# so in one line when a value does not fit.

# The DLL's file name without ".dll"; also the CMake target that builds it.
set(PLUGIN_MODULE "$module")
# MAJOR.MINOR.PATCH or MAJOR.MINOR.PATCH.TWEAK. Info shows MAJOR.MINOR.PATCH as
# 00.00.0000, so MAJOR and MINOR go up to 99 and PATCH to 9999.
set(PLUGIN_VERSION "$version")
# Info items 1, 2, 4 and 5; the maker is also the resource's CompanyName.
set(PLUGIN_NAME "$name")
set(PLUGIN_SECOND_NAME "$second_name")
set(PLUGIN_MAKER "$maker")
set(PLUGIN_DESCRIPTION "$description")
# The version resource's FileDescription and ProductName.
set(PLUGIN_PRODUCT "$product")
# Two codes the host reads: the number code is nine digits (Info item 6), the
# group code four groups of six digits joined by hyphens (Info item 7).
set(PLUGIN_NUMBER_CODE "$number_code")
set(PLUGIN_GROUP_CODE "$group_code")
IDENTITY

# The project's README opens with the new plugin's own words.
{
  printf '# %s\n\n' "$name"
  printf '%s By %s, version %s; the DLL is `%s.dll`.\n\n' "$description" "$maker" "$version" "$module"
  printf 'Made from the Pellomark plugin template with `scripts/new-plugin.sh`. The\n'
  printf 'behaviour is in `plugin/behaviour.cpp` and the identity in `identity.cmake`;\n'
  printf 'see "Make your own plugin" below. The rest of this README is the template'"'"'s.\n\n'
  sed '1d' "$template/README.md"
} >"$dir/README.md"

echo "new-plugin: made $name ($module.dll, version $version) in $dir"
echo "  build and test:  cd $dir && bash scripts/test.sh"
echo "  behaviour:       $dir/plugin/behaviour.cpp"
