#!/bin/sh
# Certificates of the TLS tests, made in folder $1: a CA, a server
# certificate for 127.0.0.1 (also as a DNS name: mbedtls 2.28 matches no IP
# entries), one for another name, an expired one, and a self-signed one
# nobody trusts.
set -e
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -key ca.key -out ca.pem -days 3 -subj "/CN=Vorlix Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
key server.key
sign() {  # name, subjectAltName, then extra options of `openssl ca`
  name=$1; san=$2; shift 2
  openssl req -new -key server.key -out "$name.csr" -subj "/CN=$name" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > "$name.ext"
  openssl ca -batch -config ca.cnf -extfile "$name.ext" -in "$name.csr" -out "$name.pem" -notext "$@" 2>/dev/null
}
mkdir -p db && : > db/index.txt && echo 1000 > db/serial
cat > ca.cnf <<CNF
[ ca ]
default_ca = test_ca
[ test_ca ]
dir = .
database = db/index.txt
serial = db/serial
new_certs_dir = db
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[ anything ]
commonName = supplied
CNF
sign right "IP:127.0.0.1,DNS:127.0.0.1" -days 3
sign wrong "DNS:wrong.example" -days 3
sign expired "IP:127.0.0.1,DNS:127.0.0.1" -startdate 20200101000000Z -enddate 20200102000000Z
openssl req -x509 -key server.key -out stranger.pem -days 3 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1" 2>/dev/null
