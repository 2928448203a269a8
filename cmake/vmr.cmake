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

# vmr_test(<name> SOURCES <files...> DEPS <targets...> [LABELS <labels...>]):
# one GoogleTest program, its cases discovered by CTest.
function(vmr_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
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
  if(CMAKE_CROSSCOMPILING)
    # One CTest test per program, run through the emulator (Wine), with the
    # arguments the including folder gives in VMR_TEST_ARGS_<name>.
    add_test(NAME ${name} COMMAND ${name} ${VMR_TEST_ARGS_${name}})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}" TIMEOUT 300)
  endif()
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
