#!/bin/bash
# The kit alone as a release archive, from a commit of the repository that
# holds it: packplug-kit-VERSION/ with kit/ and VERSION inside. The same
# commit and version give the same bytes on every machine: files in name
# order, the commit's time, no owners, gzip without a name or time.
#
#   kit-archive.sh COMMIT VERSION OUT.tar.gz
set -euo pipefail
commit=$1 version=$2 out=$3
repository=$(git -C "$(dirname "${BASH_SOURCE[0]}")" rev-parse --show-toplevel)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/packplug-kit-$version
mkdir -p "$root"
git -C "$repository" archive --format=tar "$commit" kit | tar -x -C "$root"
printf '%s\n' "$version" >"$root/VERSION"
time=$(git -C "$repository" log -1 --format=%ct "$commit")
mkdir -p "$(dirname "$out")"
tar --sort=name --mtime="@$time" --owner=0 --group=0 --numeric-owner \
  --mode='u+rwX,go+rX,go-w' --format=gnu -C "$stage" -cf - "packplug-kit-$version" |
  gzip -9n >"$out.partial"
mv "$out.partial" "$out"
