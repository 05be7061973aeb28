#!/usr/bin/env bash
# The reference server plays a bad signature and a 401 to both requests;
# through the host program, nothing is stored and the failed contacts are
# counted.
#
#   server_faults_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/wendle-faults-XXXXXX")
source "$(dirname "$0")/../../scripts/demo-lib.sh"
head_file=$XDG_DATA_HOME/Tarvel/Wendle/WendleCacheHead.ini
cache_file=$XDG_DATA_HOME/Tarvel/Wendle/WendleCacheData.xml

make_pki
write_server_config badsign none
start_server
trap remove_work EXIT
install_host

step "wendle config (adapter reply with a bad signature)"
status=0
"$wendle" config $key_id 2> "$work/config.err" || status=$?
[ "$status" -eq 4 ] || fail "a reply that did not verify must exit with 4, not $status"
grep -q "the adapter's reply did not verify: nothing stored" "$work/config.err" ||
  fail "the failed verification is not reported: $(cat "$work/config.err")"
grep -q NoticeServerURL "$head_file" 2>/dev/null && fail "a badly signed configuration was stored"
grep -q 'call VerifyMsgDataSignResult failed' "$ZANDOR_LOG_DIR/WendleBusiness.log" ||
  fail "the failed verification is not logged"

write_server_config 401 none
step "wendle config (adapter answers 401)"
"$wendle" config $key_id && fail "a 401 must fail"
grep -q '^TryConnectCount=1' "$head_file" || fail "the failed contact is not counted"

write_server_config none badsign
step "wendle config (good reply), then fetch (notice list with a bad signature)"
"$wendle" config $key_id || fail "config"
grep -q NoticeServerURL "$head_file" || fail "the configuration was not stored"
"$wendle" fetch && fail "a badly signed notice list must fail"
[ -e "$cache_file" ] && fail "a badly signed notice list was cached"
sed -n '/\[WendleHead\]/,/\[/p' "$head_file" | grep -q CurrentDayConnectOK &&
  fail "a failed verification was recorded for the day"

write_server_config none 401
step "wendle fetch (notice server answers 401)"
"$wendle" fetch && fail "a 401 must fail"
sed -n '/\[WendleHead\]/,/\[/p' "$head_file" | grep -q '^TryConnectCount=1' ||
  fail "the failed contact is not counted"
echo "server faults: nothing stored, failed contacts counted"
