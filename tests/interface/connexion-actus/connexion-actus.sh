#!/usr/bin/env bash
# A player signs in, opens the account menu and signs out; a wrong password
# shows its error; the news column shows the website's posts and pictures,
# the patch notes tab filters them, and a post opens in the browser. Then, in
# English, with the pictures refused, the featured post keeps the background
# picture, and an account on the waiting list gets its box. Screenshots at both window sizes in both languages.
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
vmr_under_xvfb "$0" "$@"
set -E
trap 'vmr_fail "commande en échec (ligne $LINENO) : $BASH_COMMAND"' ERR

launcher=$1
services=$2
demo=$3
export VMR_CAPTURES=$4
vmr_isolate
rm -rf "$VMR_CAPTURES"
mkdir -p "$VMR_CAPTURES"

# No session bus: the credential store fails at once and no keyring prompt
# can appear; "Rester connecté" is unticked below anyway.
unset DBUS_SESSION_BUS_ADDRESS

# The browser stand-in: the launcher opens addresses through xdg-open.
mkdir -p "$VMR_TRAVAIL/bin"
export VMR_OUVERTS="$VMR_TRAVAIL/ouverts.txt"
cat >"$VMR_TRAVAIL/bin/xdg-open" <<'FIN'
#!/bin/sh
printf '%s\n' "$1" >>"$VMR_OUVERTS"
FIN
chmod +x "$VMR_TRAVAIL/bin/xdg-open"
export PATH="$VMR_TRAVAIL/bin:$PATH"

cp -r "$demo" "$VMR_TRAVAIL/site-demo"

# The mean colour of a rectangle of a screenshot, as three decimal numbers.
couleur_moyenne() {
  convert "$1" -crop "$2" +repage -resize '1x1!' -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}

# The right part of the featured post, where its picture shows through the veil.
zone_image_une() {
  local x0 y0 x1 y1
  read -r x0 y0 x1 y1 _ < <(vmr_landmark actu-une)
  local gauche=$(( x0 + (x1 - x0) * 3 / 4 ))
  echo "$(( x1 - 20 - gauche ))x$(( y1 - y0 - 40 ))+${gauche}+$(( y0 + 20 ))"
}

# The texts stay in their places at the window's size: the card's widgets
# within the right column, the community link before the account area, the
# tabs before the community icon.
verifier_places() {
  local cx0 cx1 x0 x1 nom compte=compte-hors-ligne
  # The community link comes with the first status answer, 0 to 5 s after start.
  vmr_wait_landmark lien-communaute
  read -r cx0 _ cx1 _ _ < <(vmr_landmark colonne)
  for nom in champ-pseudo champ-mot-de-passe bouton-connexion case-rester-connecte lien-creer-compte \
    erreur-formulaire boite-etat-compte raccourci-compte raccourci-cartes raccourci-notes; do
    vmr_landmark "$nom" >/dev/null || continue
    read -r x0 _ x1 _ _ < <(vmr_landmark "$nom")
    [ "$x0" -ge "$cx0" ] && [ "$x1" -le "$cx1" ] || vmr_fail "$nom ($x0-$x1) déborde de la colonne ($cx0-$cx1)"
  done
  vmr_landmark menu-compte >/dev/null && compte=menu-compte
  read -r x0 _ _ _ _ < <(vmr_landmark "$compte")
  read -r _ _ x1 _ _ < <(vmr_landmark lien-communaute)
  [ "$x1" -le $((x0 - 15)) ] || vmr_fail "le lien de la communauté ($x1) touche la zone du compte ($x0)"
  read -r x0 _ _ _ _ < <(vmr_landmark icone-communaute)
  read -r _ _ x1 _ _ < <(vmr_landmark onglet-site)
  [ "$x1" -le "$x0" ] || vmr_fail "l'icône de la communauté ($x0) chevauche les onglets ($x1)"
}

ouverts() { if [ -f "$VMR_OUVERTS" ]; then wc -l <"$VMR_OUVERTS"; else echo 0; fi; }
ouverts_plus_de() { [ "$(ouverts)" -gt "$1" ]; }

