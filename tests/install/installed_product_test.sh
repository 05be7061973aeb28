#!/usr/bin/env bash
# The installed product, as a packager and a host team take it:
#  1. cmake --install into a staging folder; RUNPATHs are $ORIGIN-relative;
#  2. a host program built against it with find_package, another with
#     pkg-config;
#  3. the staging folder moved elsewhere; both host programs run both flows
#     and the read against the reference server through it, and the moved
#     wendle lists the notices with the library it finds beside itself;
#  4. the Debian packages built with CPack, unpacked into a scratch root,
#     and wendle --version and wendle list run from there.
#
#   installed_product_test.sh BUILD_DIR CMAKE CPACK VERSION
set -euo pipefail
build_tree=$(cd "$1" && pwd)
cmake=$2
cpack=$3
version=$4
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$build_tree/tests/install/work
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

echo "== Host programs built against the staging folder =="
"$cmake" -S "$source_dir/tests/install/host" -B "$work/host-build" \
    -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_BUILD_TYPE=Release >/dev/null
"$cmake" --build "$work/host-build" >/dev/null
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/host-build/host_pc" "$source_dir/tests/install/host/host.cpp" \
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
cp "$work/host-build/host_cmake" "$work/host-build/host_pc" "$work/host/"

for host in host_cmake host_pc; do
  out=$(XDG_DATA_HOME=$work/data-$host LD_LIBRARY_PATH=$moved_libdir "$work/host/$host" "$key_id") ||
    fail "$host: $out"
  echo "$out" | sed "s/^/$host: /"
  grep -qx 'notice N1' <<<"$out" || fail "$host did not list N1"
done
requests=$(grep -c 'GET /notice' "$work/server/requests.log" || true)
[ "$requests" -eq 2 ] || fail "expected two notice requests, the server saw $requests"

out=$(XDG_DATA_HOME=$work/data-host_cmake "$moved/bin/wendle" list) || fail "wendle list: $out"
grep -q '^N1 ' <<<"$out" || fail "the moved wendle did not list N1: $out"
out=$("$moved/bin/wendle" --version) || fail "wendle --version"
[ "$out" = "wendle $version" ] || fail "wendle --version: $out"
echo "moved tree: both host programs and wendle work"

echo "== Debian packages =="
"$cpack" -G DEB --config "$build_tree/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
runtime_deb=$(find "$work/packages" -maxdepth 1 -name 'wendlebusiness_*.deb')
dev_deb=$(find "$work/packages" -maxdepth 1 -name 'wendlebusiness-dev_*.deb')
[ -n "$runtime_deb" ] && [ -n "$dev_deb" ] || fail "expected a runtime and a -dev package: $(ls "$work/packages")"
depends=$(dpkg-deb -f "$runtime_deb" Depends)
grep -q libcurl <<<"$depends" || fail "the runtime package does not depend on libcurl: $depends"
dev_files=$(dpkg-deb -c "$dev_deb")
runtime_files=$(dpkg-deb -c "$runtime_deb")
grep -q 'include/WendleBusiness.h' <<<"$dev_files" || fail "the -dev package lacks the header"
grep -q 'include/' <<<"$runtime_files" && fail "the runtime package holds headers"
root=$work/scratch-root
dpkg-deb -x "$runtime_deb" "$root"
dpkg-deb -x "$dev_deb" "$root"
out=$("$root/usr/bin/wendle" --version) || fail "wendle --version from the package"
[ "$out" = "wendle $version" ] || fail "wendle --version from the package: $out"
echo "$out (from the package)"
out=$(XDG_DATA_HOME=$work/data-host_cmake "$root/usr/bin/wendle" list) || fail "wendle list from the package: $out"
grep -q '^N1 ' <<<"$out" || fail "wendle from the package did not list N1: $out"
echo "packages: $(basename "$runtime_deb") $(basename "$dev_deb")"
