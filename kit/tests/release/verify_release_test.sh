#!/bin/bash
# The release's honesty: verify-release.sh refuses every way a published
# bundle can differ from the rebuilt one, or fail to hold together, and
# write-bundle.sh builds no release from uncommitted changes and builds
# every bundle from the commit's files alone.
#
# The bundles here are small zips of random bytes in the release's layout:
# the comparison needs no real programs (osslsigncode finds no signature in
# them: "unsigned"), except for one tiny program built and signed here to
# carry a signature over. write-bundle.sh runs against throwaway git repositories
# with a stand-in cmake that records being called and makes stand-in files.
#
#   verify_release_test.sh KIT_DIR RELEASE_VERIFY
set -u
kit=$(realpath "$1")
export PACKPLUG_RELEASE_VERIFY=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
top=plug-1.2.3.4
commit=0123456789abcdef0123456789abcdef01234567

pass() { printf 'ok   %s\n' "$1"; }
fail() {
  printf 'FAIL %s\n  %s\n' "$1" "$2"
  sed 's/^/  | /' "$3"
  failures=$((failures + 1))
}

# resum DIR: SHA256SUMS again over the files it lists, as a publisher who
# covers a change would.
resum() {
  local name
  while read -r _ name; do
    [ ! -f "$1/$name" ] || printf '%s  %s\n' "$(sha256sum <"$1/$name" | cut -c1-64)" "$name"
  done <"$1/SHA256SUMS" >"$1/sums" && mv "$1/sums" "$1/SHA256SUMS"
}

# zip_bundle DIR ZIP [MODE]: the folders under DIR zipped as write-bundle.sh does
# (files MODE, default 644, one time), symbolic links kept as links.
zip_bundle() {
  rm -f "$2"
  find "$1" -type f -exec chmod "${3:-644}" {} +
  find "$1" -exec touch -h -d @1600000000 {} +
  (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort | TZ=UTC zip -X -D -y -q "$2" -@)
}

# The rebuilt bundle, and the published one that is its copy.
mkdir -p "$work/rebuilt/$top/x86" "$work/rebuilt/$top/x64"
(
  cd "$work/rebuilt/$top" || exit
  printf '# plug\n' >README.md
  printf '%s\n' "$commit" >SOURCE
  for file in x64/plug.dll x64/plughost.exe x86/plug.dll x86/plughost.exe; do
    head -c 3000 /dev/urandom >"$file"
  done
  sha256sum README.md SOURCE x64/plug.dll x64/plughost.exe x86/plug.dll x86/plughost.exe >SHA256SUMS
)
zip_bundle "$work/rebuilt" "$work/rebuilt.zip"

# flip FILE: one byte of FILE changed.
flip() {
  local byte
  byte=$(od -An -tu1 -j 700 -N1 "$1" | tr -d ' ')
  printf '%b' "\\$(printf %03o $(((byte + 1) % 256)))" | dd of="$1" bs=1 seek=700 conv=notrunc status=none
}
unlist() { grep -v "  $2\$" "$1/SHA256SUMS" >"$1/sums" && mv "$1/sums" "$1/SHA256SUMS"; }
add() {
  head -c 500 /dev/urandom >"$1/$2"
  [ -z "${3:-}" ] || sha256sum <"$1/$2" | sed "s|-\$|$2|" >>"$1/SHA256SUMS"
}

