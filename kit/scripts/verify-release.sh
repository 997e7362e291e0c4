#!/bin/bash
# Shows that a release bundle was built from its source: rebuilds it from a
# clean checkout of the commit its SOURCE file names and compares the whole
# bundle, zip and all, with the rebuilt one.
#
#   verify-release.sh [--certificate CA.pem] BUNDLE.zip REPOSITORY
#   verify-release.sh [--certificate CA.pem] --against REBUILT.zip BUNDLE.zip
#
# REPOSITORY is the plugin's git repository (a path or URL). The rebuild uses
# this machine's toolchains: Debian 12's mingw-w64, as the release did; and
# nothing else of this machine: the kit is fetched and built afresh in a
# private cache of the rebuild's own (PACKPLUG_VERIFY_REUSE_KIT_CACHE=1 takes
# this machine's kit cache instead, checked against what it recorded when it
# was built, and says so).
#
# The judging is release-verify's (kit/tools/release), built here natively
# unless PACKPLUG_RELEASE_VERIFY names it built. First, before the long
# rebuild, the published bundle must hold together: a zip without stray
# bytes, its local headers what its central directory says, one top folder
# of plain files with plain names, exactly the files SHA256SUMS lists, each
# with its sum, a SOURCE naming a commit (a development bundle's SOURCE says
# it cannot be verified), and each signed program's signature its own file's
# (one taken from another file is named with that file); with --certificate,
# each signature verifies against that CA and each DLL is signed. Then, after
# the rebuild, the two bundles must have the same files with the same bytes,
# SHA256SUMS and SOURCE included, and the same zip: the order of entries,
# their modes, times, extra fields and comments, and the zip's comment. A
# signed program's signature is taken from the published file and attached
# to the rebuilt one before comparing, since only its maker holds the key,
# and the rebuilt SHA256SUMS is summed again over the files so signed.
#
# --against is that last comparison alone, of two bundles at hand: what the
# full command does after its rebuild.
set -euo pipefail

refuse() {
  echo "verify-release: $*" >&2
  exit 1
}
kit=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage="usage: verify-release.sh [--certificate CA.pem] BUNDLE.zip REPOSITORY | [--certificate CA.pem] --against REBUILT.zip BUNDLE.zip"
certificate=()
if [ "${1:-}" = --certificate ]; then
  [ $# -ge 2 ] && [ -f "$2" ] || refuse "--certificate needs a CA certificate file"
  certificate=(--certificate "$(realpath "$2")")
  shift 2
fi
if [ "${1:-}" = --against ]; then
  [ $# -eq 3 ] || refuse "$usage"
  rebuilt_zip=$(realpath "$2") bundle=$(realpath "$3") repository=''
else
  [ $# -eq 2 ] || refuse "$usage"
  bundle=$(realpath "$1") repository=$2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

verifier=${PACKPLUG_RELEASE_VERIFY:-}
if [ -z "$verifier" ]; then
  cmake -S "$kit/tools/release" -B "$work/verifier" -DCMAKE_BUILD_TYPE=Release >"$work/verifier.log" 2>&1 &&
    cmake --build "$work/verifier" >>"$work/verifier.log" 2>&1 ||
    refuse "release-verify would not build here (needs a C++ compiler and zlib): $(tail -n 5 "$work/verifier.log")"
  verifier=$work/verifier/release-verify
fi

# verdict ARGS...: release-verify with ARGS; its exit status and the result
# file it writes afresh decide.
verdict() {
  rm -f "$work/result"
  "$verifier" "$@" "${certificate[@]}" --result "$work/result" && [ -s "$work/result" ]
}

verdict check "$bundle" --facts "$work/facts" || exit 1
mapfile -t facts <"$work/facts"
top=${facts[0]} commit=${facts[1]} module=${facts[2]:-}

if [ -z "$repository" ]; then
  verdict compare "$rebuilt_zip" "$bundle" || exit 1
  echo "verify-release: every file of ${bundle##*/}, and its zip, is what ${rebuilt_zip##*/} holds"
  exit 0
fi
[ -n "$module" ] || refuse "${bundle##*/}: not one x86/ plugin named like $top"

echo "verify-release: rebuilding ${bundle##*/} from $repository at $commit"
git clone -q "$repository" "$work/source" || refuse "$repository cannot be cloned"
git -C "$work/source" cat-file -e "$commit^{commit}" 2>/dev/null ||
  refuse "${bundle##*/}: its SOURCE names $commit, which is no commit of $repository"
git -C "$work/source" -c advice.detachedHead=false checkout -q "$commit"
if [ "${PACKPLUG_VERIFY_REUSE_KIT_CACHE:-0}" = 1 ]; then
  echo "verify-release: reusing this machine's kit cache" \
    "${PACKPLUG_KIT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/packplug}, as PACKPLUG_VERIFY_REUSE_KIT_CACHE=1 asks:" \
    "its prebuilt kit is checked against what it recorded when built, not rebuilt"
else
  export PACKPLUG_KIT_CACHE=$work/kit-cache
  echo "verify-release: the kit fetched and built afresh in a private cache" \
    "(PACKPLUG_VERIFY_REUSE_KIT_CACHE=1 would reuse this machine's)"
fi
(
  cd "$work/source"
  cmake --preset windows-x86 -DPACKPLUG_TESTS=OFF -DPACKPLUG_KIT_TESTS=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
  env -u PACKPLUG_SIGN_CERT -u PACKPLUG_SIGN_KEY -u PACKPLUG_DEVELOPMENT_BUNDLE \
    cmake --build --preset windows-x86 --target "${module}_bundle" >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log" >&2; exit 1; }
) || refuse "the rebuild of $commit failed (above)"
mapfile -t made < <(find "$work/source/dist" -maxdepth 1 -name '*.zip' ! -name '*-symbols.zip' ! -name '*-signed.zip')
[ ${#made[@]} -eq 1 ] || refuse "the rebuild made ${#made[@]} bundles, not one"
verdict compare "${made[0]}" "$bundle" || exit 1
echo "verify-release: every file of ${bundle##*/}, and its zip, is what commit $commit builds"