# ---- In French ---------------------------------------------------------------
# The language comes from launcher.json, as the player's last choice.
langue() {
  mkdir -p "$1"
  printf '{"dossierJeu": null, "langue": "%s"}\n' "$2" >"$1/launcher.json"
}

langue "$VMR_TRAVAIL/donnees-fr" fr
vmr_services_start "$services" "$VMR_TRAVAIL/site-demo"
vmr_launcher_start "$launcher" "$VMR_TRAVAIL/donnees-fr"
vmr_wait_log 'langue : fr'
vmr_wait 20 vmr_frame_at_size 1280 760 || vmr_fail "fenêtre pas à 1280x760"

# The news: the website's newest post with its own picture, three cards.
vmr_wait_landmark actu-une 'Notes de mise à jour 0\.7\.0.*Atelier \[image\]$' 60
vmr_wait_landmark actu-carte-1 'printemps'
vmr_wait_landmark actu-carte-3
vmr_wait_landmark onglet-nouveautes choisi
verifier_places
vmr_capture fr-1280x760-deconnecte
zone=$(zone_image_une)
image_fr=$(couleur_moyenne "$VMR_CAPTURES/fr-1280x760-deconnecte.png" "$zone")

# The patch notes tab keeps the patch notes only.
vmr_click onglet-notes
vmr_wait_landmark onglet-notes choisi
vmr_wait_landmark actus-aucune-carte
vmr_landmark actu-carte-1 >/dev/null && vmr_fail "une carte reste sous l'onglet des notes"
vmr_wait_landmark actu-une 'Notes de mise à jour 0\.7\.0'
vmr_capture fr-notes
vmr_click onglet-nouveautes
vmr_wait_landmark actu-carte-1 'printemps'

