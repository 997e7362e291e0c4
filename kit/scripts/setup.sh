#!/bin/bash
# Installs what the build and the tests need, from Debian's archive.
set -euo pipefail
packages=(cmake ninja-build g++ g++-multilib googletest clang libclang-rt-14-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64 wine64-preloader qemu-user pev zip unzip osslsigncode openssl curl)
# wine64-preloader: without it wine64 is an ordinary program at 0x7d000000
# whose heap the kernel places at random above it, now and then over the
# address Windows keeps for the shared user data (0x7ffe0000); such a start
# ends at once with status 1 and, under WINEDEBUG=-all, not a word. The
# preloader reserves Windows' fixed addresses before anything else is mapped.
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The private 32-bit Wine that runs the shipped DLL's tests (once; cached).
bash "$(dirname "${BASH_SOURCE[0]}")/wine32-setup.sh"
