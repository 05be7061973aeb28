#!/usr/bin/env bash
# The Debian packages, as a packager and a user take them:
#  1. cpack -G DEB makes the seven packages; lintian reports no error, and
#     no warning that the README does not name;
#  2. each package holds what it should: the library package the library,
#     its companions and the default component in the multiarch folder,
#     ldconfig run by a trigger and no maintainer script; the tools and the
#     server apart; each debug package the debug information of its
#     package's binaries under their build ids;
#  3. the packages unpacked into a scratch folder: the packaged wendle and
#     notice-server run both flows and the read, and the example host
#     program builds against the unpacked -dev package and runs.
# Exits 77 (skipped) when the build has no package maintainer.
#
#   debian_packages_test.sh BUILD_DIR CMAKE CPACK VERSION MAINTAINER
set -euo pipefail
build_tree=$(cd "$1" && pwd)
cmake=$2
cpack=$3
version=$4
maintainer=$5
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
fail() { printf '\nFAILED: %s\n' "$*" >&2; exit 1; }
if [ -z "$maintainer" ]; then
  echo "SKIPPED: the build has no package maintainer; configure with" \
       "-DWENDLE_PACKAGE_MAINTAINER='Name <address>' (scripts/test.sh sets a test address)"
  exit 77
fi
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh installs it)"
work=$build_tree/tests/install/work-packages
rm -rf "$work"
mkdir -p "$work"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

echo "== Debian packages =="
"$cpack" -G DEB --config "$build_tree/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
packages="libwendlebusiness1 libwendlebusiness-dev wendlebusiness-tools wendlebusiness-notice-server
          libwendlebusiness1-dbgsym wendlebusiness-tools-dbgsym wendlebusiness-notice-server-dbgsym"
