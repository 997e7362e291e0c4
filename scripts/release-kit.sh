#!/bin/bash
# Publishes a release of the kit: tags the commit vX.Y.Z (or takes the tag
# that is already there), makes the kit's archive from it, the kit alone and
# the same bytes on every machine, and writes it with its SHA-256 into a
# release folder that plugin projects fetch from by URL.
#
#   release-kit.sh X.Y.Z FOLDER
#
# The CHANGELOG must have a section for the version, and kit/ must hold no
# uncommitted change. A version once published is never replaced.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
fail() {
  echo "release-kit: $*" >&2
  exit 1
}
[ $# -eq 2 ] || fail "usage: release-kit.sh X.Y.Z FOLDER"
version=${1#v} folder=$2
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$1 is not a version X.Y.Z"
tag=v$version
if git show-ref --verify --quiet "refs/tags/$tag"; then
  commit=$(git rev-parse "$tag^{commit}")
else
  [ -z "$(git status --porcelain -- kit)" ] || fail "kit/ has changes not committed"
  git show HEAD:kit/CHANGELOG.md | grep -q "^## $version\b" ||
    fail "kit/CHANGELOG.md has no section \"## $version\" in the commit: rename its" \
      "\"## Unreleased\" to \"## $version\" (what the release changes, and how to upgrade)," \
      "commit, and run again"
  commit=$(git rev-parse HEAD)
  git -c user.name="${GIT_AUTHOR_NAME:-release-kit}" -c user.email="${GIT_AUTHOR_EMAIL:-release-kit@localhost}" \
    tag -a "$tag" -m "The kit $version" "$commit"
fi
archive=packplug-kit-$version.tar.gz
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash kit/scripts/kit-archive.sh "$commit" "$version" "$work/$archive"
if [ -e "$folder/$archive" ]; then
  cmp -s "$folder/$archive" "$work/$archive" ||
    fail "$folder/$archive is published already with other bytes; a release is never replaced"
else
  cp "$work/$archive" "$folder/$archive"
fi
(cd "$folder" && sha256sum "$archive" >"$archive.sha256")
echo "release-kit: the kit $version ($tag, $commit)"
echo "  archive: file://$folder/$archive"
echo "  sha256:  $(cut -d' ' -f1 "$folder/$archive.sha256")"
