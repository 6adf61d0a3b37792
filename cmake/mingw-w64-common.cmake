# The cross-build with Debian's mingw-w64 (posix threads) that both Windows toolchain files
# share: mingw-w64-i686.cmake (32-bit) and mingw-w64-x86_64.cmake (64-bit) set
# CMAKE_SYSTEM_PROCESSOR, EDR_MINGW_PREFIX (the tools' prefix), EDR_DEFAULT_WINDOWS_BUILD (the
# build folder whose sysroot is the default) and EDR_WINE_LOADER (wine or wine64), then include
# this file.
#
# The sysroot holds the dependencies cross-built by scripts/windows/setup.sh; without
# EDR_WINDOWS_SYSROOT it is <EDR_DEFAULT_WINDOWS_BUILD>/sysroot of the source tree.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${EDR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${EDR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${EDR_MINGW_PREFIX}-windres)
set(CMAKE_OBJCOPY ${EDR_MINGW_PREFIX}-objcopy CACHE FILEPATH "")
set(CMAKE_STRIP ${EDR_MINGW_PREFIX}-strip CACHE FILEPATH "")

if(NOT EDR_WINDOWS_SYSROOT)
  get_filename_component(EDR_WINDOWS_SYSROOT
                         "${CMAKE_CURRENT_LIST_DIR}/../${EDR_DEFAULT_WINDOWS_BUILD}/sysroot" ABSOLUTE)
endif()
# try_compile projects get the toolchain file again, but not the cache: pass it on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EDR_WINDOWS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${EDR_MINGW_PREFIX} ${EDR_WINDOWS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${EDR_WINDOWS_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# The prefix comes from where a .pc file stands, not from where the sysroot was built: a
# sysroot moved or copied with its checkout still names its own folder.
set(PKG_CONFIG_ARGN "--define-prefix" CACHE STRING "Arguments that pkg-config is given")

# Static C and C++ run-times and winpthreads (-static-libstdc++ alone still imports
# libwinpthread-1.dll): the binaries import only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Programs built here (the tests under ctest) run through Wine, in the build's own Wine
# prefix, without a display and without Wine's debug channels. Beware: with WINEDEBUG=-all
# a DLL that cannot be found shows only as exit code 53.
if(NOT EDR_WINE_PREFIX)
  get_filename_component(EDR_WINE_PREFIX "${EDR_WINDOWS_SYSROOT}/../wineprefix" ABSOLUTE)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EDR_WINE_PREFIX)
# Debian keeps wine64 in /usr/lib/wine, searched after PATH; `wine` on PATH is Debian's wrapper,
# which runs the 32-bit loader while wine32 is there.
find_program(EDR_WINE ${EDR_WINE_LOADER} PATHS /usr/lib/wine)
if(EDR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env -u DISPLAY WINEPREFIX=${EDR_WINE_PREFIX} WINEDEBUG=-all
      "WINEDLLOVERRIDES=mscoree,mshtml=" ${EDR_WINE})
endif()
