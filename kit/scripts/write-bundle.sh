#!/bin/bash
# Writes a plugin's release bundle: dist/MODULE-VERSION.zip with both
# architectures' DLL and plughost, the plugin's README and SHA256SUMS. Two
# runs on one commit give the same bytes: the programs have no link
# timestamps, and the zip carries the commit's time, a fixed order and no
# extra attributes. The MODULE_bundle target runs it.
#
#   write-bundle.sh PROJECT_DIR MODULE
#
# The bundle is built from the commit alone: the commit is exported (git
# archive) into build/bundle-work/source/ and both of the project's presets,
# windows-x86 and windows-x64, are configured afresh there, so nothing
# untracked in the work tree and no setting of its build folders can enter.
#
# Signing (Authenticode) is off unless PACKPLUG_SIGN_CERT and PACKPLUG_SIGN_KEY
# name a certificate and its key (PEM, or what osslsigncode takes); a key
# with a passphrase reads it from the file PACKPLUG_SIGN_PASSWORD_FILE, never
# from the command line. Only the plugin's DLLs are signed: plughost.exe is
# the kit's tool, shipped as the kit built it. A signed bundle is written as
# dist/MODULE-VERSION-signed.zip, beside the unsigned one, never over it. The
# signing time is the commit's, so a signed release is reproducible too.
# PACKPLUG_SIGN_TIMESTAMP names an RFC 3161 timestamping server to
# countersign as well, which a maker's real release wants; a timestamp is
# made at signing, so such a release is no longer byte-reproducible, and
# verify-release.sh carries the signature over instead. SOURCE in the bundle
# names the commit it was built from.
#
# A bundle is built only from a commit, so that its SOURCE tells the truth:
# it refuses, before building, when the project is not a git work tree, has
# no commit, or its tracked files have uncommitted changes.
# PACKPLUG_DEVELOPMENT_BUNDLE=1 builds one anyway, the same clean way, from
# a snapshot of the tracked files as they are (untracked ones left out),
# with a SOURCE that says it is a development build and not verifiable,
# which verify-release.sh refuses.
#
#   write-bundle.sh --check PROJECT_DIR
#
# refuses as the bundle would, before anything is built.
set -euo pipefail

