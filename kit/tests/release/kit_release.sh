# shellcheck shell=bash
# shellcheck disable=SC2154 # kit and work are the sourcing test's
# Sourced by the release tests: kit_release VERSION FOLDER [EDIT] writes
# this kit ($kit) as the release archive FOLDER/packplug-kit-VERSION.tar.gz,
# its files changed by EDIT (run in the staged kit/), as kit-archive.sh lays
# one out, without needing a commit.
kit_release() {
  local root=$work/stage/packplug-kit-$1
  rm -rf "$work/stage"
  mkdir -p "$root"
  cp -R "$kit" "$root/kit"
  rm -rf "$root/kit/build"
  printf '%s\n' "$1" >"$root/VERSION"
  [ -z "${3:-}" ] || (cd "$root/kit" && eval "$3")
  mkdir -p "$2"
  tar --sort=name --mtime=@1600000000 --owner=0 --group=0 -C "$work/stage" -czf \
    "$2/packplug-kit-$1.tar.gz" "packplug-kit-$1"
}
