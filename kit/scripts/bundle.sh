#!/bin/bash
# Writes a plugin's release bundle: dist/MODULE-VERSION.zip with both
# architectures' DLL and plughost, the plugin's README and SHA256SUMS. Two
# runs on one commit give the same bytes: the programs have no link
# timestamps, and the zip carries the commit's time, a fixed order and no
# extra attributes. The MODULE_bundle target runs it.
#
#   bundle.sh PROJECT_DIR MODULE IDENTITY_SH README
#
# Both builds are the project's presets: build/windows-x86 and build/windows-x64.
#
# Signing (Authenticode) is off unless PACKPLUG_SIGN_CERT and PACKPLUG_SIGN_KEY
# name a certificate and its key (PEM, or what osslsigncode takes); a key
# with a passphrase reads it from the file PACKPLUG_SIGN_PASSWORD_FILE, never
# from the command line. The signing time is the commit's, so a signed
# release is reproducible too. PACKPLUG_SIGN_TIMESTAMP names an RFC 3161
# timestamping server to countersign as well, which a maker's real release
# wants; a timestamp is made at signing, so such a release is no longer
# byte-reproducible, and verify-release.sh carries the signature over
# instead. SOURCE in the bundle names the commit it was built from.
#
# A bundle is built only from a commit, so that its SOURCE tells the truth:
# it refuses, before building, when the project is not a git work tree, has
# no commit, or its tracked files have uncommitted changes, and checks again
# after building. PACKPLUG_DEVELOPMENT_BUNDLE=1 builds one anyway, with a
# SOURCE that says it is a development build and not verifiable, which
# verify-release.sh refuses.
#
#   bundle.sh --check PROJECT_DIR
#
# refuses as the bundle would, before anything is built (scripts/bundle.sh).
set -euo pipefail

# bundle_source PROJECT_DIR [quiet]: prints the line SOURCE gets, or refuses
# naming what is not committed.
bundle_source() {
  local project=$1 quiet=${2:-} commit='' changes='' problem=''
  if ! git -C "$project" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    problem="$project is not a git work tree"
  elif ! commit=$(git -C "$project" rev-parse --verify -q 'HEAD^{commit}'); then
    commit='' problem="$project has no commit yet"
  else
    changes=$(git -C "$project" --no-optional-locks status --porcelain --untracked-files=no)
    [ -z "$changes" ] || problem="tracked files have uncommitted changes:"
  fi
  local development=0
  [ "${PACKPLUG_DEVELOPMENT_BUNDLE:-0}" != 1 ] || development=1
  if [ -n "$problem" ] && { [ $development = 0 ] || [ -z "$quiet" ]; }; then
    if [ $development = 1 ]; then
      echo "bundle: a development bundle, not verifiable: $problem" >&2
    else
      echo "bundle: refused: $problem" >&2
    fi
    [ -z "$changes" ] || printf '%s\n' "$changes" | cut -c4- | sed 's/^/  /' >&2
  fi
  if [ $development = 1 ]; then
    printf 'development build of %s%s; not verifiable\n' "${commit:-no commit}" \
      "${changes:+ with uncommitted changes}"
  elif [ -n "$problem" ]; then
    echo "bundle: a release names the commit it is built from: commit first, or set" \
      "PACKPLUG_DEVELOPMENT_BUNDLE=1 for a development bundle that cannot be verified" >&2
    return 1
  else
    printf '%s\n' "$commit"
  fi
}

if [ "${1:-}" = --check ]; then
  bundle_source "$2" >/dev/null
  exit 0
fi
project=$1 module=$2 identity=$3 readme=$4
bundle_source "$project" >/dev/null
cd "$project"
# shellcheck source=/dev/null
. "$identity"
for preset in windows-x86 windows-x64; do
  [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset $preset >/dev/null
  cmake --build "build/$preset" --target "$module" "${module}_symbols" plughost_symbols \
    >/dev/null
done

name=$PLUGIN_MODULE-$PLUGIN_VERSION
stage=build/bundle/$name
symbols=build/bundle/$name-symbols
rm -rf build/bundle
mkdir -p "$stage/x86" "$stage/x64" "$symbols/x86" "$symbols/x64"
for arch in x86:windows-x86 x64:windows-x64; do
  for file in "$PLUGIN_FILE" plughost.exe; do
    source_file=build/${arch#*:}/bin/$file
    if [ ! -f "$source_file" ]; then
      echo "bundle: the build made no $source_file" >&2
      exit 1
    fi
    cp "$source_file" "$stage/${arch%%:*}/"
    cp "build/${arch#*:}/symbols/$file.debug" "$symbols/${arch%%:*}/"
  done
done
cp "$readme" "$stage/README.md"
# Again after building: the build must not have changed what the commit holds.
source_line=$(bundle_source "$project" quiet)
printf '%s\n' "$source_line" >"$stage/SOURCE"
epoch=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)

if [ -n "${PACKPLUG_SIGN_CERT:-}" ] || [ -n "${PACKPLUG_SIGN_KEY:-}" ]; then
  if [ ! -f "${PACKPLUG_SIGN_CERT:-}" ] || [ ! -f "${PACKPLUG_SIGN_KEY:-}" ]; then
    echo "bundle: PACKPLUG_SIGN_CERT and PACKPLUG_SIGN_KEY must both name files" >&2
    exit 1
  fi
  signing=(-certs "$PACKPLUG_SIGN_CERT" -key "$PACKPLUG_SIGN_KEY" -h sha256 -n "$PLUGIN_PRODUCT"
    -time "$epoch")
  [ -z "${PACKPLUG_SIGN_PASSWORD_FILE:-}" ] || signing+=(-readpass "$PACKPLUG_SIGN_PASSWORD_FILE")
  [ -z "${PACKPLUG_SIGN_TIMESTAMP:-}" ] || signing+=(-ts "$PACKPLUG_SIGN_TIMESTAMP")
  for program in "$stage"/x86/* "$stage"/x64/*; do
    osslsigncode sign "${signing[@]}" -in "$program" -out "$program.signed" >/dev/null
    mv "$program.signed" "$program"
  done
  echo "bundle: signed with $(openssl x509 -noout -subject -in "$PACKPLUG_SIGN_CERT" 2>/dev/null || echo "$PACKPLUG_SIGN_CERT")"
fi
(cd "$stage" && sha256sum README.md SOURCE "x64/$PLUGIN_FILE" x64/plughost.exe \
  "x86/$PLUGIN_FILE" x86/plughost.exe >SHA256SUMS)

(cd "$symbols" && sha256sum "x64/$PLUGIN_FILE.debug" x64/plughost.exe.debug \
  "x86/$PLUGIN_FILE.debug" x86/plughost.exe.debug >SHA256SUMS)

mkdir -p dist
# The bundle, and beside it the symbols of exactly its programs
# (crash-line.sh reads them).
for folder in "$name" "$name-symbols"; do
  find "build/bundle/$folder" -type f -exec chmod 644 {} +
  find "build/bundle/$folder" -exec touch -h -d "@$epoch" {} +
  rm -f "dist/$folder.zip"
  (cd build/bundle && find "$folder" -type f | LC_ALL=C sort |
    TZ=UTC zip -X -D -q "../../dist/$folder.zip" -@)
  echo "dist/$folder.zip: $(stat -c %s "dist/$folder.zip") bytes, sha256 $(sha256sum "dist/$folder.zip" | cut -c1-64)"
done
(cd "$stage" && cat SHA256SUMS)