# Each tampering of the published bundle (run in its top folder's parent,
# on $t, the top folder) and the line that must name it.
tamper() {
  local t=$top
  case $1 in
    changed) flip "$t/x64/plug.dll" ;;
    changed-and-unlisted) flip "$t/x64/plug.dll" && unlist "$t" x64/plug.dll ;;
    changed-and-resummed) flip "$t/x64/plug.dll" && resum "$t" ;;
    extra) add "$t" x86/version.dll listed ;;
    extra-unlisted) add "$t" x86/version.dll ;;
    missing) rm "$t/x86/plughost.exe" && unlist "$t" x86/plughost.exe ;;
    missing-still-listed) rm "$t/x86/plughost.exe" ;;
    sums-reordered) sort -r -o "$t/SHA256SUMS" "$t/SHA256SUMS" ;;
    sums-edited) sed -i "s/^[0-9a-f]*  README\.md\$/$(printf '%064d' 0)  README.md/" "$t/SHA256SUMS" ;;
    sums-malformed) printf 'junk\n' >>"$t/SHA256SUMS" ;;
    other-source) printf 'fedcba9876543210fedcba9876543210fedcba98\n' >"$t/SOURCE" && resum "$t" ;;
    not-a-commit) printf 'unknown\n' >"$t/SOURCE" && resum "$t" ;;
    development)
      printf 'development build of %s with uncommitted changes; not verifiable\n' "$commit" \
        >"$t/SOURCE" && resum "$t" ;;
    symbolic-link) ln -s plug.dll "$t/x86/link.dll" &&
      sha256sum <"$t/x86/plug.dll" | sed 's|-$|x86/link.dll|' >>"$t/SHA256SUMS" ;;
    outside-the-folder) printf x >0setup.exe ;;
    odd-name) add "$t" "x86/plug .dll" listed ;;
    hidden-name) add "$t" x86/.plug.dll listed ;;
    other-top-folder) mv "$t" plug-1.2.3.5 ;;
  esac
}
cases=(
  "changed|x64/plug\.dll: not what SHA256SUMS lists"
  "changed-and-unlisted|x64/plug\.dll: in the bundle, not in SHA256SUMS"
  "changed-and-resummed|DIFFERS +x64/plug\.dll \(unsigned: the published bytes are not the rebuilt ones\)"
  "extra|EXTRA +x86/version\.dll \(in the published bundle only"
  "extra-unlisted|x86/version\.dll: in the bundle, not in SHA256SUMS"
  "missing|MISSING +x86/plughost\.exe \(the rebuild makes it; the published bundle lacks it\)"
  "missing-still-listed|x86/plughost\.exe: listed in SHA256SUMS, not in the bundle"
  "sums-reordered|DIFFERS +SHA256SUMS \("
  "sums-edited|README\.md: not what SHA256SUMS lists"
  "sums-malformed|SHA256SUMS: \"junk\" is not a line of sha256sum's"
  "other-source|DIFFERS +SOURCE \("
  "not-a-commit|SOURCE does not name a commit: \"unknown\""
  "development|is a development bundle, which cannot be verified"
  "symbolic-link|$top/x86/link\.dll: a symbolic link"
  "outside-the-folder|0setup\.exe: outside the one top folder $top/"
  "odd-name|\"$top/x86/plug \.dll\": not a plain name"
  "hidden-name|\"$top/x86/\.plug\.dll\": not a plain name"
  "other-top-folder|DIFFERS +top folder \(published plug-1\.2\.3\.5/, rebuilt $top/\)"
)

# verify NAME WANTED ARGS...: verify-release.sh with ARGS must fail with a
# line matching WANTED.
verify_refuses() {
  local name=$1 wanted=$2 out=$work/out-$1
  shift 2
  rm -f "$out"
  if bash "$kit/scripts/verify-release.sh" "$@" >"$out" 2>&1; then
    fail "$name" "verify-release accepted it" "$out"
  elif ! grep -qE -- "$wanted" "$out"; then
    fail "$name" "no line matching: $wanted" "$out"
  else
    pass "$name refused"
  fi
}

for entry in "${cases[@]}"; do
  name=${entry%%|*}
  rm -rf "$work/published"
  cp -R "$work/rebuilt" "$work/published"
  (cd "$work/published" && tamper "$name")
  zip_bundle "$work/published" "$work/$name.zip"
  verify_refuses "$name" "${entry#*|}" --against "$work/rebuilt.zip" "$work/$name.zip"
done

# A bundle that does not hold together, or a development bundle, is refused
# before any rebuild: git, which would fetch the source, is never called.
mkdir -p "$work/no-git"
printf '#!/bin/sh\necho "$@" >>"%s/git-called"\nexit 1\n' "$work" >"$work/no-git/git"
chmod +x "$work/no-git/git"
for name in changed-and-unlisted development; do
  rm -f "$work/git-called"
  PATH=$work/no-git:$PATH verify_refuses "$name, before the rebuild" \
    "$(printf '%s\n' "${cases[@]}" | sed -n "s/^$name|//p")" "$work/$name.zip" "$work/repository"
  if [ -e "$work/git-called" ]; then
    fail "$name, before the rebuild" "git was called" "$work/git-called"
  fi
