#!/usr/bin/env bash
# wendle names the cause where the library's result does not: a missing key
# store and a wrong key id, an AdapterServerCert that is not base64 DER
# (found before any call), an adapter certificate that the key store does
# not trust (and the README's recipe that trusts it) or that has expired,
# a notice-server refusal, a cache file with no notice valid today, the
# delete of an id no notice has, and a full disk under both the cache and
# the log (in a small tmpfs of a private mount namespace; skipped, with the
# reason, where none can be mounted).
#
#   wendle_diagnoses_test.sh BUILD_DIR
set -euo pipefail
if [ "${1:-}" = --full-disk ]; then
  # Inside a private mount namespace: the cache directory and the log folder
  # on one full tmpfs. Arguments: the folder to mount it on, the wendle, the
  # key id.
  full=$2 wendle=$3 key_id=$4
  mount -t tmpfs -o size=512k tmpfs "$full"
  mkdir -p "$full/data" "$full/logs"
  cp -r "$XDG_DATA_HOME/Tarvel" "$full/data/"
  dd if=/dev/zero of="$full/filler" bs=4k 2>/dev/null || true
  # run NAME COMMAND...: wendle COMMAND, its output and status in NAME.*
  run() {
    local name=$1 status=0
    shift
    "$wendle" "$@" > "$full/../$name.out" 2> "$full/../$name.err" || status=$?
    echo "$status" > "$full/../$name.status"
  }
  # The log elsewhere first: the library says why itself, and wendle adds
  # nothing. Then both on the full disk: a configuration and a fetch.
  XDG_DATA_HOME=$full/data run cache-full fetch
  XDG_DATA_HOME=$full/data ZANDOR_LOG_DIR=$full/logs run full-config config "$key_id"
  XDG_DATA_HOME=$full/data ZANDOR_LOG_DIR=$full/logs run full fetch
  exit 0
fi
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/wendle-diagnoses-XXXXXX")
source "$(dirname "$0")/../../scripts/demo-lib.sh"
export LC_ALL=C.UTF-8
cache_dir=$XDG_DATA_HOME/Tarvel/Wendle
head_file=$cache_dir/WendleCacheHead.ini
# expect_status STATUS COMMAND...: runs COMMAND with standard output and
# standard error into $work/out and $work/err, and checks its status.
expect_status() {
  local want=$1 status=0
  shift
  "$@" > "$work/out" 2> "$work/err" || status=$?
  [ "$status" -eq "$want" ] ||
    fail "$* exited with $status, not $want
stdout: $(cat "$work/out")
stderr: $(cat "$work/err")"
}
requests() { grep -c 'GET /' "$work/server/requests.log" || true; }
# set_adapter_cert VALUE: AdapterServerCert in the host's quillane.ini.
set_adapter_cert() {
  printf '[WLAN]\r\nAdapterAdress=http://127.0.0.1:%s/adapter\r\nAdapterServerCert=%s\r\n' \
      "$port" "$1" > "$work/host/quillane.ini"
}
der_base64() { openssl x509 -in "$1" -outform DER | base64 -w0; }

make_pki
write_server_config
start_server
trap remove_work EXIT
install_host

step "config: no key store, and no device with the key id"
WENDLE_SOFTKEY_DIR=$work/no-store expect_status 1 "$wendle" config $key_id
has "$work/err" "there is no key store at $work/no-store: make one with softkey-tool"
expect_status 1 "$wendle" config KEY-9999
has "$work/err" "no device of the key store at $WENDLE_SOFTKEY_DIR has the key id KEY-9999 (its key ids: $key_id;"
lacks "$work/err" "there is no key store"
[ "$(requests)" -eq 0 ] || fail "a config without a certificate contacted the adapter"

step "config: AdapterServerCert that is not the certificate's DER in base64"
good_cert=$(der_base64 "$pki/adapter.pem")
pem_line=$(head -n 2 "$pki/adapter.pem" | tr -d '\n')
while IFS='|' read -r value expected; do
  set_adapter_cert "$value"
  expect_status 1 "$wendle" config $key_id
  has "$work/err" "AdapterServerCert in $work/host/quillane.ini is not the adapter's certificate as the library needs it: $expected"
  has "$work/err" "no call made"
done <<CASES
$pem_line|it holds PEM text, but must be the certificate's DER in base64 on one line
not*base64|it is not base64: it must be the certificate's DER in base64 on one line
$(printf 'plain text' | base64 -w0)|it is base64, but not of a DER certificate
CASES
[ "$(requests)" -eq 0 ] || fail "a malformed AdapterServerCert reached the adapter"
[ -e "$head_file" ] && grep -q TryConnectCount "$head_file" && fail "a malformed AdapterServerCert counted as an attempt"

