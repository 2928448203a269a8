# The Windows cross-build's libraries, under the names the Linux build finds
# with find_package / pkg-config, from the prefix that
# scripts/windows/construire-dependances fills (VMR_WINDOWS_DEPS, set by
# cmake/mingw-w64.cmake). Everything is linked statically.
if(NOT VMR_WINDOWS_DEPS OR NOT EXISTS ${VMR_WINDOWS_DEPS}/.fait-googletest)
  message(FATAL_ERROR "Bibliothèques Windows absentes de « ${VMR_WINDOWS_DEPS} » : "
    "lancez scripts/windows/construire-dependances")
endif()
set(vmr_w ${VMR_WINDOWS_DEPS})

function(vmr_windows_library name)
  cmake_parse_arguments(L "" "" "LIBS;INCLUDES;DEFINES" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  if(L_INCLUDES)
    set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${L_INCLUDES}"
                                             INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${L_INCLUDES}")
  endif()
  if(L_LIBS)
    set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${L_LIBS}")
  endif()
  if(L_DEFINES)
    set_target_properties(${name} PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${L_DEFINES}")
  endif()
endfunction()

find_package(Threads REQUIRED)
enable_language(RC)
include(ressources_windows)

vmr_windows_library(nlohmann_json::nlohmann_json INCLUDES ${vmr_w}/include)
vmr_windows_library(fmt::fmt INCLUDES ${vmr_w}/include DEFINES FMT_HEADER_ONLY)
vmr_windows_library(OpenSSL::Crypto INCLUDES ${vmr_w}/include
  LIBS "${vmr_w}/lib/libcrypto.a;ws2_32;gdi32;crypt32;bcrypt;advapi32;user32")
vmr_windows_library(CURL::libcurl INCLUDES ${vmr_w}/include DEFINES CURL_STATICLIB
  LIBS "${vmr_w}/lib/libcurl.a;ws2_32;crypt32;secur32;bcrypt;advapi32;normaliz")
vmr_windows_library(ZLIB::ZLIB LIBS /usr/x86_64-w64-mingw32/lib/libz.a)
vmr_windows_library(PkgConfig::LIBZIP INCLUDES ${vmr_w}/include LIBS "${vmr_w}/lib/libzip.a;ZLIB::ZLIB;bcrypt;advapi32")
vmr_windows_library(PkgConfig::LIBWEBP INCLUDES ${vmr_w}/include
  LIBS "${vmr_w}/lib/libwebp.a;${vmr_w}/lib/libsharpyuv.a")
if(NOT EXISTS ${vmr_w}/lib/libsharpyuv.a)
  set_target_properties(PkgConfig::LIBWEBP PROPERTIES INTERFACE_LINK_LIBRARIES "${vmr_w}/lib/libwebp.a")
endif()
# Debian's libstb carries the implementations; here a static libstb.a does.
vmr_windows_library(stb INCLUDES ${vmr_w}/include LIBS ${vmr_w}/lib/libstb.a)
vmr_windows_library(PkgConfig::HTTPLIB INCLUDES ${vmr_w}/include LIBS "ws2_32;crypt32")

if(VMR_INTERFACE)
  vmr_windows_library(SDL2::SDL2 INCLUDES "${vmr_w}/include/SDL2;${vmr_w}/include"
    LIBS "${vmr_w}/lib/libSDL2.a;setupapi;winmm;imm32;version;ole32;oleaut32;gdi32;user32;shell32;uuid;advapi32;cfgmgr32")
  vmr_windows_library(PkgConfig::FREETYPE INCLUDES ${vmr_w}/include/freetype2 LIBS "${vmr_w}/lib/libfreetype.a;ZLIB::ZLIB")
  add_library(vmr_imgui INTERFACE)
  target_include_directories(vmr_imgui SYSTEM INTERFACE ${vmr_w}/include/imgui ${vmr_w}/include/imgui/backends
                                                        ${vmr_w}/include/stb)
  target_link_libraries(vmr_imgui INTERFACE ${vmr_w}/lib/libimgui.a stb PkgConfig::FREETYPE SDL2::SDL2 opengl32)
  target_compile_definitions(vmr_imgui INTERFACE IMGUI_ENABLE_FREETYPE)
endif()

if(VMR_TESTS)
  enable_testing()
  vmr_windows_library(GTest::gtest INCLUDES ${vmr_w}/include LIBS "${vmr_w}/lib/libgtest.a;Threads::Threads")
  vmr_windows_library(GTest::gtest_main LIBS "${vmr_w}/lib/libgtest_main.a;GTest::gtest")
  vmr_windows_library(GTest::gmock INCLUDES ${vmr_w}/include LIBS "${vmr_w}/lib/libgmock.a;GTest::gtest")
endif()