made=$(cd "$work/packages" && ls ./*.deb | sed 's|^\./||; s|_.*||' | sort)
[ "$made" = "$(tr -s ' \n' '\n' <<<"$packages" | sed '/^$/d' | sort)" ] ||
  fail "cpack made other packages: $made"
deb() { echo "$work/packages/$1_${version}_$(dpkg --print-architecture).deb"; }
for package in $packages; do
  [ "$(dpkg-deb -f "$(deb "$package")" Maintainer)" = "$maintainer" ] ||
    fail "$package has the maintainer $(dpkg-deb -f "$(deb "$package")" Maintainer)"
done

echo "== lintian =="
root_option=()
[ "$(id -u)" -eq 0 ] && root_option=(--allow-root)
lintian "${root_option[@]}" --fail-on none --no-tag-display-limit "$work"/packages/*.deb \
    >"$work/lintian.log" 2>&1 || fail "lintian did not run: $(cat "$work/lintian.log")"
cat "$work/lintian.log"
errors=$(grep '^E: ' "$work/lintian.log" || true)
[ -z "$errors" ] || fail "lintian reports errors: $errors"
while read -r _ package tag _; do
  [ -n "$tag" ] || continue
  grep -qF -- "$tag" "$source_dir/README.md" ||
    fail "lintian warns $tag (${package%:}), which the README does not name with its reason"
done < <(grep '^W: ' "$work/lintian.log" || true)
echo "lintian: no error, no warning the README does not name"

echo "== What each package holds =="
contents() { dpkg-deb -c "$(deb "$1")" | awk '{print $6}' | sed 's|^\./|/|'; }
library_files=$(contents libwendlebusiness1)
for file in libWendleBusiness.so.1 libWendleBusiness.so.$version WendleBusiness/libZandorLogLib.so \
            WendleBusiness/libulvar_dremm.so WendleBusiness/libTarvelCom.so WendleBusiness/libTarvelSoftKey.so; do
  grep -qx "/usr/lib/$multiarch/$file" <<<"$library_files" ||
    fail "libwendlebusiness1 lacks /usr/lib/$multiarch/$file: $library_files"
done
grep -q '/usr/bin/' <<<"$library_files" && fail "the library package holds programs: $library_files"
control=$(dpkg-deb -I "$(deb libwendlebusiness1)")
grep -qE '^ +[0-9]+ bytes, +[0-9]+ lines +triggers' <<<"$control" || fail "no triggers file: $control"
grep -qE ' (preinst|postinst|prerm|postrm) ' <<<"$control" && fail "a maintainer script: $control"
mkdir -p "$work/control"
dpkg-deb -e "$(deb libwendlebusiness1)" "$work/control/library"
grep -qx 'activate-noawait ldconfig' "$work/control/library/triggers" ||
  fail "the trigger is not ldconfig's: $(cat "$work/control/library/triggers")"
depends=$(dpkg-deb -f "$(deb libwendlebusiness1)" Depends)
grep -q libcurl <<<"$depends" || fail "the library package does not depend on libcurl: $depends"
grep -q httplib <<<"$depends" && fail "the library package depends on the reference server's library: $depends"
dev_files=$(contents libwendlebusiness-dev)
for file in /usr/include/WendleBusiness.h /usr/lib/$multiarch/libWendleBusiness.so \
            /usr/lib/$multiarch/pkgconfig/WendleBusiness.pc \
            /usr/lib/$multiarch/cmake/WendleBusiness/WendleBusinessConfig.cmake; do
  grep -qx "$file" <<<"$dev_files" || fail "libwendlebusiness-dev lacks $file: $dev_files"
done
tools_files=$(contents wendlebusiness-tools)
for file in /usr/bin/wendle /usr/bin/softkey-tool /usr/share/man/man1/wendle.1.gz \
            /usr/share/man/man1/softkey-tool.1.gz; do
  grep -qx "$file" <<<"$tools_files" || fail "wendlebusiness-tools lacks $file: $tools_files"
done
grep -q "libwendlebusiness1 (= $version)" <<<"$(dpkg-deb -f "$(deb wendlebusiness-tools)" Depends)" ||
  fail "wendle's package does not depend on the library's"
server_files=$(contents wendlebusiness-notice-server)
for file in /usr/bin/notice-server /usr/share/man/man1/notice-server.1.gz; do
  grep -qx "$file" <<<"$server_files" || fail "wendlebusiness-notice-server lacks $file: $server_files"
done
for package in $packages; do
  files=$(contents "$package")
  for file in copyright changelog.gz; do
    grep -qx "/usr/share/doc/$package/$file" <<<"$files" || fail "$package lacks its $file"
  done
done

echo "== Unpacked into a scratch folder =="
root=$work/scratch-root
for package in $packages; do dpkg-deb -x "$(deb "$package")" "$root"; done
# Each program is stripped, and its debug information lies under its build id.
for program in wendle softkey-tool notice-server; do
  file "$root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
  id=$(readelf -n "$root/usr/bin/$program" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
  debug=$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  [ -f "$debug" ] || fail "no debug information of $program at $debug"
  readelf -S "$debug" | grep -q '\.debug_info' || fail "$debug holds no debug information"
done
out=$("$root/usr/bin/wendle" --version) || fail "wendle --version from the package"
[ "$out" = "wendle $version" ] || fail "wendle --version from the package: $out"

# The demo's PKI, key store and server, all from the packages; wendle runs
# from the unpacked tree, beside its adapter settings file, and finds the
# library there.
build=$root/usr
source "$source_dir/scripts/demo-lib.sh"
unset WENDLE_LIBRARY
make_pki
write_server_config
start_server
install_host
cp "$work/host/quillane.ini" "$root/usr/bin/"
wendle=$root/usr/bin/wendle
for command in "config $key_id" fetch list; do
  # shellcheck disable=SC2086
  out=$("$wendle" $command 2>&1) || fail "wendle $command from the package: $out"
done
grep -q '^N1 ' <<<"$out" || fail "wendle from the package did not list N1: $out"
echo "wendle and notice-server from the packages: config, fetch and list work"

# The example host program, built against the unpacked -dev package.
"$cmake" -S "$source_dir/examples" -B "$work/example-build" -DCMAKE_PREFIX_PATH="$root/usr" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
"$cmake" --build "$work/example-build" >/dev/null
cp "$work/example-build/wendle-example-host" "$work/host/"
out=$(XDG_DATA_HOME=$work/data-example LD_LIBRARY_PATH=$root/usr/lib/$multiarch \
      "$work/host/wendle-example-host") || fail "the example host built against the packages: $out"
grep -q '^notice N1 ' <<<"$out" || fail "the example host did not list N1: $out"
echo "the example host program, built against the unpacked packages, works"
echo "packages: $(cd "$work/packages" && echo ./*.deb | sed 's|\./||g')"
