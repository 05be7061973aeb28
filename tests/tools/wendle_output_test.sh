#!/usr/bin/env bash
# What wendle tells, and where: a refused and an unverified adapter reply, a
# renewed adapter certificate, a fetch before any configuration, reset-day,
# list --json and the table with a Chinese title and a title holding a line
# break, log on a log that mixes UTF-8 and code-page lines, paths with HOME
# unset and relative XDG folders.
#
#   wendle_output_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/wendle-output-XXXXXX")
source "$(dirname "$0")/../../scripts/demo-lib.sh"
export LC_ALL=C.UTF-8
cache_dir=$XDG_DATA_HOME/Tarvel/Wendle
head_file=$cache_dir/WendleCacheHead.ini
# expect_status STATUS OUT ERR COMMAND...: runs COMMAND with standard output
# and standard error into the files OUT and ERR, and checks its status.
expect_status() {
  local want=$1 out=$2 err=$3 status=0
  shift 3
  "$@" > "$out" 2> "$err" || status=$?
  [ "$status" -eq "$want" ] ||
    fail "$* exited with $status, not $want
stdout: $(cat "$out")
stderr: $(cat "$err")"
}

make_pki
write_server_config
start_server
trap remove_work EXIT
install_host

step "fetch before any configuration"
expect_status 5 "$work/out" "$work/err" "$wendle" fetch
has "$work/err" "no notice-server address stored yet: run 'wendle config KEYID' first"
[ -s "$work/out" ] && fail "a failure printed to standard output: $(cat "$work/out")"
grep -q 'GET /' "$work/server/requests.log" && fail "a fetch before configuration contacted a server"
[ -e "$head_file" ] && grep -q TryConnectCount "$head_file" && fail "a failed attempt was counted"

step "config: the adapter refuses the request (403)"
write_server_config 403 none
expect_status 4 "$work/out" "$work/err" "$wendle" config $key_id
has "$work/out" "GetConfigFromAdapter: 0"
has "$work/err" "the adapter refused the request (HTTP 403)"
has "$work/err" "nothing stored"

step "config: the adapter's reply does not verify"
write_server_config badsign none
expect_status 4 "$work/out" "$work/err" "$wendle" config $key_id
has "$work/err" "the adapter's reply did not verify: nothing stored"
lacks "$work/out" "did not verify"

step "reset-day: config contacts the adapter again"
write_server_config
expect_status 0 "$work/out" "$work/err" "$wendle" config $key_id
lacks "$work/out" "no contact was made"
expect_status 0 "$work/out" "$work/err" "$wendle" config $key_id
has "$work/out" "today's contact already succeeded: no contact was made"
expect_status 0 "$work/out" "$work/err" "$wendle" reset-day
has "$work/out" "today's contact record cleared"
grep -q '^Date=' "$head_file" && fail "reset-day left a Date in $head_file"
before=$(grep -c 'GET /adapter' "$work/server/requests.log")
expect_status 0 "$work/out" "$work/err" "$wendle" config $key_id
lacks "$work/out" "no contact was made"
[ "$(grep -c 'GET /adapter' "$work/server/requests.log")" -eq $((before + 1)) ] ||
  fail "config after reset-day made no request"

step "config: a renewed adapter certificate of another entity"
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout "$pki/stranger.key.pem" -out "$pki/stranger.csr" -subj "/CN=another-adapter" 2>/dev/null
openssl x509 -req -in "$pki/stranger.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key.pem" \
    -CAcreateserial -days 365 -sha256 -extfile "$pki/adapter.ext" -out "$pki/stranger.pem" 2>/dev/null
"$wendle" -q reset-day
cert_before=$(grep '^AdapterServerCert=' "$work/host/quillane.ini")
write_server_config
sed -i "s|^\[server\]|[server]\nrenewed_adapter_cert = $pki/stranger.pem\nrenewed_adapter_key = $pki/stranger.key.pem|" \
    "$work/server/notice-server.ini"
expect_status 4 "$work/out" "$work/err" "$wendle" config $key_id
has "$work/err" "the adapter's renewed certificate names another entity than the adapter certificate in $work/host/quillane.ini: refused, nothing stored"
[ "$(grep '^AdapterServerCert=' "$work/host/quillane.ini")" = "$cert_before" ] ||
  fail "a renewal of another entity replaced the adapter certificate"

step "config: the adapter renews its certificate"
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout "$pki/renewed.key.pem" -out "$pki/renewed.csr" -subj "/CN=wendle-adapter-server" 2>/dev/null
openssl x509 -req -in "$pki/renewed.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key.pem" \
    -CAcreateserial -days 365 -sha256 -extfile "$pki/adapter.ext" -out "$pki/renewed.pem" 2>/dev/null
"$wendle" -q reset-day
write_server_config
sed -i "s|^\[server\]|[server]\nrenewed_adapter_cert = $pki/renewed.pem\nrenewed_adapter_key = $pki/renewed.key.pem|" \
    "$work/server/notice-server.ini"
expect_status 0 "$work/out" "$work/err" "$wendle" config $key_id
has "$work/out" "the adapter renewed its certificate: $work/host/quillane.ini now holds the new one"
[ -s "$work/err" ] && fail "a good reply reported a failure: $(cat "$work/err")"