done

# verify_accepts NAME REBUILT PUBLISHED LINES...: the comparison succeeds and
# shows each line.
verify_accepts() {
  local name=$1 rebuilt=$2 published=$3 out=$work/out-$1 line
  shift 3
  rm -f "$out"
  if ! bash "$kit/scripts/verify-release.sh" --against "$rebuilt" "$published" >"$out" 2>&1; then
    fail "$name" "verify-release refused it" "$out"
    return
  fi
  for line in "$@"; do
    if ! grep -qE -- "$line" "$out"; then
      fail "$name" "no line matching: $line" "$out"
      return
    fi
  done
  pass "$name verified"
}
rm -rf "$work/published"
cp -R "$work/rebuilt" "$work/published"
zip_bundle "$work/published" "$work/published.zip"
same=()
while read -r _ file; do same+=("same +$file \(unsigned\)"); done <"$work/rebuilt/$top/SHA256SUMS"
verify_accepts "the untampered bundle" "$work/rebuilt.zip" "$work/published.zip" "${same[@]}" \
  "same +SHA256SUMS"

# A signed program: its signature carried over to the rebuilt one makes the
# published bytes, and SHA256SUMS is compared as summed over the signed files;
# a change under the signature still shows.
printf 'int main(void) { return 0; }\n' >"$work/tiny.c"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=verify_release_test" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
x86_64-w64-mingw32-gcc -s -o "$work/rebuilt/$top/x64/plughost.exe" "$work/tiny.c"
resum "$work/rebuilt/$top"
zip_bundle "$work/rebuilt" "$work/rebuilt.zip"
rm -rf "$work/published"
cp -R "$work/rebuilt" "$work/published"
rm "$work/published/$top/x64/plughost.exe"
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 \
  -in "$work/rebuilt/$top/x64/plughost.exe" -out "$work/published/$top/x64/plughost.exe" >/dev/null
cp "$work/published/$top/x64/plughost.exe" "$work/signed-plughost.exe"
resum "$work/published/$top"
zip_bundle "$work/published" "$work/signed.zip"
if cmp -s "$work/rebuilt/$top/x64/plughost.exe" "$work/published/$top/x64/plughost.exe"; then
  fail "signed program" "signing changed nothing" /dev/null
fi
verify_accepts "a signed program" "$work/rebuilt.zip" "$work/signed.zip" \
  "same +x64/plughost\.exe \(signature carried over\)" "same +SHA256SUMS"
flip "$work/published/$top/x64/plughost.exe"
resum "$work/published/$top"
zip_bundle "$work/published" "$work/signed-changed.zip"
verify_refuses "a changed signed program" \
  "x64/plughost\.exe: its signature is not its own: it signs bytes that are no file of this bundle" \
  --against "$work/rebuilt.zip" "$work/signed-changed.zip"

# plughost's signature, made by osslsigncode, moved onto another program
# of the bundle, the sums made to match: refused, naming both.
printf 'int main(void) { return 3; }\n' >"$work/other.c"
x86_64-w64-mingw32-gcc -s -o "$work/other.exe" "$work/other.c"
rm -rf "$work/published"
cp -R "$work/rebuilt" "$work/published"
osslsigncode extract-signature -in "$work/signed-plughost.exe" -out "$work/plughost.sig" >/dev/null
rm "$work/published/$top/x64/plug.dll"
osslsigncode attach-signature -sigin "$work/plughost.sig" -in "$work/other.exe" \
  -out "$work/published/$top/x64/plug.dll" >/dev/null 2>&1
resum "$work/published/$top"
zip_bundle "$work/published" "$work/swapped.zip"
verify_refuses "a signature moved from another program" \
  "x64/plug\.dll: its signature is not its own: it signs x64/plughost\.exe's bytes: the signature came from x64/plughost\.exe" \
  --against "$work/rebuilt.zip" "$work/swapped.zip"
