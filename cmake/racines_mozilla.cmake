# The public root list built into the program: Debian's copy of Mozilla's
# list (the ca-certificates package), for Linux and Windows alike. Never the
# machine's store (/etc/ssl/certs, /usr/local/share/ca-certificates), which
# also holds whatever its administrator added: a local or an interception
# root that players must not trust.
#
# vmr_mozilla_roots(<system root> <output PEM>) writes the list and sets
# VMR_NOMBRE_RACINES; <system root> is "" for this machine. Also run as a
# script, on another system root, by the root-list test:
#   cmake -DVMR_RACINE_SYSTEME=<dir> -DVMR_SORTIE_RACINES=<file> -P racines_mozilla.cmake
function(vmr_mozilla_roots racine_systeme sortie)
  set(dossier ${racine_systeme}/usr/share/ca-certificates/mozilla)
  if(CMAKE_SCRIPT_MODE_FILE)
    file(GLOB racines ${dossier}/*.crt)
  else()
    # The list is read again when a file is added to or removed from it.
    file(GLOB racines CONFIGURE_DEPENDS ${dossier}/*.crt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${racines})
  endif()
  list(SORT racines)
  list(LENGTH racines nombre)
  if(nombre EQUAL 0)
    message(FATAL_ERROR "${dossier} vide : le paquet ca-certificates est nécessaire")
  endif()
  file(WRITE ${sortie}.nouveau "")
  foreach(racine IN LISTS racines)
    file(READ ${racine} texte)
    if(NOT texte MATCHES "\n$")
      string(APPEND texte "\n")
    endif()
    file(APPEND ${sortie}.nouveau "${texte}")
  endforeach()
  # Rewritten only when it changes, so that the program is not rebuilt for nothing.
  configure_file(${sortie}.nouveau ${sortie} COPYONLY)
  file(REMOVE ${sortie}.nouveau)
  set(VMR_NOMBRE_RACINES ${nombre} PARENT_SCOPE)
  set(VMR_DOSSIER_RACINES ${dossier} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  vmr_mozilla_roots("${VMR_RACINE_SYSTEME}" "${VMR_SORTIE_RACINES}")
endif()