step "config: an adapter certificate the key store does not trust"
"$bin/softkey-tool" make-ca "$pki/own-ca" --cn "Own Adapter CA" --days 3650 >/dev/null
openssl x509 -req -in "$pki/adapter.csr" -CA "$pki/own-ca.pem" -CAkey "$pki/own-ca.key.pem" \
    -CAcreateserial -days 365 -sha256 -extfile "$pki/adapter.ext" -out "$pki/own-adapter.pem" 2>/dev/null
sed -i "s|^adapter_cert = .*|adapter_cert = $pki/own-adapter.pem|" "$work/server/notice-server.ini"
set_adapter_cert "$(der_base64 "$pki/own-adapter.pem")"
expect_status 4 "$wendle" config $key_id
has "$work/err" "the adapter's reply did not verify: nothing stored"
has "$work/err" "the adapter's certificate (wendle-adapter-server) is not trusted by the key store at $WENDLE_SOFTKEY_DIR: add its CA (Own Adapter CA) with softkey-tool trust"
# Without the level-1 line that names the signer, the settings file's
# certificate is the one explained.
ZANDOR_LOG_LEVEL=3 expect_status 4 "$wendle" config $key_id
has "$work/err" "is not trusted by the key store at $WENDLE_SOFTKEY_DIR: add its CA (Own Adapter CA)"
# The README's recipe for trusting one's own adapter, as it stands there.
recipe=$(sed -n '/^To trust your own adapter server/,/^```$/p' "$(dirname "$0")/../../README.md" |
         sed -n '/^```sh$/,/^```$/p' | sed '1d;$d')
[ "$(grep -c . <<<"$recipe")" -eq 3 ] || fail "the README's recipe is not three lines: $recipe"
mkdir -p "$work/recipe"
cp "$pki/own-ca.pem" "$work/recipe/my-ca.pem"
cp "$pki/own-adapter.pem" "$work/recipe/adapter.pem"
(
  cd "$work/recipe"
  PATH=$(dirname "$wendle"):$bin:$PATH
  eval "$(sed 's/KEYID/$key_id/; s|quillane.ini|$work/host/quillane.ini|' <<<"$recipe")"
) > "$work/out" 2> "$work/err" || fail "the README's recipe failed: $(cat "$work/out" "$work/err")"
grep -q "^AdapterServerCert=$(der_base64 "$pki/own-adapter.pem")" "$work/host/quillane.ini" ||
  fail "the recipe did not write the certificate: $(cat "$work/host/quillane.ini")"
grep -q '^NoticeServerURL=' "$head_file" || fail "the trusted adapter's configuration was not stored"

step "config: an expired adapter certificate"
openssl x509 -req -in "$pki/adapter.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key.pem" \
    -CAcreateserial -days -1 -sha256 -extfile "$pki/adapter.ext" -out "$pki/expired.pem" 2>/dev/null
expired_on=$(date -u -d "$(openssl x509 -in "$pki/expired.pem" -noout -enddate | cut -d= -f2)" '+%Y-%m-%d %H:%M:%S UTC')
write_server_config
sed -i "s|^adapter_cert = .*|adapter_cert = $pki/expired.pem|" "$work/server/notice-server.ini"
set_adapter_cert "$(der_base64 "$pki/expired.pem")"
"$wendle" -q reset-day
ZANDOR_LOG_LEVEL=3 expect_status 4 "$wendle" config $key_id
has "$work/err" "the adapter's certificate (wendle-adapter-server) expired on $expired_on"

step "fetch: the notice server refuses (403)"
write_server_config none 403
set_adapter_cert "$good_cert"
"$wendle" -q reset-day
expect_status 0 "$wendle" config $key_id
expect_status 4 "$wendle" fetch
has "$work/out" "GetMsgListFromMsgServer: 0 (the notice server answered with a refusal, which the library records as today's contact)"
lacks "$work/out" "verified and merged"
has "$work/err" "the notice server refused the request (HTTP 403): no notices received"
has "$work/err" "today's contact with the notice server counts as made: the next fetch asks again tomorrow, or after 'wendle reset-day'"
expect_status 0 "$wendle" fetch
has "$work/out" "today's contact already succeeded: no contact was made"

