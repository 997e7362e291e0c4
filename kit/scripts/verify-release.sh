#!/bin/bash
# Shows that a release bundle was built from its source: rebuilds it from a
# clean checkout of the commit its SOURCE file names and compares the whole
# bundle with the rebuilt one.
#
#   verify-release.sh BUNDLE.zip REPOSITORY
#   verify-release.sh --against REBUILT.zip BUNDLE.zip
#
# REPOSITORY is the plugin's git repository (a path or URL). The rebuild uses
# this machine's toolchains: Debian 12's mingw-w64, as the release did.
#
# First, before the long rebuild, the published bundle must hold together: a
# zip of one top folder of plain files with plain names, whose files are
# exactly those SHA256SUMS lists, each with its sum, and a SOURCE naming a
# commit (a development bundle's SOURCE says it cannot be verified). Then,
# after the rebuild, the two bundles must have the same top folder and the
# same files, each the same bytes, SHA256SUMS and SOURCE included. A signed
# program's signature is taken from the published file and attached to the
# rebuilt one before comparing, since only its maker holds the key, and the
# rebuilt SHA256SUMS is summed again over the files so signed.
#
# --against is that last comparison alone, of two bundles at hand: what the
# full command does after its rebuild.
set -euo pipefail

refuse() {
  echo "verify-release: $*" >&2
  exit 1
}

