#!/bin/bash
# Prepares the private 32-bit Wine that runs the shipped i686 DLL's tests, in
# $PACKPLUG_WINE_HOME/wine32 (see below), without changing the machine's packages or wine64:
#   qemu-i386    qemu-user 10.x's static qemu-i386, taken from Debian's
#                bookworm-backports (7.2 ignores MAP_FIXED_NOREPLACE, which
#                makes each Wine start take minutes)
#   sysroot/     wine32:i386 and libwine:i386 at the installed wine64's
#                version with their i386 dependencies, unpacked, not installed
#   prefix/      the lane's own 32-bit Wine prefix
# Packages are resolved by apt against a private, empty status file and state
# directory, using the mirrors of the machine's own apt sources. Run again, it
# does nothing unless wine64's version changed.
set -euo pipefail
# The private Wines live outside any one checkout, so every plugin on the
# machine shares them: PACKPLUG_WINE_HOME, or the user's cache.
home=${PACKPLUG_WINE_HOME:-${XDG_CACHE_HOME:-$HOME/.cache}/packplug-wine}
dir=$home/wine32
wine_version=$(dpkg-query -W -f='${Version}' wine64)
if [ "$(cat "$dir/ready" 2>/dev/null)" = "$wine_version" ]; then exit 0; fi

echo "wine32: preparing a private 32-bit Wine $wine_version in $dir (once)"
rm -rf "$dir"
apt_dir=$dir/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/sources.list.d" \
  "$apt_dir/preferences.d" "$apt_dir/apt.conf.d" "$dir/sysroot"
touch "$apt_dir/status"

# The machine's Debian mirrors and suites, from one-line and deb822 sources.
{
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
    awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } print $i, $(i + 1) }'
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      { uris = ""; suites = ""; deb = 0
        for (n = 1; n <= NF; n++) {
          if ($n ~ /^Types:/ && $n ~ /[ \t]deb([ \t]|$)/) deb = 1
          if ($n ~ /^URIs:/) { uris = $n; sub(/^URIs:[ \t]*/, "", uris) }
          if ($n ~ /^Suites:/) { suites = $n; sub(/^Suites:[ \t]*/, "", suites) }
        }
        if (deb) { split(uris, u, " "); split(suites, s, " ")
          for (a in u) for (b in s) print u[a], s[b] } }' "$file"
  done
} | sort -u >"$apt_dir/mirrors"
archive=$(awk '$2 == "bookworm" { print $1; exit }' "$apt_dir/mirrors")
if [ -z "$archive" ]; then
  echo "wine32: no Debian bookworm mirror among the machine's apt sources" >&2
  exit 1
fi
# Only Debian's own bookworm suites, and only Debian's keys may sign them:
# apt would otherwise accept any key the machine trusts.
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
if [ ! -f "$keyring" ]; then
  echo "wine32: $keyring is missing; install debian-archive-keyring" >&2
  exit 1
fi
{
  awk -v keyring="$keyring" '$2 ~ /^bookworm(-[a-z]+)?$/ {
    print "deb [arch=amd64,i386 signed-by=" keyring "] " $1 " " $2 " main" }' "$apt_dir/mirrors"
  echo "deb [arch=amd64 signed-by=$keyring] $archive bookworm-backports main"
} >"$apt_dir/sources.list"

apt_private=(-o "Dir::State=$apt_dir" -o "Dir::State::status=$apt_dir/status"
  -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::Etc::Preferences=$apt_dir/preferences" -o "Dir::Etc::PreferencesParts=$apt_dir/preferences.d"
  -o "Dir::Etc::Parts=$apt_dir/apt.conf.d" -o "Dir::Cache=$apt_dir" -o "Dir::Cache::archives=$apt_dir/archives"
  -o APT::Architecture=amd64 -o APT::Architectures::=amd64 -o APT::Architectures::=i386
  -o Debug::NoLocking=1 -o APT::Sandbox::User=root -qq)
apt-get "${apt_private[@]}" update
(cd "$apt_dir/archives" && apt-get "${apt_private[@]}" download qemu-user/bookworm-backports)
apt-get "${apt_private[@]}" install --download-only -y --no-install-recommends \
  "wine32:i386=$wine_version" "libwine:i386=$wine_version" >/dev/null

dpkg-deb --fsys-tarfile "$apt_dir"/archives/qemu-user_*.deb | tar -x -O ./usr/bin/qemu-i386 >"$dir/qemu-i386"
chmod 755 "$dir/qemu-i386"
for deb in "$apt_dir"/archives/*_i386.deb "$apt_dir"/archives/*_all.deb; do
  dpkg -x "$deb" "$dir/sysroot"
done
rm -rf "$apt_dir/archives"

# What the packages' install scripts would have done: the zlib DLLs marked as
# Wine builtins, and the dynamic linker's cache.
for arch in i386 x86_64; do
  mingw=$([ $arch = i386 ] && echo i686 || echo x86_64)
  zlib=/usr/$mingw-w64-mingw32/lib/zlib1.dll
  {
    head -c 64 "$zlib"
    printf 'Wine builtin DLL'
    head -c 16 /dev/zero
    tail -c +97 "$zlib"
  } >"$dir/sysroot/usr/lib/i386-linux-gnu/wine/$arch-windows/zlib1.dll"
done
echo 'include /etc/ld.so.conf.d/*.conf' >"$dir/sysroot/etc/ld.so.conf"
ldconfig -r "$dir/sysroot"

echo "wine32: qemu-i386 $("$dir/qemu-i386" --version | sed -n '1s/.*version \([^ ]*\).*/\1/p'), creating the prefix"
# Output to a file: Wine's background processes keep the first one's open.
"$(dirname "${BASH_SOURCE[0]}")/wine32" wineboot --init >"$dir/prefix-creation.log" 2>&1
"$(dirname "${BASH_SOURCE[0]}")/wine32" --stop
echo "$wine_version" >"$dir/ready"
echo "wine32: ready"