step "list: notices cached, none valid today"
today=$(date +%F)
notice() { printf '<msg><id>%s</id><title>t</title><content/><url/><startDate>%s</startDate><endDate>%s</endDate></msg>' "$@"; }
printf '<?xml version="1.0" encoding="utf-8" ?>\n<res><msglist>%s%s%s</msglist></res>\n' \
    "$(notice E1 2020-01-01 2020-01-31)" "$(notice E2 2020-02-01 2020-02-28)" "$(notice F1 2999-01-01 2999-12-31)" \
    > "$cache_dir/WendleCacheData.xml"
expect_status 0 "$wendle" list
has "$work/out" "(0 notices valid today: 3 cached, none valid on $today)"

# An all-valid cache: the walk's three level-2 lines for the groups that
# hold no id, as the README's log section explains them, and no more.
printf '<?xml version="1.0" encoding="utf-8" ?>\n<res><msglist>%s%s</msglist></res>\n' \
    "$(notice V1 2020-01-01 2999-12-31)" "$(notice V2 2020-01-01 2999-12-31)" > "$work/valid.xml"
cp "$cache_dir/WendleCacheData.xml" "$work/invalid.xml"
cp "$work/valid.xml" "$cache_dir/WendleCacheData.xml"
: > "$ZANDOR_LOG_DIR/WendleBusiness.log"
expect_status 0 "$wendle" list
has "$work/out" "(2 notices valid today)"
skipped=$(grep -c 'L2 \[RecursionReadXmlEx\] msg date invalid,not add cache file\.$' "$ZANDOR_LOG_DIR/WendleBusiness.log" || true)
[ "$skipped" -eq 3 ] || fail "an all-valid cache gave $skipped level-2 lines of the walk, not 3"
grep -q '^To trust\|three level-2' "$(dirname "$0")/../../README.md" || fail "the README does not explain the walk's three lines"
cp "$work/invalid.xml" "$cache_dir/WendleCacheData.xml"

step "delete: an id no notice has, and one a notice has"
expect_status 0 "$wendle" delete NX
has "$work/out" "no cached notice had the id NX: nothing removed"
expect_status 0 "$wendle" delete E2
has "$work/out" "1 notice with the id E2 removed"
expect_status 0 "$wendle" list
has "$work/out" "(0 notices valid today: 2 cached, none valid on $today)"

step "fetch: the cache directory and the log on one full disk"
write_server_config
"$wendle" -q reset-day
mkdir -p "$work/full"
if [ "$(id -u)" -eq 0 ]; then namespace=(unshare -m --propagation private); else namespace=(unshare -Urm); fi
if ! reason=$("${namespace[@]}" sh -c "mount -t tmpfs -o size=64k tmpfs '$work/full'" 2>&1); then
  echo "SKIPPED the full disk: no file system can be mounted here (${namespace[*]}: ${reason:-failed})"
else
  "${namespace[@]}" "$0" --full-disk "$work/full" "$wendle" "$key_id" || fail "the run on a full disk did not run"
  status=$(cat "$work/cache-full.status")
  [ "$status" -eq 1 ] || fail "fetch on a full cache disk exited with $status: $(cat "$work/cache-full.out" "$work/cache-full.err")"
  grep -q 'not written, No space left on device' "$work/cache-full.err" ||
    fail "the library's own line on the full cache disk is missing: $(cat "$work/cache-full.err")"
  grep -q 'the call logged nothing' "$work/cache-full.err" &&
    fail "wendle looked at the disks although the log said why: $(cat "$work/cache-full.err")"
  status=$(cat "$work/full-config.status")
  [ "$status" -eq 1 ] || fail "config on a full disk exited with $status: $(cat "$work/full-config.out" "$work/full-config.err")"
  grep -qF "the call logged nothing: the file system of the cache directory $work/full/data/Tarvel/Wendle/ and of the log folder $work/full/logs is full" "$work/full-config.err" ||
    fail "config: no word of the full disk: $(cat "$work/full-config.err")"
  status=$(cat "$work/full.status")
  [ "$status" -eq 1 ] || fail "fetch on a full disk exited with $status: $(cat "$work/full.out" "$work/full.err")"
  grep -qF "the call logged nothing: the file system of the cache directory $work/full/data/Tarvel/Wendle/ and of the log folder $work/full/logs is full (0 KiB free), so neither the files nor the log could be written" "$work/full.err" ||
    fail "no word of the full disk: $(cat "$work/full.err")"
fi
echo "wendle's diagnoses: as expected"
