#!/usr/bin/env bash
# The demo's steps over a built tree: makes a test PKI and a software key
# store, writes the adapter settings file beside the host program, starts the
# reference server and runs config, fetch, list, delete, list.
#
#   ./scripts/demo-run.sh BUILD_DIR [WORKDIR]
#
# Exits 0 only when every step gave the expected result.
set -euo pipefail
build=$(cd "$1" && pwd)
work=${2:-}
if [ -z "$work" ]; then work=$(mktemp -d "${TMPDIR:-/tmp}/wendle-demo-XXXXXX"); fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
bin=$build/bin

export XDG_DATA_HOME=$work/data
export ZANDOR_LOG_DIR=$work/logs
export WENDLE_SOFTKEY_DIR=$work/softkey
unset WENDLE_CERT_COMPONENT WENDLE_LIBRARY
export WENDLE_CODEPAGE=CP936

key_id=KEY-0001
pki=$work/pki
step() { printf '\n\033[1m$ %s\033[0m\n' "$*"; }
fail() { printf '\nDEMO FAILED: %s\n' "$*" >&2; exit 1; }

# A CA in the trust store, a user certificate for the key, and the two
# servers' certificates, once per working folder.
if [ ! -f "$pki/notice.pem" ]; then
  echo "== Making a test PKI and a key store in $work =="
  mkdir -p "$pki"
  "$bin/softkey-tool" make-ca "$pki/ca" --cn "Wendle Demo CA" --days 3650 --trust >/dev/null
  "$bin/softkey-tool" add-device token1 "$key_id" >/dev/null
  "$bin/softkey-tool" issue token1 user1 --cn "Demo User" --uid "UID-DEMO-0001" \
      --ca "$pki/ca.pem" --ca-key "$pki/ca.key.pem" --days 365 >/dev/null
  for name in adapter notice; do
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout "$pki/$name.key.pem" -out "$pki/$name.csr" -subj "/CN=wendle-$name-server" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n' > "$pki/$name.ext"
    openssl x509 -req -in "$pki/$name.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key.pem" \
        -CAcreateserial -days 365 -sha256 -extfile "$pki/$name.ext" -out "$pki/$name.pem" 2>/dev/null
  done
fi
adapter_cert=$(openssl x509 -in "$pki/adapter.pem" -outform DER | base64 -w0)

# The reference server: three notices valid now, one expired.
today=$(date +%F)
mkdir -p "$work/server"
cat > "$work/server/notice-server.ini" <<INI
[server]
adapter_cert = $pki/adapter.pem
adapter_key = $pki/adapter.key.pem
notice_cert = $pki/notice.pem
notice_key = $pki/notice.key.pem

[notice N1]
title = 系统维护通知
content = 今晚 22:00 至 23:00 证书服务暂停。
url = https://example.com/notices/N1
startDate = $(date -d '-7 days' +%F)
endDate = $(date -d '+7 days' +%F)

[notice N2]
title = New client release
content = Version 2.1 is available.
url = https://example.com/notices/N2
startDate = $today
endDate = $today

[notice N3]
title = An expired notice
content = This one is not shown.
startDate = $(date -d '-30 days' +%F)
endDate = $(date -d '-1 days' +%F)
INI
port=$(cat "$work/server/port" 2>/dev/null || echo 0)
"$bin/notice-server" --config "$work/server/notice-server.ini" --port "$port" \
    --port-file "$work/server/port" > "$work/server/requests.log" 2>&1 &
server_pid=$!
trap 'kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$work/server/port" ] && grep -q listening "$work/server/requests.log" && break; sleep 0.1; done
grep -q listening "$work/server/requests.log" || fail "the reference server did not start: $(cat "$work/server/requests.log")"
port=$(cat "$work/server/port")

# The host program, with the adapter settings file beside it.
mkdir -p "$work/host"
cp "$bin/wendle" "$work/host/wendle"
printf '[WLAN]\r\nAdapterAdress=http://127.0.0.1:%s/adapter\r\nAdapterServerCert=%s\r\n' \
    "$port" "$adapter_cert" > "$work/host/quillane.ini"
export WENDLE_LIBRARY=$build/lib/libWendleBusiness.so
wendle=$work/host/wendle

echo "== Reference server on http://127.0.0.1:$port, working folder $work =="
step wendle config $key_id
"$wendle" config $key_id || fail "config"
step wendle fetch
"$wendle" fetch || fail "fetch"
step wendle list
out=$("$wendle" list) || fail "list"
echo "$out"
grep -q '^N1 ' <<<"$out" || fail "N1 is not listed"
grep -q '^N3 ' <<<"$out" && fail "the expired N3 is listed"
step wendle delete N2
"$wendle" delete N2 || fail "delete"
step wendle list
out=$("$wendle" list) || fail "list"
echo "$out"
grep -q '^N2 ' <<<"$out" && fail "N2 is still listed after its deletion"
grep -q '^N1 ' <<<"$out" || fail "N1 is not listed"

step wendle paths
"$wendle" paths
echo
echo "Server requests: $work/server/requests.log"
echo "Demo finished: every step gave the expected result."
