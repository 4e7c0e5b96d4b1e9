#!/bin/sh
# Installs the build tree into a private prefix and uses the result as an
# outside project would: a C99 host built through pkg-config and through
# find_package, the library's SONAME, and the installed tool.
# Arguments: build directory, this directory, cmake program.
set -eu
build=$1
here=$2
cmake=${3:-cmake}
prefix=$build/package-test/prefix
work=$build/package-test/work

rm -rf "$build/package-test"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"

fail() { echo "install test: $*" >&2; exit 1; }

libdir=$(dirname "$(find "$prefix" -name dk_engine.pc)")/..
libdir=$(cd "$libdir" && pwd)
test -f "$prefix/include/dk_engine.h" || fail "header not installed"
test -x "$prefix/bin/drumkit" || fail "tool not installed"
# The core in $libdir/libretro, its info file in $datadir/libretro/info:
# where distributions' RetroArch looks for each.
test -f "$libdir/libretro/drumkit_libretro.so" || fail "core not installed in $libdir/libretro"
if test -f "$here/../../core/drumkit_libretro.info"; then
  test -f "$prefix/share/libretro/info/drumkit_libretro.info" ||
    fail "core info file not installed in share/libretro/info"
  test ! -e "$libdir/libretro/drumkit_libretro.info" || fail "core info file beside the core"
fi

soname=$(readelf -d "$libdir/libdk_engine.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
test "$soname" = libdk_engine.so.1 || fail "SONAME is '$soname'"
test -e "$libdir/$soname" || fail "$soname missing"

# pkg-config, from an installed tree that is not where it was configured for.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs dk_engine)
cc -std=c99 -pedantic-errors -Wall -Werror "$here/package_host/host.c" -o "$work/host_pc" $flags -lm
LD_LIBRARY_PATH="$libdir" "$work/host_pc" || fail "pkg-config host failed"
LD_LIBRARY_PATH="$libdir" ldd "$work/host_pc" | grep -q "$libdir/libdk_engine.so.1" ||
  fail "pkg-config host did not load the installed library"

# find_package(dk_engine) and the imported target.
"$cmake" -S "$here/package_host" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "find_package configure failed"; }
"$cmake" --build "$work/cmake" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "find_package build failed"; }
LD_LIBRARY_PATH="$libdir" "$work/cmake/host" || fail "find_package host failed"

# The installed tool finds its library without help.
"$prefix/bin/drumkit" --help >/dev/null || fail "installed drumkit does not run"
echo "install test: ok"