usage="usage: verify-release.sh BUNDLE.zip REPOSITORY | --against REBUILT.zip BUNDLE.zip"
if [ "${1:-}" = --against ]; then
  [ $# -eq 3 ] || refuse "$usage"
  rebuilt_zip=$(realpath "$2") bundle=$(realpath "$3") repository=''
else
  [ $# -eq 2 ] || refuse "$usage"
  bundle=$(realpath "$1") repository=$2
fi
command -v osslsigncode >/dev/null || refuse "needs osslsigncode, to carry signatures over"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A name of the bundle: letters, digits and . _ + -, never starting with a dot.
plain_name='[A-Za-z0-9][A-Za-z0-9._+-]*(/[A-Za-z0-9][A-Za-z0-9._+-]*)*'

# unpack ZIP DIR: unpacks the bundle ZIP into DIR once its entries are seen
# to be one top folder of plain files with plain names; sets `top` to that
# folder. A zip that does not hold together is refused before unpacking.
unpack() {
  local zip=$1 dir=$2 label count
  label=${zip##*/}
  [ -f "$zip" ] || refuse "$zip: no such file"
  count=$(zipinfo -h "$zip" 2>/dev/null | sed -n 's/.*number of entries: \([0-9]*\)$/\1/p' || true)
  [ -n "$count" ] || refuse "$label: not a zip archive"
  [ "$count" -gt 0 ] || refuse "$label: an empty zip"
  local names types
  mapfile -t names < <(zipinfo -1 "$zip")
  [ "${#names[@]}" -eq "$count" ] ||
    refuse "$label: an entry's name holds a line break"
  # The long listing, line for line with the names: its first letter is the
  # entry's type (- file, d folder, l symbolic link).
  mapfile -t types < <(zipinfo -s "$zip" | sed -n "3,$((count + 2))p")
  # The top folder: that of the first name in a folder.
  local first=${names[0]%%/*} problems=() index name type other
  for name in "${names[@]}"; do
    [ "${name#*/}" = "$name" ] || { first=${name%%/*} && break; }
  done
  for ((index = 0; index < count; index++)); do
    name=${names[index]} type=${types[index]:-}
    [ "${type% "$name"}" != "$type" ] || refuse "$label: zipinfo's listing is not one line an entry"
    type=${type:0:1}
    if ! [[ $name =~ ^$plain_name/?$ ]]; then
      problems+=("\"$name\": not a plain name (letters, digits, . _ + -; no leading dot)")
    elif [ "${name%%/*}" != "$first" ] || [ "$name" = "$first" ]; then
      problems+=("$name: outside the one top folder $first/")
    elif [ "$type" = l ]; then
      problems+=("$name: a symbolic link")
    elif [ "$type" = d ] && [ "${name%/}/" = "$name" ]; then
      for other in "${names[@]}"; do
        [[ $other == "$name"?* ]] && continue 2
      done
      problems+=("$name: an empty folder")
    elif [ "$type" != - ] || [ "${name%/}" != "$name" ]; then
      problems+=("$name: not a plain file")
    fi
  done
  # Windows sees names differing only in case as one file.
  while read -r name; do
    problems+=("$name: in the zip more than once (letter case aside)")
  done < <(printf '%s\n' "${names[@]}" | LC_ALL=C sort -f | uniq -di)
  if [ ${#problems[@]} -ne 0 ]; then
    printf '  REFUSED   %s\n' "${problems[@]}"
    refuse "$label does not hold together as a bundle (above)"
  fi
  unzip -q "$zip" -d "$dir" </dev/null || refuse "$label: unzip failed"
  [ -z "$(find "$dir" ! -type f ! -type d)" ] || refuse "$label: unpacked other than plain files"
  top=$dir/$first
}

# files DIR: the files under DIR, relative to it, sorted.
files() {
  (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

# sum_files DIR: fills `sum_of` with the SHA-256 of each file under DIR.
declare -A sum_of
sum_files() {
  local sum name
  sum_of=()
  while read -r sum name; do
    sum_of[$name]=$sum
  done < <(cd "$1" && files . | tr '\n' '\0' | xargs -0 -r sha256sum)
}

# consistent TOP LABEL: the bundle's files are exactly those its SHA256SUMS
# lists, each with its sum, and SOURCE names a commit. Refuses otherwise,
# with a line for each file at fault.
consistent() {
  local top=$1 label=$2 problems=() line sum name
  [ -f "$top/SHA256SUMS" ] || refuse "$label: no SHA256SUMS in ${top##*/}/"
  [ -f "$top/SOURCE" ] || refuse "$label: no SOURCE in ${top##*/}/"
  [ -z "$(tail -c1 "$top/SHA256SUMS")" ] || problems+=("SHA256SUMS: its last line is unfinished")
  sum_files "$top"
  local -A listed=()
  while IFS= read -r line; do
    if ! [[ $line =~ ^([0-9a-f]{64})\ \ ($plain_name)$ ]]; then
      problems+=("SHA256SUMS: \"$line\" is not a line of sha256sum's")
      continue
    fi
    sum=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]}
    if [ "$name" = SHA256SUMS ]; then
      problems+=("SHA256SUMS: lists itself")
    elif [ -n "${listed[$name]:-}" ]; then
      problems+=("$name: listed twice in SHA256SUMS")
    elif [ -z "${sum_of[$name]:-}" ]; then
      problems+=("$name: listed in SHA256SUMS, not in the bundle")
    elif [ "${sum_of[$name]}" != "$sum" ]; then
      problems+=("$name: not what SHA256SUMS lists (the file's sum is ${sum_of[$name]}, SHA256SUMS has $sum)")
    fi
    listed[$name]=1
  done <"$top/SHA256SUMS"
  while read -r name; do
    [ "$name" = SHA256SUMS ] || [ -n "${listed[$name]:-}" ] ||
      problems+=("$name: in the bundle, not in SHA256SUMS")
  done < <(files "$top")
  if [ ${#problems[@]} -ne 0 ]; then
    printf '  REFUSED   %s\n' "${problems[@]}"
    refuse "$label does not match its own SHA256SUMS (above)"
  fi
  local source
  source=$(cat "$top/SOURCE")
  case $source in
    development\ build*)
      refuse "$label is a development bundle, which cannot be verified: its SOURCE says \"$source\"" ;;
  esac
  if ! [[ $source =~ ^([0-9a-f]{40}|[0-9a-f]{64})$ ]] || [ "$(wc -l <"$top/SOURCE")" -ne 1 ]; then
    refuse "$label: SOURCE does not name a commit: \"$source\""
  fi
}

# signed FILE [SIGNATURE]: FILE carries an Authenticode signature; it is
# left in SIGNATURE.
signed() {
  local signature=${2:-$work/signature}
  rm -f "$signature"
  osslsigncode extract-signature -in "$1" -out "$signature" >/dev/null 2>&1
}

# compare REBUILT_TOP PUBLISHED_TOP: every file of the two bundles, a line
# each; fails when anything differs.
compare() {
  local rebuilt=$1 published=$2 differ=0 name carried
  carried=$work/carried/${rebuilt##*/}
  mkdir -p "$work/carried"
  cp -R "$rebuilt" "$carried"
  if [ "${rebuilt##*/}" != "${published##*/}" ]; then
    echo "  DIFFERS   top folder (published ${published##*/}/, rebuilt ${rebuilt##*/}/)"
    differ=$((differ + 1))
  fi
  declare -A how=()
  # Signatures first, so that the rebuilt SHA256SUMS can be summed over the
  # files as signed.
  while read -r name; do
    if [ ! -f "$rebuilt/$name" ] || [ "$name" = SHA256SUMS ]; then
      continue
    fi
    if ! signed "$published/$name" "$work/published-signature"; then
      how[$name]=unsigned
    elif signed "$rebuilt/$name"; then
      how[$name]="signed in both"
    else
      # It verifies the result as well, which fails for a maker's certificate
      # this machine does not trust: the comparison below is what decides.
      rm -f "$work/attached"
      osslsigncode attach-signature -sigin "$work/published-signature" -in "$rebuilt/$name" \
        -out "$work/attached" >/dev/null 2>&1 || true
      if [ -f "$work/attached" ]; then
        mv "$work/attached" "$carried/$name"
        how[$name]="signature carried over"
      else
        how[$name]="signed; the signature would not attach to the rebuilt file"
      fi
    fi
  done < <(files "$published")
  local sum
  sum_files "$carried"
  while read -r sum name; do
    printf '%s  %s\n' "${sum_of[$name]}" "$name"
  done <"$rebuilt/SHA256SUMS" >"$carried/SHA256SUMS"
  how[SHA256SUMS]="summed over the rebuilt files as signed"
  while read -r name; do
    if [ ! -f "$rebuilt/$name" ]; then
      echo "  EXTRA     $name (in the published bundle only: the rebuild makes no such file)"
    elif [ ! -f "$published/$name" ]; then
      echo "  MISSING   $name (the rebuild makes it; the published bundle lacks it)"
    elif cmp -s "$carried/$name" "$published/$name"; then
      echo "  same      $name (${how[$name]:-compared})"
      continue
    else
      echo "  DIFFERS   $name (${how[$name]:-compared}: the published bytes are not the rebuilt ones)"
      case $name in
        SOURCE | SHA256SUMS)
          diff "$published/$name" "$carried/$name" | sed -n 's/^</      published:/p; s/^>/      rebuilt:  /p' |
            head -n 12 || true ;;
      esac
    fi
    differ=$((differ + 1))
  done < <({ files "$published" && files "$rebuilt"; } | LC_ALL=C sort -u)
  if [ $differ -ne 0 ]; then
    echo "verify-release: ${bundle##*/} is not what its source builds: $differ difference(s) above"
    return 1
  fi
}

unpack "$bundle" "$work/published"
published=$top
consistent "$published" "${bundle##*/}"
commit=$(cat "$published/SOURCE")

if [ -z "$repository" ]; then
  unpack "$rebuilt_zip" "$work/rebuilt"
  consistent "$top" "${rebuilt_zip##*/}"
  echo "verify-release: comparing ${bundle##*/} with ${rebuilt_zip##*/}"
  compare "$top" "$published"
  echo "verify-release: every file of ${bundle##*/} is what ${rebuilt_zip##*/} holds"
  exit 0
fi

# The plugin is the DLL in x86/ whose name begins the top folder's
# (MODULE-VERSION).
module=''
for dll in "$published"/x86/*.dll; do
  candidate=${dll##*/} candidate=${candidate%.dll}
  case ${published##*/} in
    "$candidate"-*)
      [ -z "$module" ] || refuse "${bundle##*/}: more than one plugin in x86/"
      module=$candidate ;;
  esac
done
[ -n "$module" ] || refuse "${bundle##*/}: no x86/ plugin named like ${published##*/}"

echo "verify-release: rebuilding ${bundle##*/} from $repository at $commit"
git clone -q "$repository" "$work/source"
git -C "$work/source" -c advice.detachedHead=false checkout -q "$commit"
(
  cd "$work/source"
  for preset in windows-x86 windows-x64; do
    cmake --preset $preset -DPACKPLUG_TESTS=OFF -DPACKPLUG_KIT_TESTS=OFF >/dev/null
  done
  env -u PACKPLUG_SIGN_CERT -u PACKPLUG_SIGN_KEY -u PACKPLUG_DEVELOPMENT_BUNDLE \
    cmake --build --preset windows-x86 --target "${module}_bundle" >/dev/null
)
mapfile -t made < <(find "$work/source/dist" -maxdepth 1 -name '*.zip' ! -name '*-symbols.zip')
[ ${#made[@]} -eq 1 ] || refuse "the rebuild made ${#made[@]} bundles, not one"
unpack "${made[0]}" "$work/rebuilt"
consistent "$top" "the rebuilt ${made[0]##*/}"
compare "$top" "$published"
echo "verify-release: every file of ${bundle##*/} is what commit $commit builds"