# The zip itself: a comment, setuid modes.
rm -rf "$work/published"
cp -R "$work/rebuilt" "$work/published"
zip_bundle "$work/published" "$work/commented.zip"
printf 'a word from elsewhere\n' | zip -q -z "$work/commented.zip"
verify_refuses "a zip comment" "DIFFERS +the zip's comment \(published \"a word from elsewhere\"" \
  --against "$work/rebuilt.zip" "$work/commented.zip"
zip_bundle "$work/published" "$work/setuid.zip" 4755
verify_refuses "setuid modes" \
  "DIFFERS +x64/plug\.dll: its zip entry's external attributes \(published mode 0104755, rebuilt mode 0100644\)" \
  --against "$work/rebuilt.zip" "$work/setuid.zip"

# write-bundle.sh against throwaway projects. The stand-in cmake records its
# calls and makes the files a configure and a build would: the DLL holds the
# list of the source tree's files and their contents, so whatever enters
# the build shows in the bundle.
mkdir -p "$work/fake-cmake"
cat >"$work/fake-cmake/cmake" <<'CMAKE'
#!/bin/bash
echo "$*" >>"$CMAKE_CALLED"
case $1 in
  --preset)
    mkdir -p "build/$2/plug-generated"
    cp identity.sh "build/$2/plug-identity.sh"
    cp README.md "build/$2/plug-generated/README.md" ;;
  --build)
    mkdir -p "$2/bin" "$2/symbols"
    for file in "$4.dll" plughost.exe; do
      { printf '%s %s\n' "$2" "$file"
        find . -path ./build -prune -o -type f -print | LC_ALL=C sort | xargs cat; } >"$2/bin/$file"
      printf 'symbols of %s %s\n' "$2" "$file" >"$2/symbols/$file.debug"
    done ;;
esac
CMAKE
chmod +x "$work/fake-cmake/cmake"
git_in() { git -C "$1" -c user.name=test -c user.email=test@example.org "${@:2}"; }

# project NAME STATE: a throwaway project in STATE.
project() {
  local dir=$work/projects/$1
  mkdir -p "$dir"
  [ "$2" = plain ] && return
  git_in "$dir" init -q
  printf '/build/\n/dist/\n' >"$dir/.gitignore"
  printf 'int plug;\n' >"$dir/plug.cpp"
  printf "PLUGIN_MODULE=plug PLUGIN_VERSION=1.2.3.4 PLUGIN_FILE=plug.dll PLUGIN_PRODUCT=Plug\n" \
    >"$dir/identity.sh"
  printf '# plug\n' >"$dir/README.md"
  git_in "$dir" add .gitignore plug.cpp identity.sh README.md
  [ "$2" = uncommitted ] && return
  git_in "$dir" commit -q -m "The plugin"
  case $2 in
    changed) printf 'int plug = 1;\n' >"$dir/plug.cpp" ;;
    staged) printf 'int plug = 2;\n' >"$dir/plug.cpp" && git_in "$dir" add plug.cpp ;;
    untracked-only) printf 'notes\n' >"$dir/notes.txt" ;;
  esac
}

# bundle NAME: write-bundle.sh on project NAME; its output in $work/bundle-NAME.
bundle() {
  rm -f "$work/cmake-called" "$work/bundle-$1"
  (cd "$work" && PATH=$work/fake-cmake:$PATH CMAKE_CALLED=$work/cmake-called \
    bash "$kit/scripts/write-bundle.sh" "$work/projects/$1" plug) >"$work/bundle-$1" 2>&1
}

# Refused before building, with a line naming what is not committed.
for entry in "plain|is not a git work tree" "uncommitted|has no commit yet" \
  "changed|uncommitted changes:.*plug\.cpp" "staged|uncommitted changes:.*plug\.cpp"; do
  name=${entry%%|*}
  project "$name" "$name"
  if bundle "$name"; then
    fail "write-bundle.sh on a project $name" "it built a bundle" "$work/bundle-$name"
  elif [ -e "$work/cmake-called" ]; then
    fail "write-bundle.sh on a project $name" "it refused only after calling cmake" "$work/bundle-$name"
  elif ! tr '\n' ' ' <"$work/bundle-$name" | grep -qE -- "${entry#*|}"; then
    fail "write-bundle.sh on a project $name" "no line matching: ${entry#*|}" "$work/bundle-$name"
  else
    pass "write-bundle.sh on a project $name refused before building"
  fi
