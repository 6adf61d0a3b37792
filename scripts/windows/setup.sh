#!/bin/sh
# Sets up a Windows build in the given build folder:
#  - mingw-w64 (posix threads) and Wine from Debian, through system-setup.sh (root's part);
#  - SQLite, JsonCpp, TinyXML, libmd and GoogleTest cross-built from Debian's own source packages
#    into <build>/sysroot (static libraries, headers, pkg-config and CMake files);
#  - a Wine prefix in <build>/wineprefix.
# Every step is skipped when what it makes is already there, so a second run does nothing.
#   setup.sh [--arch i686|x86_64] [BUILD_FOLDER]
# i686 (the default) is the 32-bit build, in build-windows unless named, with a 32-bit Wine
# prefix; x86_64 the 64-bit one, in build-windows64 unless named, with a 64-bit prefix.
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
ARCH=i686
if [ "${1:-}" = "--arch" ]; then
  ARCH=${2:-}
  shift $(($# < 2 ? $# : 2))
fi
case $ARCH in
  i686) default_build=build-windows WINEARCH=win32 ;;
  x86_64) default_build=build-windows64 WINEARCH=win64 ;;
  *) echo "usage: setup.sh [--arch i686|x86_64] [BUILD_FOLDER]" >&2; exit 2 ;;
esac
BUILD=${1:-$ROOT/$default_build}
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
SYSROOT=$BUILD/sysroot
SRC=$BUILD/src
TOOLCHAIN=$ROOT/cmake/mingw-w64-$ARCH.cmake
HOST=$ARCH-w64-mingw32
JOBS=$(nproc 2>/dev/null || echo 2)
[ "$JOBS" -gt 4 ] && JOBS=4

# What only root can give (packages, i386, deb-src entries, the locale): done, or asked for
# once, before anything here; the rest is this user's.
"$ROOT/scripts/windows/system-setup.sh" --arch "$ARCH" "$BUILD"

PACKAGES_FROM_SOURCE="sqlite3 libjsoncpp tinyxml googletest libmd"
src_of() { for d in "$SRC/$1"-[0-9]*; do [ -d "$d" ] && { echo "$d"; return; }; done; }

# Debian's source packages, through the deb-src entries of system-setup.sh.
fetch_sources() {
  mkdir -p "$SRC"
  missing=""
  for pkg in $PACKAGES_FROM_SOURCE; do [ -n "$(src_of "$pkg")" ] || missing="$missing $pkg"; done
  [ -n "$missing" ] || return 0
  echo "Fetching Debian's sources of:$missing"
  # shellcheck disable=SC2086
  (cd "$SRC" && apt-get source -qq $missing) >"$SRC/fetch.log" 2>&1 ||
    { cat "$SRC/fetch.log"; exit 1; }
}

CC=$HOST-gcc-posix
CXX=$HOST-g++-posix
AR=$HOST-ar
CFLAGS_W="-O2 -g"

build_sqlite() {
  [ -f "$SYSROOT/lib/libsqlite3.a" ] && return
  echo "Cross-building SQLite, TinyXML, JsonCpp, libmd and GoogleTest into $SYSROOT"
  src=$(src_of sqlite3)
  out=$BUILD/deps/sqlite3
  mkdir -p "$out" "$SYSROOT/include" "$SYSROOT/lib"
  # The amalgamation is generated on this machine (native configure); only sqlite3.c is
  # then compiled for Windows.
  if [ ! -f "$out/sqlite3.c" ]; then
    (cd "$out" && "$src/configure" >configure.log 2>&1 && make sqlite3.c >make.log 2>&1)
  fi
  # shellcheck disable=SC2086
  $CC $CFLAGS_W -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c "$out/sqlite3.c" \
    -o "$out/sqlite3.o"
  $AR rcs "$SYSROOT/lib/libsqlite3.a" "$out/sqlite3.o"
  cp "$out/sqlite3.h" "$out/sqlite3ext.h" "$SYSROOT/include/"
}

