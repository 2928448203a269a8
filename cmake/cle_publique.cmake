# The launcher's public key. Without VMR_CLE_PUBLIQUE a development key pair
# is made once in the build tree; its private half never leaves it. A build
# for players (VMR_PUBLICATION) takes only the release key: it never makes
# nor trusts a development key.
set(VMR_DOSSIER_CLES_DEV ${CMAKE_BINARY_DIR}/cles-dev)
set(VMR_CLE_DEVELOPPEMENT false)
if(VMR_PUBLICATION AND NOT VMR_CLE_PUBLIQUE)
  message(FATAL_ERROR "VMR_PUBLICATION=ON demande la clé de publication : -DVMR_CLE_PUBLIQUE=<chemin de "
                      "cle-publique-launcher.txt> (aucune clé de développement n'est générée pour les joueurs)")
endif()
if(VMR_PUBLICATION AND NOT EXISTS ${VMR_CLE_PUBLIQUE})
  message(FATAL_ERROR "VMR_CLE_PUBLIQUE : ${VMR_CLE_PUBLIQUE} introuvable")
endif()
if(VMR_CLE_PUBLIQUE)
  set(VMR_FICHIER_CLE_PUBLIQUE ${VMR_CLE_PUBLIQUE})
  set(VMR_CLE_PRIVEE_DEV "")
else()
  set(VMR_FICHIER_CLE_PUBLIQUE ${VMR_DOSSIER_CLES_DEV}/cle-publique-launcher.txt)
  set(VMR_CLE_PRIVEE_DEV ${VMR_DOSSIER_CLES_DEV}/cle-privee.pem)
  set(VMR_CLE_DEVELOPPEMENT true)
  if(NOT EXISTS ${VMR_FICHIER_CLE_PUBLIQUE})
    file(MAKE_DIRECTORY ${VMR_DOSSIER_CLES_DEV})
    execute_process(
      COMMAND sh -c "umask 077 && openssl genpkey -algorithm ed25519 -out cle-privee.pem && openssl pkey -in cle-privee.pem -pubout -outform DER | tail -c 32 | base64 -w0 > cle-publique-launcher.txt"
      WORKING_DIRECTORY ${VMR_DOSSIER_CLES_DEV}
      RESULT_VARIABLE resultat_cle)
    if(NOT resultat_cle EQUAL 0)
      message(FATAL_ERROR "génération de la clé de développement impossible (openssl)")
    endif()
  endif()
  message(STATUS "Clé de développement : ${VMR_DOSSIER_CLES_DEV}")
endif()
if(EXISTS ${VMR_FICHIER_CLE_PUBLIQUE})
  file(READ ${VMR_FICHIER_CLE_PUBLIQUE} VMR_CLE_PUBLIQUE_TEXTE)
  string(STRIP "${VMR_CLE_PUBLIQUE_TEXTE}" VMR_CLE_PUBLIQUE_TEXTE)
  # An Ed25519 public key is 32 bytes: in base64, 43 characters of the
  # alphabet and one "=". Anything else would give a launcher that refuses
  # every update without a word, so the build stops here.
  string(LENGTH "${VMR_CLE_PUBLIQUE_TEXTE}" longueur_cle)
  if(NOT longueur_cle EQUAL 44 OR NOT "${VMR_CLE_PUBLIQUE_TEXTE}" MATCHES "^[A-Za-z0-9+/]+=$")
    message(FATAL_ERROR "${VMR_FICHIER_CLE_PUBLIQUE} : clé publique invalide (attendu : 32 octets en base64, soit 44 "
                        "caractères finissant par un seul « = » ; lu ${longueur_cle} caractères). Indiquez le fichier "
                        "cle-publique-launcher.txt de la clé de publication.")
  endif()
else()
  message(WARNING "cle-publique-launcher.txt introuvable : toute vérification de signature échouera")
  set(VMR_CLE_PUBLIQUE_TEXTE "")
endif()
