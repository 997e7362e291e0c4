#!/bin/bash
# Shows that a release bundle was built from its source: rebuilds it from a
# clean checkout of the commit its SOURCE file names and compares every
# file with the bundle's SHA256SUMS. A signed program's signature is taken
# from the published file and attached to the rebuilt one before comparing,
# since only its maker holds the key.
#
#   verify-release.sh BUNDLE.zip REPOSITORY
#
# REPOSITORY is the plugin's git repository (a path or URL). The rebuild uses
# this machine's toolchains: Debian 12's mingw-w64, as the release did.
set -euo pipefail
bundle=$(realpath "$1") repository=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

unzip -q "$bundle" -d "$work/published"
published=$(find "$work/published" -mindepth 1 -maxdepth 1 -type d)
commit=$(cat "$published/SOURCE")
module=$(sed -n 's|.*  x86/\(.*\)\.dll$|\1|p' "$published/SHA256SUMS")
echo "verify-release: rebuilding $(basename "$bundle") from $repository at $commit"
git clone -q "$repository" "$work/source"
git -C "$work/source" -c advice.detachedHead=false checkout -q "$commit"
(
  cd "$work/source"
  for preset in windows-x86 windows-x64; do
    cmake --preset $preset -DPACKPLUG_TESTS=OFF -DPACKPLUG_KIT_TESTS=OFF >/dev/null
  done
  env -u PACKPLUG_SIGN_CERT -u PACKPLUG_SIGN_KEY \
    cmake --build --preset windows-x86 --target "${module}_bundle" >/dev/null
)
unzip -q "$work/source/dist/$(basename "$published").zip" -d "$work/rebuilt"
rebuilt=$work/rebuilt/$(basename "$published")

differ=0
while read -r sum file; do
  candidate=$rebuilt/$file
  if osslsigncode extract-signature -in "$published/$file" -out "$work/signature" >/dev/null 2>&1; then
    osslsigncode attach-signature -sigin "$work/signature" -in "$candidate" \
      -out "$work/attached" >/dev/null 2>&1 || true
    candidate=$work/attached
    how="signature carried over"
  else
    how="unsigned"
  fi
  # The published file must be what SHA256SUMS lists, and the rebuilt one
  # the same bytes.
  if [ "$(sha256sum <"$published/$file" | cut -c1-64)" != "$sum" ]; then
    echo "  DIFFERS   $file (the published file is not what SHA256SUMS lists)"
    differ=$((differ + 1))
  elif [ -f "$candidate" ] && cmp -s "$candidate" "$published/$file"; then
    echo "  same      $file ($how)"
  else
    echo "  DIFFERS   $file ($how)"
    differ=$((differ + 1))
  fi
  rm -f "$work/signature" "$work/attached"
done <"$published/SHA256SUMS"
if [ $differ -ne 0 ]; then
  echo "verify-release: $differ file(s) differ from what this source builds"
  exit 1
fi
echo "verify-release: every file of $(basename "$bundle") is what commit $commit builds"