# A click on a post asks the system to open its address, language added.
avant=$(ouverts)
vmr_click actu-carte-1
vmr_wait 10 ouverts_plus_de "$avant" || vmr_fail "xdg-open n'a pas été appelé pour l'article"
adresse=$(tail -n1 "$VMR_OUVERTS")
case "$adresse" in
  "$VMR_BASE"/*printemps*'?lang=fr') echo "article ouvert : $adresse" ;;
  *) vmr_fail "adresse ouverte inattendue : $adresse" ;;
esac

# The username, then a wrong password and Enter: the error under the form.
vmr_click champ-pseudo 'actif'
vmr_type demo
vmr_wait_landmark champ-pseudo '^actif demo$'
vmr_click case-rester-connecte coche
vmr_wait_landmark case-rester-connecte decoche
vmr_click champ-mot-de-passe actif
vmr_type mauvais-mot-de-passe
vmr_wait_landmark champ-mot-de-passe 'rempli'
vmr_key Return
vmr_wait_landmark erreur-formulaire '.' 30
read -r _ _ _ bas_bouton _ < <(vmr_landmark bouton-connexion)
read -r _ haut_erreur _ _ _ < <(vmr_landmark erreur-formulaire)
[ "$haut_erreur" -ge "$bas_bouton" ] || vmr_fail "l'erreur n'est pas sous le formulaire"
vmr_wait_landmark champ-mot-de-passe 'vide'
vmr_wait_landmark champ-pseudo '^actif demo$'
verifier_places
vmr_capture fr-erreur

# Enter in the username field sends nothing.
vmr_click champ-pseudo actif
vmr_key Return
vmr_wait_landmark erreur-formulaire '.'

# The right password and Enter: the card goes, the header shows the player.
vmr_click champ-mot-de-passe actif
vmr_type demo-velmora
vmr_key Return
vmr_wait_landmark menu-compte '^demo$' 30
vmr_wait_landmark avatar '^D$'
vmr_landmark champ-pseudo >/dev/null && vmr_fail "la carte de connexion reste affichée"
vmr_landmark compte-hors-ligne >/dev/null && vmr_fail "l'en-tête dit encore « Non connecté »"
verifier_places
vmr_capture fr-1280x760-connecte

# The account menu, then "Se déconnecter": the card is back with the name.
vmr_click menu-compte
vmr_wait_landmark bouton-deconnexion
vmr_wait_landmark bouton-mon-compte
vmr_capture fr-menu-compte
vmr_click bouton-deconnexion
vmr_wait_landmark champ-pseudo '^actif demo$'
vmr_wait_landmark compte-hors-ligne 'Non connecté'
vmr_landmark menu-compte >/dev/null && vmr_fail "le menu du compte reste affiché"

vmr_size 1024 640
vmr_wait_landmark actu-carte-3
verifier_places
vmr_capture fr-1024x640-deconnecte

# No password anywhere in the log.
grep -q 'demo-velmora\|mauvais-mot-de-passe' "$VMR_DONNEES/launcher.log" && vmr_fail "un mot de passe est dans le journal"

kill "$VMR_PID"
wait "$VMR_PID" 2>/dev/null || true
kill "$VMR_SERVICES_PID"
wait "$VMR_SERVICES_PID" 2>/dev/null || true

# ---- In English, the pictures refused ------------------------------------------
cat >"$VMR_TRAVAIL/scenario.json" <<'FIN'
{"regles": [{"chemin": "/site/images/", "statut": 404},
            {"chemin": "/api/comptes/connexion", "methode": "POST", "delaiMs": 2500}]}
FIN
langue "$VMR_TRAVAIL/donnees-en" en
vmr_services_start "$services" "$VMR_TRAVAIL/site-demo" "$VMR_TRAVAIL/scenario.json"
vmr_launcher_start "$launcher" "$VMR_TRAVAIL/donnees-en"
vmr_wait_log 'langue : en'
vmr_wait 20 vmr_frame_at_size 1280 760 || vmr_fail "fenêtre pas à 1280x760"
vmr_wait_landmark actu-une 'Patch notes 0\.7\.0' 60
vmr_wait_landmark actu-carte-1
vmr_wait_log "image de l'article 111 non lue" 30
vmr_wait_landmark compte-hors-ligne 'Not signed in'
vmr_wait_landmark onglet-nouveautes choisi
vmr_landmark actu-une | grep -q '\[image\]$' && vmr_fail "une image refusée est affichée"
verifier_places
vmr_capture en-1280x760-deconnecte
zone=$(zone_image_une)
image_en=$(couleur_moyenne "$VMR_CAPTURES/en-1280x760-deconnecte.png" "$zone")
read -r r1 g1 b1 <<<"$image_fr"
read -r r2 g2 b2 <<<"$image_en"
ecart=$(( ${r1#-} - r2 ))
ecart=$(( ${ecart#-} + $( d=$((g1 - g2)); echo ${d#-} ) + $( d=$((b1 - b2)); echo ${d#-} ) ))
echo "image de l'article : $image_fr ; image de fond : $image_en ; écart $ecart"
[ "$ecart" -ge 24 ] || vmr_fail "l'image de l'article ne se distingue pas de l'image de fond (écart $ecart)"

# An account on the waiting list: the gold box, whose link opens the
# account page of the website in the interface language.
vmr_click champ-pseudo actif
vmr_type attente
vmr_click champ-mot-de-passe actif
vmr_type demo-velmora
vmr_key Return
# The answer is held back: the form is inert and a spinner turns meanwhile.
vmr_wait_landmark connexion-en-cours '' 10
vmr_wait_landmark bouton-connexion inactif
vmr_wait_landmark champ-pseudo '^inactif attente$'
vmr_capture en-connexion-en-cours
vmr_wait_landmark boite-etat-compte attente 30
vmr_landmark erreur-formulaire >/dev/null && vmr_fail "une erreur accompagne la liste d'attente"
verifier_places
vmr_capture en-liste-attente
avant=$(ouverts)
vmr_click lien-mon-compte-etat
vmr_wait 10 ouverts_plus_de "$avant" || vmr_fail "xdg-open n'a pas été appelé pour la page du compte"
adresse=$(tail -n1 "$VMR_OUVERTS")
[ "$adresse" = "$VMR_BASE/?vmr=compte&lang=en" ] || vmr_fail "page du compte inattendue : $adresse"

vmr_size 1024 640
vmr_wait_landmark actu-carte-1
verifier_places
vmr_capture en-1024x640-deconnecte
echo "connexion, menu du compte et nouveautés : conformes dans la vraie fenêtre"
