#!/bin/bash
# The release as a maker ships it, proven here with a throwaway certificate
# made for this run: the bundle signed beside the unsigned one, each DLL's
# signature verified, plughost left unsigned as the kit built it, and the
# release rebuilt from a clean checkout of its commit with the same hashes,
# each signature checked against the certificate.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:3072 -nodes -days 30 -subj "/CN=Pellomark test signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
rm -f dist/pellomark-*-signed.zip
PACKPLUG_SIGN_CERT=$work/cert.pem PACKPLUG_SIGN_KEY=$work/key.pem bash scripts/pellomark-bundle.sh
bundle=$(find dist -name 'pellomark-*-signed.zip')
[ -n "$bundle" ] || { echo "signed-release: no dist/pellomark-*-signed.zip" >&2; exit 1; }
unzip -q "$bundle" -d "$work/bundle"
# The signing time is the commit's, before this certificate was made: verify
# the chain as of now.
for program in "$work"/bundle/*/x86/* "$work"/bundle/*/x64/*; do
  name=${program#"$work"/bundle/}
  if [ "${program##*/}" = plughost.exe ]; then
    if osslsigncode extract-signature -in "$program" -out "$work/signature" >/dev/null 2>&1; then
      echo "signed-release: $name is signed; the kit's plughost ships as the kit built it" >&2
      exit 1
    fi
    echo "unsigned, as the kit built it: $name"
  elif osslsigncode verify -CAfile "$work/cert.pem" -time "$(date +%s)" -in "$program" >/dev/null 2>&1; then
    echo "signed and verified: $name"
  else
    echo "signed-release: the signature of $name does not verify" >&2
    exit 1
  fi
done
bash kit/scripts/verify-release.sh --certificate "$work/cert.pem" "$bundle" "$PWD"