done

# A committed project makes a bundle whose SOURCE is the commit, twice the
# same bytes, and the two verify against each other. The bundle is built
# from the commit alone: an untracked file beside the sources (notes.txt, a
# header that would shadow one) and a setting left in the work tree's own
# build folder change nothing of it.
project committed untracked-only
zip=$work/projects/committed/dist/$top.zip
printf '#error shadowing\n' >"$work/projects/committed/plug.h"
mkdir -p "$work/projects/committed/build/windows-x86"
printf 'CMAKE_CXX_FLAGS_RELEASE:STRING=-O1 -DNDEBUG\n' >"$work/projects/committed/build/windows-x86/CMakeCache.txt"
if ! bundle committed || [ ! -f "$zip" ]; then
  fail "write-bundle.sh on a committed project" "no bundle" "$work/bundle-committed"
else
  mv "$zip" "$work/first.zip"
  unzip -p "$work/first.zip" "$top/SOURCE" >"$work/source"
  rm -rf "$work/projects/committed/plug.h" "$work/projects/committed/notes.txt" \
    "$work/projects/committed/build"
  if [ "$(cat "$work/source")" != "$(git -C "$work/projects/committed" rev-parse HEAD)" ]; then
    fail "write-bundle.sh on a committed project" "SOURCE is not the commit" "$work/source"
  elif ! bundle committed || [ ! -f "$zip" ]; then
    fail "write-bundle.sh again on a committed project" "no bundle" "$work/bundle-committed"
  elif ! cmp -s "$zip" "$work/first.zip"; then
    unzip -p "$work/first.zip" "$top/x86/plug.dll" >"$work/first-dll"
    fail "write-bundle.sh beside untracked files and a build setting" "other bytes than the clean one" "$work/first-dll"
  else
    pass "write-bundle.sh on a committed project: untracked files and a build setting left out, the same bytes"
    verify_accepts "write-bundle.sh's bundle" "$zip" "$work/first.zip" "same +SOURCE"
  fi
fi

# A development bundle says so in SOURCE, and verify-release refuses it.
project development changed
printf 'notes\n' >"$work/projects/development/notes.txt"
zip=$work/projects/development/dist/$top.zip
if ! PACKPLUG_DEVELOPMENT_BUNDLE=1 bundle development || [ ! -f "$zip" ]; then
  fail "a development bundle" "no bundle" "$work/bundle-development"
else
  unzip -p "$zip" "$top/SOURCE" >"$work/source"
  head=$(git -C "$work/projects/development" rev-parse HEAD)
  unzip -p "$zip" "$top/x86/plug.dll" >"$work/development-dll"
  if ! grep -qx "development build of $head with uncommitted changes; not verifiable" "$work/source"; then
    fail "a development bundle" "SOURCE does not say so" "$work/source"
  elif ! grep -qx 'int plug = 1;' "$work/development-dll" || grep -q notes "$work/development-dll"; then
    fail "a development bundle" "not built from the tracked files as they are" "$work/development-dll"
  elif [ -n "$(git -C "$work/projects/development" status --porcelain --untracked-files=no | grep -v '^ M plug.cpp$')" ]; then
    fail "a development bundle" "the project's index or files changed" /dev/null
  else
    pass "a development bundle says so, built from the tracked files as they are"
  fi
  rm -f "$work/git-called"
  PATH=$work/no-git:$PATH verify_refuses "write-bundle.sh's development bundle" \
    "is a development bundle, which cannot be verified" "$zip" "$work/projects/development"
  [ ! -e "$work/git-called" ] ||
    fail "write-bundle.sh's development bundle" "git was called to rebuild it" "$work/git-called"
fi

# A SOURCE naming no commit of the repository: refused in verify-release's
# own words, before anything is built.
rm -f "$work/cmake-called"
PATH=$work/fake-cmake:$PATH CMAKE_CALLED=$work/cmake-called verify_refuses "a SOURCE naming no commit" \
  "its SOURCE names $commit, which is no commit of $work/projects/committed" \
  "$work/published.zip" "$work/projects/committed"
[ ! -e "$work/cmake-called" ] || fail "a SOURCE naming no commit" "a rebuild was started" "$work/cmake-called"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
