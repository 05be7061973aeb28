#!/usr/bin/env bash
# The installed product, as a host team takes it:
#  1. cmake --install into a staging folder: RUNPATHs are $ORIGIN-relative,
#     the manual pages and the licence are there, the Debian packages' own
#     files are not;
#  2. the example host program (examples/, the README's snippet as a whole
#     program) built against it with find_package, and again with
#     pkg-config;
#  3. the staging folder moved elsewhere; both builds of the example run
#     every exported function against the reference server through it, and
#     the moved wendle lists the notices with the library it finds beside
#     itself.
#
#   installed_product_test.sh BUILD_DIR CMAKE VERSION
set -euo pipefail
build_tree=$(cd "$1" && pwd)
cmake=$2
version=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$build_tree/tests/install/work-product
rm -rf "$work"
mkdir -p "$work"
fail() { printf '\nFAILED: %s\n' "$*" >&2; exit 1; }
# Commands' output is taken whole before it is searched: with pipefail, a
# "grep -q" that stops reading early would fail the writer with SIGPIPE.

echo "== Install into a staging folder =="
stage=$work/stage
"$cmake" --install "$build_tree" --prefix "$stage" >/dev/null
library=$(find "$stage" -name 'libWendleBusiness.so.1' | head -n 1)
[ -n "$library" ] || fail "no libWendleBusiness.so.1 installed"
libdir=$(dirname "$library")
dynamic=$(readelf -d "$library")
grep -q 'SONAME.*\[libWendleBusiness\.so\.1\]' <<<"$dynamic" || fail "SONAME is not libWendleBusiness.so.1"
for object in "$library" "$libdir"/WendleBusiness/*.so "$stage"/bin/*; do
  runpath=$(readelf -d "$object" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case $runpath in
    ''|'$ORIGIN'*) ;;
    *) fail "$object has the RUNPATH $runpath" ;;
  esac
done
for companion in libZandorLogLib.so libulvar_dremm.so libTarvelCom.so libTarvelSoftKey.so; do
  [ -f "$libdir/WendleBusiness/$companion" ] || fail "$companion is not in $libdir/WendleBusiness"
done
[ -f "$stage/include/WendleBusiness.h" ] || fail "the header is not installed"
for program in wendle notice-server softkey-tool; do
  page=$stage/share/man/man1/$program.1.gz
  [ -f "$page" ] || fail "no manual page $page"
  # Made from this build's program: it names its version.
  header=$(zcat "$page" | grep '^\.TH ')
  grep -qF "\"$program $version\"" <<<"$header" || fail "the manual page of $program is not of $version: $header"
done
[ -f "$stage/share/doc/WendleBusiness/LICENSE" ] || fail "the licence is not installed"
doc_dirs=$(ls "$stage/share/doc")
[ "$doc_dirs" = WendleBusiness ] || fail "a plain install holds the packages' documentation: $doc_dirs"

echo "== The README's host snippet is the example's code =="
snippet=$(sed -n '/^## Using the library from a host application/,/^## /p' "$source_dir/README.md" |
          sed -n '/^```cpp$/,/^```$/p' | sed '1d;$d')
[ -n "$snippet" ] || fail "README.md has no cpp snippet under 'Using the library from a host application'"
example=$(sed 's/^ *//' "$source_dir/examples/host.cpp")
while IFS= read -r line; do
  line=${line#"${line%%[! ]*}"}
  [ -z "$line" ] && continue
  grep -qF -- "$line" <<<"$example" || fail "the README's snippet line '$line' is not in examples/host.cpp"
done <<<"$snippet"

echo "== The example built against the staging folder =="
"$cmake" -S "$source_dir/examples" -B "$work/example-build" \
    -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_BUILD_TYPE=Release >/dev/null
"$cmake" --build "$work/example-build" >/dev/null
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/example-build/host_pc" "$source_dir/examples/host.cpp" \
    $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs WendleBusiness)

echo "== The staging folder moved =="
moved=$work/moved/tree
mkdir -p "$work/moved"
mv "$stage" "$moved"
moved_libdir=$moved/${libdir#"$stage"/}
# The companions resolve inside the moved tree, through the RUNPATHs alone.
deps=$(ldd "$moved_libdir/libWendleBusiness.so.1")
for companion in libZandorLogLib.so libulvar_dremm.so libTarvelCom.so; do
  grep -q "$companion => $moved_libdir/WendleBusiness/$companion " <<<"$deps" ||
    fail "$companion does not resolve in the moved tree: $deps"
done

# The demo's PKI, key store, server and adapter settings, with the moved tree's
# programs; wendle finds its library itself.
build=$moved
source "$source_dir/scripts/demo-lib.sh"
unset WENDLE_LIBRARY
make_pki
write_server_config
start_server
install_host
cp "$work/example-build/wendle-example-host" "$work/example-build/host_pc" "$work/host/"

for host in wendle-example-host host_pc; do
  out=$(XDG_DATA_HOME=$work/data-$host LD_LIBRARY_PATH=$moved_libdir "$work/host/$host") ||
    fail "$host: $out"
  echo "$out" | sed "s/^/$host: /"
  grep -q '^notice N1 ' <<<"$out" || fail "$host did not list N1"
  grep -qx 'DeleteMsgFromCacheFile: 0' <<<"$out" || fail "$host did not delete N2"
done
requests=$(grep -c 'GET /notice' "$work/server/requests.log" || true)
[ "$requests" -eq 2 ] || fail "expected two notice requests, the server saw $requests"

out=$(XDG_DATA_HOME=$work/data-host_pc "$moved/bin/wendle" list) || fail "wendle list: $out"
grep -q '^N1 ' <<<"$out" || fail "the moved wendle did not list N1: $out"
grep -q '^N2 ' <<<"$out" && fail "the moved wendle lists N2, which the example deleted: $out"
out=$("$moved/bin/wendle" --version) || fail "wendle --version"
[ "$out" = "wendle $version" ] || fail "wendle --version: $out"
echo "moved tree: both builds of the example and wendle work"
