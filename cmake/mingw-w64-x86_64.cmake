# Cross-build for 64-bit Windows (x64) with Debian's mingw-w64 (x86_64, posix threads), from
# the same sources as the 32-bit build.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DEDR_WINDOWS_SYSROOT=<sysroot> ...
#
# Without EDR_WINDOWS_SYSROOT the sysroot is build-windows64/sysroot of the source tree. The
# tests run under wine64, in a 64-bit prefix of their own.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(EDR_MINGW_PREFIX x86_64-w64-mingw32)
set(EDR_DEFAULT_WINDOWS_BUILD build-windows64)
set(EDR_WINE_LOADER wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
