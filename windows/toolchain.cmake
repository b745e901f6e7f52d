# 64-bit Windows, cross-built with Debian's mingw-w64. The compilers with
# POSIX threads: the program's std::thread, std::mutex and
# std::condition_variable need them (the win32 flavour has none), and
# winpthreads is linked in statically with the rest.
#   cmake -DCMAKE_TOOLCHAIN_FILE=windows/toolchain.cmake -DTELVO_WINDOWS_DEPS=PREFIX ...
# PREFIX holds the libraries built for Windows (windows/build-deps.sh):
# include/, lib/ and lib/pkgconfig/. Nothing of the build machine's own
# libraries may be found instead.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TELVO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TELVO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TELVO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TELVO_MINGW}-windres)

set(TELVO_WINDOWS_DEPS "" CACHE PATH "the prefix of the libraries built for Windows")
# try_compile projects read this file again; they need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TELVO_WINDOWS_DEPS)

# Headers, libraries and CMake packages from the prefix and mingw-w64's
# own tree only; programs (pkg-config) from the build machine.
set(CMAKE_FIND_ROOT_PATH ${TELVO_WINDOWS_DEPS} /usr/${TELVO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the prefix's .pc files alone, and answers for a static
# link (the private libraries too: SDL's Windows system libraries, -lm).
set(ENV{PKG_CONFIG_LIBDIR} ${TELVO_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)
