# The Windows programs' resources: the application manifest, the version
# (from project(VERSION), the one version number), and the emblem's icon,
# made at build time from ressources/icone/embleme.mvg.
set(VMR_EDITEUR "Velmora Online" CACHE STRING "Éditeur inscrit dans les ressources et l'entrée de désinstallation")
set(VMR_COPYRIGHT "© 2026 Velmora Online" CACHE STRING "Copyright inscrit dans les ressources des programmes")

set(VMR_ICONE ${PROJECT_BINARY_DIR}/ressources/velmora.ico)
add_custom_command(OUTPUT ${VMR_ICONE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/ressources
  COMMAND ${PROJECT_SOURCE_DIR}/ressources/icone/faire-icone ${PROJECT_SOURCE_DIR}/ressources/icone/embleme.mvg
          ${VMR_ICONE}
  DEPENDS ${PROJECT_SOURCE_DIR}/ressources/icone/embleme.mvg ${PROJECT_SOURCE_DIR}/ressources/icone/faire-icone
  COMMENT "Icône de Velmora Online (16 à 256 pixels)")
add_custom_target(vmr_icone ALL DEPENDS ${VMR_ICONE})

# vmr_windows_resources(<target> NAME <internal name> DESCRIPTION <text> [VERSION <x.y.z>])
function(vmr_windows_resources target)
  cmake_parse_arguments(R "" "NAME;DESCRIPTION;VERSION" "" ${ARGN})
  set(VMR_RC_VERSION ${PROJECT_VERSION})
  if(R_VERSION)
    set(VMR_RC_VERSION ${R_VERSION})
  endif()
  string(REPLACE "." ";" parts "${VMR_RC_VERSION}")
  list(LENGTH parts n)
  while(n LESS 4)
    list(APPEND parts 0)
    list(LENGTH parts n)
  endwhile()
  list(JOIN parts "," VMR_RC_VERSION_VIRGULES)
  list(JOIN parts "." VMR_RC_VERSION_4)
  set(VMR_RC_NOM ${R_NAME})
  set(VMR_RC_DESCRIPTION ${R_DESCRIPTION})
  set(VMR_RC_FICHIER ${target}.exe)
  set(VMR_RC_ICONE ${VMR_ICONE})
  set(dossier ${CMAKE_CURRENT_BINARY_DIR}/ressources-${target})
  set(VMR_RC_MANIFESTE ${dossier}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/application.manifest.in ${VMR_RC_MANIFESTE} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/ressources.rc.in ${dossier}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dossier}/${target}.rc)
  set_source_files_properties(${dossier}/${target}.rc PROPERTIES OBJECT_DEPENDS "${VMR_ICONE};${VMR_RC_MANIFESTE}")
  add_dependencies(${target} vmr_icone)
endfunction()
