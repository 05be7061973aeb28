#!/usr/bin/env bash
# Builds the 32-bit Windows DLL (WendleBusiness.dll, ZandorLogLib.dll,
# libulvar_dremm.dll, the software certificate component TarvelSoftKey.dll
# and, with tests on, the Windows test programs) with MinGW-w64. Installs the cross toolchain and Wine when missing, and fetches
# TinyXML's Debian source package into the build folder.
#
#   scripts/build-windows.sh [BUILD_DIR]      (default: build-win32/)
#
# Extra CMake options can be given in WENDLE_WINDOWS_CMAKE_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-$root/build-win32}
mkdir -p "$build"
build=$(cd "$build" && pwd)

source "$root/scripts/apt-lib.sh"

# --- Packages: the cross compiler, Wine (32-bit), apt-get source, locales,
# OpenSSL's command line for the tests' PKI and HTTPS servers, and unzip for
# the check of the zip.
packages=(g++-mingw-w64-i686 wine wine32:i386 dpkg-dev locales cmake make openssl unzip)
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture for Wine's 32-bit libraries"
  apt_run dpkg --add-architecture i386
fi
ensure_packages "${packages[@]}"

# --- TinyXML's source package, with Debian's patches, from Debian's archive
# through a private source list (the system's own lists stay untouched).
tinyxml_root="$build/tinyxml-src"
tinyxml_dir=$(find "$tinyxml_root" -mindepth 1 -maxdepth 1 -type d -name 'tinyxml-*' 2>/dev/null | head -n 1 || true)
if [ -z "$tinyxml_dir" ] || [ ! -f "$tinyxml_dir/tinyxml.h" ]; then
  apt_dir="$build/apt-src"
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$tinyxml_root"
  cat > "$apt_dir/sources/debian-src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources"
            -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root)
  apt-get "${apt_opts[@]}" update -qq
  (cd "$tinyxml_root" && apt-get "${apt_opts[@]}" source -qq tinyxml >/dev/null)
  tinyxml_dir=$(find "$tinyxml_root" -mindepth 1 -maxdepth 1 -type d -name 'tinyxml-*' | head -n 1 || true)
fi

# --- Configure and build.
jobs=$(nproc 2>/dev/null || echo 2)
# shellcheck disable=SC2086
cmake --preset windows -S "$root" -B "$build/build" \
      -DWENDLE_TINYXML_SOURCE_DIR="$tinyxml_dir" ${WENDLE_WINDOWS_CMAKE_ARGS:-} >/dev/null
cmake --build "$build/build" -j"$jobs"
# --- The zip: DLLs, header, import library, .def; each DLL with its version.
rm -f "$build/packages"/*.zip
(cd "$build/build" && cpack -G ZIP -B "$build/packages" >/dev/null)
zip_file=$(ls "$build/packages"/*.zip)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/build/CMakeCache.txt")
contents=$(unzip -Z1 "$zip_file")
for member in bin/WendleBusiness.dll bin/ZandorLogLib.dll bin/libulvar_dremm.dll bin/TarvelSoftKey.dll \
              include/WendleBusiness.h lib/libWendleBusiness.dll.a lib/WendleBusiness.def; do
  grep -q "/$member\$" <<<"$contents" || { echo "$zip_file lacks $member" >&2; exit 1; }
done
# The README's installation steps and the zip name the same DLLs: each DLL
# a step puts in place or registers is in the zip, and the zip holds no
# DLL that the steps leave out.
steps=$(sed -n '/^### Installing on Windows/,/^###* [^I]/p' "$root/README.md")
named=$(grep -o '[A-Za-z0-9_]*\.dll' <<<"$steps" | sort -u)
zipped=$(sed -n 's|.*/bin/\([^/]*\.dll\)$|\1|p' <<<"$contents" | sort -u)
[ -n "$named" ] || { echo "README.md: no DLL named under 'Installing on Windows'" >&2; exit 1; }
if [ "$named" != "$zipped" ]; then
  echo "the README's installation steps name the DLLs" $named "but $zip_file holds" $zipped >&2
  exit 1
fi
for dll in WendleBusiness.dll ZandorLogLib.dll libulvar_dremm.dll TarvelSoftKey.dll; do
  texts=$(strings -el "$build/build/bin/$dll")
  grep -qx "$version" <<<"$texts" || { echo "$dll has no version resource $version" >&2; exit 1; }
done
echo "Windows DLLs: $build/build/bin; zip: $zip_file"
