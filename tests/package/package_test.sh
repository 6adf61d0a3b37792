#!/bin/sh
# The contract as an installed package: `cmake --install` into a fresh prefix, a host team's
# project (host_project/) configured and built against it by find_package alone, and the
# host run from an agent folder, where it loads the real plug-in, applies an example policy
# and gets a hit report back. The prefix is moved before the host is built, so that nothing
# in it may point at its first place or at this build, and the folder that holds the built
# host is moved again before it runs once more, so that nothing in the host may either. A request for another major version is
# refused by the package's version file, and a missing TinyXML by its config.
#
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION
#       POSIX: the whole install (agent folder and package) into one prefix.
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION TOOLCHAIN_FILE SYSROOT
#       Windows: the package into a copy of the build's sysroot (--component development),
#       the agent folder into a prefix of its own (--component agent); the host cross-built
#       with the toolchain file and that sysroot, and run under Wine (WINE and WINEPREFIX
#       may be set).
#   KEEP=1 keeps the work folder. SANITIZE=address,undefined (the build's sanitizers) builds
#   the host with them too, as the installed libraries need their runtime.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
version=$3
toolchain=${4:-}
sysroot=${5:-}
major=${version%%.*}
work=$(mktemp -d "${TMPDIR:-/tmp}/edr-package-XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

host_cmake_flags=""
if [ -z "$toolchain" ]; then
  cmake --install "$build" --prefix "$work/staged" >"$work/install.log" ||
    { cat "$work/install.log"; fail "the install failed"; }
  mv "$work/staged" "$work/prefix"
  package_root=$work/prefix
  agent=$work/prefix
  plugin_name=libEDRWhitelist.so
  host_cmake_flags="-DCMAKE_PREFIX_PATH=$package_root"
  if [ -n "${SANITIZE:-}" ]; then
    host_cmake_flags="$host_cmake_flags -DCMAKE_CXX_FLAGS=-fsanitize=$SANITIZE"
    host_cmake_flags="$host_cmake_flags -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=$SANITIZE"
  fi
  run_host() { (cd "$work" && "$agent/tiny_host" "$@"); }
else
  # The sysroot's pkg-config files name its folder: the copy names itself.
  # Its contents, never the link that the build folder may hold to a shared sysroot.
  mkdir "$work/staged"
  cp -R "$sysroot/." "$work/staged/"
  for pc in "$work/staged/lib/pkgconfig/"*.pc; do
    sed "s|^prefix=.*|prefix=$work/sysroot|" "$pc" >"$pc.new" && mv "$pc.new" "$pc"
  done
  cmake --install "$build" --prefix "$work/staged" --component development >"$work/install.log" ||
    { cat "$work/install.log"; fail "the install into the sysroot failed"; }
  mv "$work/staged" "$work/sysroot"
  package_root=$work/sysroot
  cmake --install "$build" --prefix "$work/agent" --component agent >"$work/install-agent.log" ||
    { cat "$work/install-agent.log"; fail "the agent folder's install failed"; }
  agent=$work/agent
  plugin_name=EDRWhitelist.dll
  # The sysroot is a root of the toolchain's search: no prefix path is needed.
  host_cmake_flags="-DCMAKE_TOOLCHAIN_FILE=$toolchain -DEDR_WINDOWS_SYSROOT=$package_root"
  run_host() {
    (cd "$work" && env -u DISPLAY WINEPREFIX="${WINEPREFIX:-$build/wineprefix}" WINEDEBUG=-all \
      WINEDLLOVERRIDES=mscoree,mshtml= "${WINE:-wine}" "${agent#"$work"/}/tiny_host.exe" "$@")
  }
fi

config=$(find "$package_root" -name EDRWhitelistConfig.cmake)
[ -n "$config" ] || fail "no EDRWhitelistConfig.cmake in the installed prefix"
[ -f "$(dirname "$config")/EDRWhitelistConfigVersion.cmake" ] || fail "no version file beside $config"
# Relocatable: no installed text names the build, the sources or the first prefix.
for place in "$build" "$source" "$work/staged"; do
  if grep -rlF "$place" "$(dirname "$config")" "$package_root/include/EDRWhitelist"; then
    fail "installed files name $place"
  fi
done

# shellcheck disable=SC2086
configure_host() {
  cmake -S "$source/tests/package/host_project" -B "$work/host-build" -DEDR_WANTED_VERSION="$1" \
    $host_cmake_flags >"$work/configure.log" 2>&1
}

# Another major version, below or above, is refused, and the message says which was found.
for wanted in $((major + 1)) "$((major - 1)).9"; do
  if configure_host "$wanted"; then
    cat "$work/configure.log"
    fail "a request for version $wanted was accepted by a package of version $version"
  fi
  if ! grep -q "compatible with requested version \"$wanted\"" "$work/configure.log" ||
    ! grep -q "version: $version" "$work/configure.log"; then
    cat "$work/configure.log"
    fail "the refusal of version $wanted does not say so"
  fi
  rm -rf "$work/host-build"
done

# Without TinyXML, which the parameter library needs, the config says so. POSIX only: the
# toolchain file points pkg-config at the sysroot itself.
if [ -z "$toolchain" ]; then
  mkdir "$work/no-pkg-config-files"
  if PKG_CONFIG_LIBDIR=$work/no-pkg-config-files PKG_CONFIG_PATH='' configure_host "$major.0"; then
    cat "$work/configure.log"
    fail "the package was found without TinyXML"
  fi
  grep -q "EDRWhitelist needs TinyXML" "$work/configure.log" ||
    { cat "$work/configure.log"; fail "the refusal without TinyXML does not say why"; }
  rm -rf "$work/host-build"
fi

configure_host "$major.0" || { cat "$work/configure.log"; fail "the host project does not configure"; }
cmake --build "$work/host-build" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "the host project does not build"; }
exe=$(find "$work/host-build" -maxdepth 1 -name 'tiny_host*' -type f | head -n 1)
[ -n "$exe" ] || fail "the host project built no tiny_host"
# The plug-in finds the store library and the base library beside the host's executable.
cp "$exe" "$agent/"
cp "$source/examples/policy-all-lists.xml" "$work/policy.xml"
status=0
run_host "$plugin_name" policy.xml >"$work/output.txt" 2>&1 || status=$?
for expected in 'Policy content is writen to db succesful!' \
  'notify 0x201 {"jdata":[{"WhiteListUpdateType":"3"}]' 'hit plcId=demo-policy title=Tiny host' \
  'open=0 policy=0 hit=1'; do
  grep -qF "$expected" "$work/output.txt" ||
    { cat "$work/output.txt"; fail "the host's output lacks: $expected (status $status)"; }
done
[ "$status" -eq 0 ] || { cat "$work/output.txt"; fail "the host ended with status $status"; }
[ -f "$agent/WhiteList.dat" ] || fail "no store beside the host"

# The folder that holds the host moved after the host was built and put there (on POSIX the
# whole prefix): the host still finds its libraries, and the plug-in its store.
mv "$agent" "$work/moved"
agent=$work/moved
status=0
run_host "$plugin_name" policy.xml >"$work/output-moved.txt" 2>&1 || status=$?
for expected in 'policy no change!' 'hit plcId=demo-policy title=Tiny host' \
  'open=0 policy=0 hit=1'; do
  grep -qF "$expected" "$work/output-moved.txt" ||
    { cat "$work/output-moved.txt"; fail "after the move the host's output lacks: $expected (status $status)"; }
done
[ "$status" -eq 0 ] || { cat "$work/output-moved.txt"; fail "after the move the host ended with status $status"; }
echo "a host built against the installed package applied the example: $version"
