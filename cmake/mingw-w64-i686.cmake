# Cross-build for 32-bit Windows with Debian's mingw-w64 (i686, posix threads).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DEDR_WINDOWS_SYSROOT=<sysroot> ...
#
# Without EDR_WINDOWS_SYSROOT the sysroot is build-windows/sysroot of the source tree. The tests
# run under Wine's 32-bit loader, in a 32-bit prefix.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(EDR_MINGW_PREFIX i686-w64-mingw32)
set(EDR_DEFAULT_WINDOWS_BUILD build-windows)
set(EDR_WINE_LOADER wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