build_tinyxml() {
  [ -f "$SYSROOT/lib/libtinyxml.a" ] && return
  src=$(src_of tinyxml)
  out=$BUILD/deps/tinyxml
  mkdir -p "$out" "$SYSROOT/include" "$SYSROOT/lib/pkgconfig"
  # The objects of Debian's libtinyxml, built with standard-library strings as Debian does.
  for f in tinyxml tinyxmlparser tinyxmlerror; do
    # shellcheck disable=SC2086
    $CXX $CFLAGS_W -DTIXML_USE_STL -c "$src/$f.cpp" -o "$out/$f.o"
  done
  $AR rcs "$SYSROOT/lib/libtinyxml.a" "$out/tinyxml.o" "$out/tinyxmlparser.o" "$out/tinyxmlerror.o"
  cp "$src/tinyxml.h" "$SYSROOT/include/"
  # shellcheck disable=SC2016
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: TinyXml\nDescription: simple, small, C++ XML parser\nVersion: 2.6.2\nLibs: -L${libdir} -ltinyxml\nCflags: -I${includedir} -DTIXML_USE_STL\n' \
    "$SYSROOT" > "$SYSROOT/lib/pkgconfig/tinyxml.pc"
}

cmake_dep() {  # name source-dir cmake-args...
  name=$1; src=$2; shift 2
  log=$BUILD/deps/$name.log
  { cmake -S "$src" -B "$BUILD/deps/$name" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
      -DEDR_WINDOWS_SYSROOT="$SYSROOT" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_INSTALL_PREFIX="$SYSROOT" "$@" &&
    cmake --build "$BUILD/deps/$name" -j "$JOBS" &&
    cmake --install "$BUILD/deps/$name"; } >"$log" 2>&1 ||
    { tail -30 "$log"; echo "setup: building $name failed (all of it in $log)"; exit 1; }
}

# libmd: the message digests of edrhost's summary.
build_libmd() {
  [ -f "$SYSROOT/lib/libmd.a" ] && return
  out=$BUILD/deps/libmd
  mkdir -p "$out"
  (cd "$out" && "$(src_of libmd)/configure" --host="$HOST" CC="$CC" \
     --prefix="$SYSROOT" --disable-shared --enable-static >configure.log 2>&1 &&
   make -j "$JOBS" >make.log 2>&1 && make install >install.log 2>&1)
}

build_jsoncpp() {
  [ -f "$SYSROOT/lib/libjsoncpp.a" ] && return
  mkdir -p "$BUILD/deps"
  cmake_dep jsoncpp "$(src_of libjsoncpp)" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
    -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
    -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON -DJSONCPP_WITH_CMAKE_PACKAGE=ON
}

build_googletest() {
  [ -f "$SYSROOT/lib/libgtest.a" ] && return
  mkdir -p "$BUILD/deps"
  # Windows threads inside GoogleTest, not winpthreads.
  cmake_dep googletest "$(src_of googletest)" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=OFF \
    -Dgtest_disable_pthreads=ON -DINSTALL_GTEST=ON
}

prepare_wine() {
  [ -f "$BUILD/wineprefix/system.reg" ] && return
  # Headless and quiet; no Mono or Gecko installers: nothing here needs them. WINEARCH makes
  # the prefix 32- or 64-bit, whichever loader Debian's wine wrapper picks.
  env -u DISPLAY WINEPREFIX="$BUILD/wineprefix" WINEARCH="$WINEARCH" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1 || true
  env -u DISPLAY WINEPREFIX="$BUILD/wineprefix" wineserver -w || true
}

fetch_sources
build_sqlite
build_tinyxml
build_jsoncpp
build_libmd
build_googletest
prepare_wine
# What make windows looks for before it runs this script again.
touch "$SYSROOT/.complete"
echo "Windows sysroot ready: $SYSROOT"
