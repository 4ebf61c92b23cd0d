#!/usr/bin/env bash
# install_test.sh BUILD WORK CC FLAGS - installs the build tree BUILD into a
# prefix below WORK, checks what is there, then builds the C host host.c
# (beside this script) from the installed files alone, once with pkg-config
# and once with a CMake project that finds the package, and runs both and
# the installed programs. FLAGS are the compiler flags the build's programs
# need (the sanitizers' in a sanitizer build), possibly empty.
set -euo pipefail

build=$1 work=$2 cc=$3 flags=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fail() { printf 'install_test: %s\n' "$*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
# Nothing of the build tree may be found by another way than the files.
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH FV_WZCSAPI
# AddressSanitizer's dlopen stands between libAerol.so and the loader, which
# then searches the sanitizer runtime's paths in place of libAerol.so's own:
# there the service is named by its installed path.
[ -z "$flags" ] || export FV_WZCSAPI=$prefix/lib/libwzcsapi.so

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install failed"

# ---- What is installed ----
for f in bin/fvconnect bin/fvconnect-probe bin/hotspot-sim \
         include/dezedarur.h include/dezedarur_base.h include/aerol.h include/wzcsapi.h \
         include/cabsetup.h lib/libwzcsapi.so \
         lib/pkgconfig/dezedarur.pc lib/pkgconfig/aerol.pc lib/pkgconfig/ferravelmobilecabsetup.pc \
         lib/cmake/DEZedarur/DEZedarurConfig.cmake lib/cmake/DEZedarur/DEZedarurConfigVersion.cmake \
         share/DEZedarur/hotspot-sim/scenarios/open.json; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
version=$(sed -n 's/^Version: //p' "$prefix/lib/pkgconfig/dezedarur.pc")
for lib in DEZedarur Aerol FerravelMobileCABSetup; do
  [ -f "$prefix/lib/lib$lib.so.$version" ] || fail "lib$lib.so.$version is not installed"
  [ "$(readlink "$prefix/lib/lib$lib.so")" = "lib$lib.so.${version%%.*}" ] &&
    [ "$(readlink "$prefix/lib/lib$lib.so.${version%%.*}")" = "lib$lib.so.$version" ] ||
    fail "lib$lib.so does not lead to lib$lib.so.$version through its SONAME link"
  readelf -d "$prefix/lib/lib$lib.so.$version" | grep -q "SONAME.*\[lib$lib.so.${version%%.*}\]" ||
    fail "lib$lib.so.$version has no SONAME lib$lib.so.${version%%.*}"
done
# No installed file names the build tree or the prefix it was installed to.
if grep -rlF -e "$build" -e "$prefix" "$prefix/lib/pkgconfig" "$prefix/lib/cmake" >&2; then
  fail "these installed files hold a path of the build tree or of the prefix"
fi

# ---- A host with pkg-config ----
mkdir -p "$work/pc"
cp "$here/host.c" "$here/../e2e/c_host.h" "$work/pc/"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
libdir=$(pkg-config --variable=libdir dezedarur)
# shellcheck disable=SC2046,SC2086
"$cc" -std=c11 -Wall -Wextra -Werror $flags -o "$work/pc/installed_host" "$work/pc/host.c" \
  $(pkg-config --cflags --libs dezedarur aerol ferravelmobilecabsetup) -Wl,-rpath,"$libdir" ||
  fail "the host does not build with pkg-config"
"$work/pc/installed_host" "$work/pc/world" "$prefix/lib" || fail "the pkg-config host failed"
unset PKG_CONFIG_PATH

# ---- A host with CMake ----
mkdir -p "$work/cmake"
cp "$here/host.c" "$here/../e2e/c_host.h" "$here/CMakeLists.txt" "$work/cmake/"
cmake -S "$work/cmake" -B "$work/cmake/build" -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "the CMake host does not configure"; }
cmake --build "$work/cmake/build" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "the CMake host does not build"; }
"$work/cmake/build/installed_host" "$work/cmake/world" "$prefix/lib" || fail "the CMake host failed"

# ---- The installed programs ----
export FV_REGISTRY=$work/programs/registry.db FV_TEMP=$work/programs/temp
mkdir -p "$FV_TEMP"
key=$("$prefix/bin/fvconnect" keygen) || fail "the installed fvconnect does not run"
[ ${#key} -eq 44 ] || fail "fvconnect keygen gave \"$key\""
# A probe command: the installed fvconnect runs the probe program beside it.
printf '<form action="/login"><input name="user"></form>' > "$work/programs/page.html"
"$prefix/bin/fvconnect" page "$work/programs/page.html" | grep -q user ||
  fail "fvconnect page does not reach the installed probe program"
"$prefix/bin/hotspot-sim" --check --scenario "$prefix/share/DEZedarur/hotspot-sim/scenarios/open.json" \
  >/dev/null || fail "the installed hotspot-sim does not read its installed scenario"
echo "install_test: installed into $prefix; both hosts and the programs ran"
