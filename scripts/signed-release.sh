#!/bin/bash
# The release as a maker ships it, proven here with a throwaway certificate
# made for this run: the bundle signed, each signature verified, and the
# release rebuilt from a clean checkout of its commit with the same hashes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:3072 -nodes -days 30 -subj "/CN=Pellomark test signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
PACKPLUG_SIGN_CERT=$work/cert.pem PACKPLUG_SIGN_KEY=$work/key.pem bash scripts/bundle.sh
bundle=$(find dist -name 'pellomark-*.zip' ! -name '*-symbols.zip')
unzip -q "$bundle" -d "$work/bundle"
# The signing time is the commit's, before this certificate was made: verify
# the chain as of now.
for program in "$work"/bundle/*/x86/* "$work"/bundle/*/x64/*; do
  if osslsigncode verify -CAfile "$work/cert.pem" -time "$(date +%s)" -in "$program" 2>&1 |
    grep -q '^Succeeded'; then
    echo "signed and verified: ${program#"$work"/bundle/}"
  else
    echo "signed-release: the signature of ${program#"$work"/bundle/} does not verify" >&2
    exit 1
  fi
done
bash kit/scripts/verify-release.sh "$bundle" "$PWD"