# bundle_source PROJECT_DIR: prints the line SOURCE gets, or refuses naming
# what is not committed.
bundle_source() {
  local project=$1 commit='' changes='' problem=''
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
  if [ -n "$problem" ]; then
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

# snapshot PROJECT_DIR: the tree to build, as a git tree id: the commit's,
# or for a development bundle the tracked files as they are now (a copy of
# the index with every tracked change staged; the project's own index and
# files are left as they were).
snapshot() {
  local project=$1 index
  git -C "$project" rev-parse --is-inside-work-tree >/dev/null 2>&1 || {
    echo "bundle: $project is not a git work tree: a bundle is built from its tracked files" >&2
    return 1
  }
  if [ "${PACKPLUG_DEVELOPMENT_BUNDLE:-0}" != 1 ]; then
    git -C "$project" rev-parse 'HEAD^{tree}'
    return
  fi
  index=$(mktemp)
  local real
  real=$(git -C "$project" rev-parse --path-format=absolute --git-path index)
  if [ -f "$real" ]; then cp "$real" "$index"; else rm -f "$index"; fi
  GIT_INDEX_FILE=$index git -C "$project" add -u
  GIT_INDEX_FILE=$index git -C "$project" write-tree
  rm -f "$index"
}

if [ "${1:-}" = --check ]; then
  bundle_source "$2" >/dev/null
  exit 0
fi
[ $# -eq 2 ] || { echo "usage: write-bundle.sh PROJECT_DIR MODULE | --check PROJECT_DIR" >&2; exit 2; }
project=$(cd "$1" && pwd) module=$2
source_line=$(bundle_source "$project")
tree=$(snapshot "$project")
cd "$project"
epoch=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)

# The commit's files alone, configured and built afresh with the project's
# own presets.
work=build/bundle-work
source_tree=$work/source
rm -rf "$work"
mkdir -p "$source_tree"
git archive --format=tar "$tree" | tar -x -C "$source_tree"
for preset in windows-x86 windows-x64; do
  log=$PWD/$work/$preset.log
  (
    cd "$source_tree"
    cmake --preset $preset -DPACKPLUG_TESTS=OFF -DPACKPLUG_KIT_TESTS=OFF >"$log" 2>&1 &&
      cmake --build "build/$preset" --target "$module" "${module}_symbols" plughost_symbols \
        >>"$log" 2>&1
  ) || {
    tail -n 40 "$log" >&2
    echo "bundle: building $preset from $tree failed (above; the whole log: $log)" >&2
    exit 1
  }
done
built=$source_tree/build
# shellcheck source=/dev/null
. "$built/windows-x86/$module-identity.sh"
readme=$(find "$built/windows-x86" -path "*/$module-generated/README.md" | head -n 1)
[ -f "$readme" ] || { echo "bundle: the build wrote no README for $module" >&2; exit 1; }

name=$PLUGIN_MODULE-$PLUGIN_VERSION
stage=$work/stage/$name
symbols=$work/stage/$name-symbols
mkdir -p "$stage/x86" "$stage/x64" "$symbols/x86" "$symbols/x64"
for arch in x86:windows-x86 x64:windows-x64; do
  for file in "$PLUGIN_FILE" plughost.exe; do
    source_file=$built/${arch#*:}/bin/$file
    if [ ! -f "$source_file" ]; then
      echo "bundle: the build made no $source_file" >&2
      exit 1
    fi
    cp "$source_file" "$stage/${arch%%:*}/"
    cp "$built/${arch#*:}/symbols/$file.debug" "$symbols/${arch%%:*}/"
  done
done
cp "$readme" "$stage/README.md"
printf '%s\n' "$source_line" >"$stage/SOURCE"

bundle=$name
if [ -n "${PACKPLUG_SIGN_CERT:-}" ] || [ -n "${PACKPLUG_SIGN_KEY:-}" ]; then
  if [ ! -f "${PACKPLUG_SIGN_CERT:-}" ] || [ ! -f "${PACKPLUG_SIGN_KEY:-}" ]; then
    echo "bundle: PACKPLUG_SIGN_CERT and PACKPLUG_SIGN_KEY must both name files" >&2
    exit 1
  fi
  signing=(-certs "$PACKPLUG_SIGN_CERT" -key "$PACKPLUG_SIGN_KEY" -h sha256 -n "$PLUGIN_PRODUCT"
    -time "$epoch")
  [ -z "${PACKPLUG_SIGN_PASSWORD_FILE:-}" ] || signing+=(-readpass "$PACKPLUG_SIGN_PASSWORD_FILE")
  [ -z "${PACKPLUG_SIGN_TIMESTAMP:-}" ] || signing+=(-ts "$PACKPLUG_SIGN_TIMESTAMP")
  for program in "$stage/x86/$PLUGIN_FILE" "$stage/x64/$PLUGIN_FILE"; do
    osslsigncode sign "${signing[@]}" -in "$program" -out "$program.signed" >/dev/null
    mv "$program.signed" "$program"
  done
  bundle=$name-signed
  echo "bundle: the plugin's DLLs signed with $(openssl x509 -noout -subject -in "$PACKPLUG_SIGN_CERT" 2>/dev/null || echo "$PACKPLUG_SIGN_CERT");" \
    "plughost.exe left as the kit built it"
fi
(cd "$stage" && sha256sum README.md SOURCE "x64/$PLUGIN_FILE" x64/plughost.exe \
  "x86/$PLUGIN_FILE" x86/plughost.exe >SHA256SUMS)

(cd "$symbols" && sha256sum "x64/$PLUGIN_FILE.debug" x64/plughost.exe.debug \
  "x86/$PLUGIN_FILE.debug" x86/plughost.exe.debug >SHA256SUMS)

mkdir -p dist
# The bundle, and beside it the symbols of exactly its programs
# (crash-line.sh reads them).
for entry in "$name:$bundle" "$name-symbols:$name-symbols"; do
  folder=${entry%%:*} zip=${entry#*:}
  find "$work/stage/$folder" -type f -exec chmod 644 {} +
  find "$work/stage/$folder" -exec touch -h -d "@$epoch" {} +
  rm -f "dist/$zip.zip"
  (cd "$work/stage" && find "$folder" -type f | LC_ALL=C sort |
    TZ=UTC zip -X -D -q "$project/dist/$zip.zip" -@)
  echo "dist/$zip.zip: $(stat -c %s "dist/$zip.zip") bytes, sha256 $(sha256sum "dist/$zip.zip" | cut -c1-64)"
done
(cd "$stage" && cat SHA256SUMS)