step "list --json and the table: a Chinese title, a title with a line break"
expect_status 0 "$work/out" "$work/err" "$wendle" list
has "$work/out" "no cache file yet"
lacks "$work/err" "ParseMsgCacheDataFileEx"
expect_status 0 "$work/out" "$work/err" "$wendle" list --json
[ "$(cat "$work/out")" = "[]" ] || fail "list --json without a cache file: $(cat "$work/out")"
today=$(date +%F)
cat > "$cache_dir/WendleCacheData.xml" <<XML
<?xml version="1.0" encoding="utf-8" ?>
<res>
    <msglist>
        <msg>
            <id>N1</id>
            <title>系统维护通知</title>
            <content>今晚 "22:00" 暂停 \\ 证书</content>
            <url>https://example.com/notices/N1</url>
            <startDate>$today</startDate>
            <endDate>$today</endDate>
        </msg>
        <msg>
            <id>N2</id>
            <title><![CDATA[first line
second line]]></title>
            <content />
            <url />
            <startDate>$today</startDate>
            <endDate>$today</endDate>
        </msg>
    </msglist>
</res>
XML
# JSON is UTF-8 whatever the terminal's encoding.
LC_ALL=C expect_status 0 "$work/out" "$work/err" "$wendle" list --json
cat > "$work/expected.json" <<JSON
[
  {"id": "N1", "title": "系统维护通知", "content": "今晚 \"22:00\" 暂停 \\\\ 证书", "url": "https://example.com/notices/N1", "startDate": "$today", "endDate": "$today"},
  {"id": "N2", "title": "first line\\nsecond line", "content": null, "url": null, "startDate": "$today", "endDate": "$today"}
]
JSON
diff "$work/expected.json" "$work/out" || fail "list --json printed something else"
expect_status 0 "$work/out" "$work/err" "$wendle" -q list
cat > "$work/expected.table" <<TABLE
N1  系统维护通知             $today  $today  https://example.com/notices/N1
N2  first line\\nsecond line  $today  $today
TABLE
diff "$work/expected.table" "$work/out" || fail "list -q printed something else"

step "log: UTF-8 and code-page lines"
prefix="2026-12-22 16:31:21.123 [4242] WendleBusiness WendleOpt:118"
{
  printf '%s L1 [测试]a UTF-8 line\n' "$prefix"
  printf '%s L3 [加载Zandor控件失败]\n' "$prefix" | iconv -f UTF-8 -t CP936
  printf '%s L1 [cert unique id,UID-DEMO-0001]\n' "$prefix"
} > "$ZANDOR_LOG_DIR/WendleBusiness.log"
expect_status 0 "$work/out" "$work/err" "$wendle" log
cat > "$work/expected.log" <<LOG
$prefix L1 [测试]a UTF-8 line
$prefix L3 [加载Zandor控件失败]
$prefix L1 [cert unique id,UID-DEMO-0001]
LOG
diff "$work/expected.log" "$work/out" || fail "log printed something else"
expect_status 0 "$work/out" "$work/err" "$wendle" log -n 2
diff <(tail -n 2 "$work/expected.log") "$work/out" || fail "log -n 2 printed something else"
"$wendle" log --follow -n 0 > "$work/follow.out" 2>&1 &
follower=$!
sleep 0.5
printf '%s L3 [SOF_ValidateCert失败]\n' "$prefix" | iconv -f UTF-8 -t CP936 >> "$ZANDOR_LOG_DIR/WendleBusiness.log"
for _ in $(seq 100); do
  grep -q 'SOF_ValidateCert' "$work/follow.out" && break
  sleep 0.1
done
kill $follower; wait $follower 2>/dev/null || true
has "$work/follow.out" "$prefix L3 [SOF_ValidateCert失败]"
lacks "$work/follow.out" "a UTF-8 line"

step "paths: HOME unset, relative XDG folders"
home=$(getent passwd "$(id -u)" | cut -d: -f6)
env -u HOME -u ZANDOR_LOG_DIR -u WENDLE_SOFTKEY_DIR XDG_DATA_HOME=relative/data \
    XDG_STATE_HOME=relative/state "$wendle" -q paths > "$work/out"
cat > "$work/expected.paths" <<PATHS
$home/.local/share/Tarvel/Wendle/
$home/.local/share/Tarvel/Wendle/WendleCacheHead.ini
$home/.local/share/Tarvel/Wendle/WendleCacheData.xml
$work/host/quillane.ini
$home/.local/state/Tarvel/logs
$home/.local/state/Tarvel/logs/WendleBusiness.log

PATHS
diff "$work/expected.paths" "$work/out" || fail "paths printed something else"
step "config: an adapter that cannot be reached"
export XDG_DATA_HOME=$work/data-unreachable
# Port 1 of the loopback: nothing listens there.
sed -i 's|^AdapterAdress=.*|AdapterAdress=http://127.0.0.1:1/adapter\r|' "$work/host/quillane.ini"
expect_status 1 "$work/out" "$work/err" "$wendle" config $key_id
has "$work/err" "GetConfigFromAdapter: -1"
has "$work/err" "HTTP library code 1006: the adapter could not be reached: check the server address, that the server is running"
has "$work/err" "this failed contact counts as one of today's three attempts"
[ -s "$work/out" ] && fail "a failure printed to standard output: $(cat "$work/out")"
echo "wendle's output: as expected"
