# Shared build helpers: one static library per module, warnings per target,
# resources embedded in the program.

function(vmr_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(VMR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# vmr_module(<name> [PUBLIC_DEPS <targets...>] [DEPS <targets...>]): library
# vmr_<name> from every .cpp of the module folder (and of the platform
# sub-folder given by PLATFORM_DIR). PUBLIC_DEPS are what the module's headers
# include; DEPS, what only its sources use (still on the link line).
function(vmr_module name)
  cmake_parse_arguments(M "" "PLATFORM_DIR" "PUBLIC_DEPS;DEPS;EXTRA_SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(M_PLATFORM_DIR)
    file(GLOB psources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${M_PLATFORM_DIR}/*.cpp)
    list(APPEND sources ${psources})
  endif()
  add_library(vmr_${name} STATIC ${sources} ${M_EXTRA_SOURCES})
  target_include_directories(vmr_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vmr_${name} PUBLIC ${M_PUBLIC_DEPS} PRIVATE ${M_DEPS})
  vmr_warnings(vmr_${name})
endfunction()

# vmr_test(<name> SOURCES <files...> DEPS <targets...> [LABELS <labels...>]
#          [WINE [WINE_EXCLUDE <gtest patterns...>]]): one GoogleTest program, its
# cases discovered by CTest. WINE is the one place that says a test also runs
# in the Windows build under Wine: it carries the label `wine`, which
# tests/windows/lancer-sous-wine selects, and its folder is built for Windows
# (tests/CMakeLists.txt). WINE_EXCLUDE names the cases left out there, each
# with its reason beside the declaration, so that they follow a renamed program.
function(vmr_test name)
  cmake_parse_arguments(T "WINE" "" "SOURCES;DEPS;LABELS;WINE_EXCLUDE" ${ARGN})
  if(T_WINE_EXCLUDE AND NOT T_WINE)
    message(FATAL_ERROR "${name} : WINE_EXCLUDE sans WINE")
  endif()
  if(CMAKE_CROSSCOMPILING AND NOT T_WINE)
    message(FATAL_ERROR "${name} est construit pour Windows sans être déclaré WINE : rien ne le lancerait")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    VMR_DOSSIER_TESTS="${PROJECT_SOURCE_DIR}/tests"
    VMR_DOSSIER_BUILD="${PROJECT_BINARY_DIR}")
  vmr_warnings(${name})
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels unitaire)
  endif()
  if(T_WINE)
    list(APPEND labels wine)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # One CTest test per program, run through the emulator (Wine).
    set(args "")
    if(T_WINE_EXCLUDE)
      list(JOIN T_WINE_EXCLUDE ":" excluded)
      set(args "--gtest_filter=-${excluded}")
    endif()
    add_test(NAME ${name} COMMAND ${name} ${args})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}" TIMEOUT 300)
  endif()
endfunction()

# vmr_road_test(<name> <script> [DEMO]): a script that drives the real window
# under Xvfb like a player (label xvfb), given the launcher, the local
# services, the release tool, the development key, the stand-in game, with
# DEMO the demo site, then its captures folder; declared only where all of
# them are built.
function(vmr_road_test name script)
  cmake_parse_arguments(R "DEMO" "" "" ${ARGN})
  if(NOT (TARGET velmora-launcher AND TARGET velmora-publier AND TARGET velmora-services-locaux
          AND TARGET jeu-demo AND VMR_CLE_PRIVEE_DEV))
    return()
  endif()
  set(demo "")
  if(R_DEMO)
    set(demo ${PROJECT_SOURCE_DIR}/outils/services-locaux/demo)
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/${script} $<TARGET_FILE:velmora-launcher>
      $<TARGET_FILE:velmora-services-locaux> $<TARGET_FILE:velmora-publier> ${VMR_CLE_PRIVEE_DEV}
      $<TARGET_FILE:jeu-demo> ${demo} ${CMAKE_CURRENT_BINARY_DIR}/captures)
  set_tests_properties(${name} PROPERTIES LABELS xvfb TIMEOUT 300)
endfunction()

# vmr_launcher_program(<target> [VERSION <x.y.z>] [STATUS_PERIOD <seconds>]):
# the launcher's program (src/main/main.cpp over the window's libraries), a
# GUI-subsystem program with its resources on Windows. VERSION and
# STATUS_PERIOD make a test or benchmark launcher: an object linked before the
# launcher's libraries replaces the players' version or 30 s status period.
function(vmr_launcher_program target)
  cmake_parse_arguments(L "" "VERSION;STATUS_PERIOD" "" ${ARGN})
  set(sources ${PROJECT_SOURCE_DIR}/src/main/main.cpp)
  if(L_VERSION)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/cmake/version_essai.cpp)
  endif()
  if(L_STATUS_PERIOD)
    if(NOT L_STATUS_PERIOD MATCHES "^[1-9][0-9]*$")
      message(FATAL_ERROR "${target} : période d'état en secondes entières, pas « ${L_STATUS_PERIOD} »")
    endif()
    list(APPEND sources ${PROJECT_SOURCE_DIR}/cmake/periode_etat_essai.cpp)
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE vmr_interface vmr_fenetre vmr_config vmr_plateforme)
  if(L_VERSION)
    target_compile_definitions(${target} PRIVATE VMR_VERSION_ESSAI="${L_VERSION}")
  endif()
  if(L_STATUS_PERIOD)
    target_compile_definitions(${target} PRIVATE VMR_PERIODE_ETAT_ESSAI=${L_STATUS_PERIOD})
  endif()
  # A GUI-subsystem program on Windows: no console window.
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  if(WIN32)
    set(version_args "")
    if(L_VERSION)
      set(version_args VERSION ${L_VERSION})
    endif()
    vmr_windows_resources(${target} NAME Launcher DESCRIPTION "Velmora Online – launcher" ${version_args})
  endif()
  vmr_warnings(${target})
endfunction()

# vmr_embed(<target> <symbol> <file>): the file's bytes in the program, reached
# through commun/ressource.hpp as `std::span<const unsigned char> <symbol>()`.
function(vmr_embed target symbol file)
  if(WIN32)
    # PE/COFF: no .previous; the compiler's code follows in .text.
    set(VMR_RES_SECTION [[.section .rdata,\"dr\"]])
    set(VMR_RES_SECTION_FIN ".text")
  else()
    set(VMR_RES_SECTION ".section .rodata")
    set(VMR_RES_SECTION_FIN ".previous")
  endif()
  set(VMR_RES_SYMBOL ${symbol})
  set(VMR_RES_FILE ${file})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/ressource_${symbol}.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/ressource.cpp.in ${out} @ONLY)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${out})
endfunction()
