# shellcheck shell=bash
# Sourced by wine32 and wine64: chooses the Wine prefix a program runs in and
# makes it when it is missing.
#
# The machine keeps one prefix per architecture under PACKPLUG_WINE_HOME
# (SHARED below), made once. A test lane of a build tree sets
# PACKPLUG_WINE_LANE to a folder of its own: its prefix is a copy of the
# machine's, so its wineserver is its own and ending it ends no other
# project's programs.
#
#   packplug_wine_prefix SHARED MAKE...   sets WINEPREFIX; MAKE... makes a
#                                         prefix in $WINEPREFIX (wineboot)

packplug_wine_prefix() {
  local shared=$1
  shift
  if [ -z "${PACKPLUG_WINE_LANE:-}" ]; then
    export WINEPREFIX=$shared
    [ -d "$WINEPREFIX" ] || packplug_wine_make "$@"
    return
  fi
  export WINEPREFIX=$PACKPLUG_WINE_LANE/prefix
  [ -d "$WINEPREFIX" ] && return
  mkdir -p "$PACKPLUG_WINE_LANE"
  # The lane's first programs may start together: one makes the copy.
  (
    flock 9
    [ -d "$WINEPREFIX" ] && exit 0
    [ -d "$shared" ] || WINEPREFIX=$shared packplug_wine_make "$@"
    # Whole files only: a running wineserver replaces its registry files by
    # renaming, so a copy holds each one old or new, never half.
    cp -a "$shared" "$PACKPLUG_WINE_LANE/prefix.making"
    mv "$PACKPLUG_WINE_LANE/prefix.making" "$PACKPLUG_WINE_LANE/prefix"
  ) 9>"$PACKPLUG_WINE_LANE/.lock"
}

# Makes the prefix in $WINEPREFIX quietly, once per machine even when several
# projects start at the same moment: Wine's own messages while making it read
# like errors.
packplug_wine_make() {
  local prefix=$WINEPREFIX
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    [ -d "$prefix" ] && exit 0
    echo "$(basename "$0"): creating the private Wine prefix in $prefix (once, about a minute)..." >&2
    rm -rf "$prefix.making"
    WINEPREFIX=$prefix.making "$@" </dev/null >/dev/null 2>&1
    WINEPREFIX=$prefix.making "$WINESERVER" -w 2>/dev/null
    mv "$prefix.making" "$prefix"
  ) 9>"$prefix.lock"
}
