#!/usr/bin/env bash
# What wendle tells of a damaged cache file: that it is damaged and where
# its read stopped, that a copy is kept at the next change, and when the
# notices the damage took are asked for again; then the fetch that asks the
# reference server for every notice mends it.
#
#   wendle_damaged_cache_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/wendle-damaged-XXXXXX")
source "$(dirname "$0")/../../scripts/demo-lib.sh"
export LC_ALL=C.UTF-8
cache_file=$XDG_DATA_HOME/Tarvel/Wendle/WendleCacheData.xml

make_pki
write_server_config
start_server
trap remove_work EXIT
install_host
"$wendle" -q config $key_id
"$wendle" -q fetch > /dev/null

step "list: a cache file cut short inside the first notice"
cut=$(grep -b -o '<title>' "$cache_file" | head -1 | cut -d: -f1)
head -c $((cut + 10)) "$cache_file" > "$work/cut.xml"
cp "$work/cut.xml" "$cache_file"
"$wendle" list > "$work/out" 2> "$work/err" || fail "list of a damaged cache failed: $(cat "$work/err")"
has "$work/err" "the cache file $cache_file is damaged: its read stopped at byte "
has "$work/err" "a copy of the damaged file is kept as $cache_file.damaged at the next change"
has "$work/err" "asked for again at tomorrow's fetch (today's contact is made already)"
has "$work/err" "notices deleted here may come back"
lacks "$work/err" "log:"
"$wendle" log > "$work/log"
has "$work/log" "L3 [ParseMsgCacheDataFileEx]cache file $cache_file is damaged: its read stopped"
has "$work/log" "the next request to the notice server asks for every notice"

step "list: the day's contact not made yet"
"$wendle" -q reset-day
"$wendle" list > "$work/out" 2> "$work/err"
has "$work/err" "asked for again at the next fetch ('wendle fetch')"

step "fetch: every notice is asked for, and the cache is whole again"
"$wendle" fetch > "$work/out" 2> "$work/err" || fail "fetch failed: $(cat "$work/err")"
grep 'GET /notice' "$work/server/requests.log" | tail -1 | grep -q lastTime &&
  fail "the fetch after the damage asked from lastTime: $(tail -1 "$work/server/requests.log")"
cmp -s "$work/cut.xml" "$cache_file.damaged" || fail "the damaged file was not kept"
"$wendle" list > "$work/out" 2> "$work/err"
lacks "$work/err" "damaged"
has "$work/out" "N1"
echo "wendle on a damaged cache: as expected"
