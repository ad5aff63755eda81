#!/usr/bin/env bash
# The catalog that the Windows signer writes under Wine, held against checkers that know nothing of it:
# osslsigncode's Authenticode verification, OpenSSL's PKCS #7 verifier and sha1sum.
#   WineCatalogTest.sh <sign-inf.exe>
set -euo pipefail

signer=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"
# shellcheck source=wine.sh
source "$here/wine.sh"

start_wine_prefix
export DISPLAY=no-display

package=$work/package
mkdir -p "$package"
# shellcheck disable=SC2016 # the INF's own dollar signs
printf '[Version]\r\nSignature = "$Windows NT$"\r\nCatalogFile = deviceDrv.cat\r\n' >"$package/deviceDrv.inf"
inf=$package/deviceDrv.inf cat=$package/deviceDrv.cat

timeout -k 5 120 wine "$signer" "$(winepath -w "$inf")" "$(winepath -w "$cat")" >"$work/sign.out" 2>&1 ||
  fail "the signer failed"

# The certificate the catalog carries: code signing, issued by itself.
openssl pkcs7 -inform DER -in "$cat" -print_certs -out "$work/signer.pem" >"$work/pkcs7.out" 2>&1 ||
  fail "OpenSSL reads no certificate in the catalog"
subject=$(openssl x509 -in "$work/signer.pem" -noout -subject -nameopt RFC2253)
issuer=$(openssl x509 -in "$work/signer.pem" -noout -issuer -nameopt RFC2253)
[[ ${subject#subject=} == "${issuer#issuer=}" ]] || fail "the certificate is not self-signed: $subject, $issuer"
openssl x509 -in "$work/signer.pem" -noout -ext extendedKeyUsage | grep -q "Code Signing" ||
  fail "the certificate is not for code signing"

osslsigncode verify -in "$cat" -CAfile "$work/signer.pem" >"$work/osslsigncode.out" 2>&1 ||
  fail "osslsigncode refuses the catalog"
grep -q "Signature verification: ok" "$work/osslsigncode.out" || fail "osslsigncode did not verify the signature"

# OpenSSL digests a content other than plain data as given beside the message: the trust list's contents,
# cut where OpenSSL's own parse places them.
ctl=$(openssl asn1parse -inform DER -in "$cat" | grep -m1 -A2 ':1.3.6.1.4.1.311.10.1$' | tail -1)
[[ $ctl =~ ^\ *([0-9]+):d=[0-9]+\ +hl=([0-9]+)\ +l=\ *([0-9]+)\ +cons:\ +SEQUENCE ]] || fail "no trust list: $ctl"
tail -c +$((BASH_REMATCH[1] + BASH_REMATCH[2] + 1)) "$cat" | head -c "${BASH_REMATCH[3]}" >"$work/ctl.bin"
openssl smime -verify -binary -inform DER -in "$cat" -content "$work/ctl.bin" -CAfile "$work/signer.pem" \
  -purpose any -out /dev/null >"$work/smime.out" 2>&1 || fail "OpenSSL refuses the signature"

# The member is the INF: its indirect data's digest is the file's SHA-1.
hash=$(sha1sum "$inf" | cut -c1-40 | tr a-f A-F)
openssl asn1parse -inform DER -in "$cat" | grep -q "\[HEX DUMP\]:$hash$" || fail "no member with the INF's hash $hash"

# The checkers refuse what they should: a signature byte changed.
cp "$cat" "$work/changed.cat"
size=$(stat -c %s "$cat")
printf '\x00' | dd of="$work/changed.cat" bs=1 seek=$((size - 10)) conv=notrunc status=none
if osslsigncode verify -in "$work/changed.cat" -CAfile "$work/signer.pem" >"$work/changed.out" 2>&1; then
  fail "osslsigncode took a changed catalog"
fi
echo "PASS"
