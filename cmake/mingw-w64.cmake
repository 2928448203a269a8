# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads, for
# std::thread and std::mutex). The third-party libraries come from
# scripts/windows/construire-dependances, installed under VMR_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VMR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VMR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VMR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VMR_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${VMR_MINGW_TRIPLET}-gcc-ar-posix)
set(CMAKE_RANLIB ${VMR_MINGW_TRIPLET}-gcc-ranlib-posix)

if(NOT VMR_WINDOWS_DEPS)
  set(VMR_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows-deps/prefix")
endif()
get_filename_component(VMR_WINDOWS_DEPS "${VMR_WINDOWS_DEPS}" ABSOLUTE)
set(VMR_WINDOWS_DEPS "${VMR_WINDOWS_DEPS}" CACHE PATH "Préfixe des bibliothèques construites pour Windows")

set(CMAKE_FIND_ROOT_PATH /usr/${VMR_MINGW_TRIPLET} ${VMR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the cross-built libraries' .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${VMR_WINDOWS_DEPS}/lib/pkgconfig:/usr/${VMR_MINGW_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Static runtime: the programs need only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The Windows tests run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
