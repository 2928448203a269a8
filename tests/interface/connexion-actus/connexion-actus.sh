#!/usr/bin/env bash
# A player signs in, opens the account menu and signs out; a wrong password
# shows its error; the news column shows the website's posts and pictures,
# the patch notes tab filters them, and a post opens in the browser. Then, in
# English, with the pictures refused, the featured post keeps the background
# picture, and an account on the waiting list gets its box. Screenshots at both window sizes in both languages.
set -euo pipefail
source "$(dirname "$0")/../../commun/fenetre-reelle.sh"
vmr_sous_xvfb "$0" "$@"
set -E
trap 'vmr_echec "commande en échec (ligne $LINENO) : $BASH_COMMAND"' ERR

launcher=$1
services=$2
demo=$3
export VMR_CAPTURES=$4
vmr_isoler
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
  read -r x0 y0 x1 y1 _ < <(vmr_repere actu-une)
  local gauche=$(( x0 + (x1 - x0) * 3 / 4 ))
  echo "$(( x1 - 20 - gauche ))x$(( y1 - y0 - 40 ))+${gauche}+$(( y0 + 20 ))"
}

# The texts stay in their places at the window's size: the card's widgets
# within the right column, the community link before the account area, the
# tabs before the community icon.
verifier_places() {
  local cx0 cx1 x0 x1 nom compte=compte-hors-ligne
  # The community link comes with the first status answer, 0 to 5 s after start.
  vmr_attendre_repere lien-communaute
  read -r cx0 _ cx1 _ _ < <(vmr_repere colonne)
  for nom in champ-pseudo champ-mot-de-passe bouton-connexion case-rester-connecte lien-creer-compte \
    erreur-formulaire boite-etat-compte raccourci-compte raccourci-cartes raccourci-notes; do
    vmr_repere "$nom" >/dev/null || continue
    read -r x0 _ x1 _ _ < <(vmr_repere "$nom")
    [ "$x0" -ge "$cx0" ] && [ "$x1" -le "$cx1" ] || vmr_echec "$nom ($x0-$x1) déborde de la colonne ($cx0-$cx1)"
  done
  vmr_repere menu-compte >/dev/null && compte=menu-compte
  read -r x0 _ _ _ _ < <(vmr_repere "$compte")
  read -r _ _ x1 _ _ < <(vmr_repere lien-communaute)
  [ "$x1" -le $((x0 - 15)) ] || vmr_echec "le lien de la communauté ($x1) touche la zone du compte ($x0)"
  read -r x0 _ _ _ _ < <(vmr_repere icone-communaute)
  read -r _ _ x1 _ _ < <(vmr_repere onglet-site)
  [ "$x1" -le "$x0" ] || vmr_echec "l'icône de la communauté ($x0) chevauche les onglets ($x1)"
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
vmr_services_demarrer "$services" "$VMR_TRAVAIL/site-demo"
vmr_launcher_demarrer "$launcher" "$VMR_TRAVAIL/donnees-fr"
vmr_attendre_journal 'langue : fr'
vmr_attendre 20 vmr_cadre_a_la_taille 1280 760 || vmr_echec "fenêtre pas à 1280x760"

# The news: the website's newest post with its own picture, three cards.
vmr_attendre_repere actu-une 'Notes de mise à jour 0\.7\.0.*Atelier \[image\]$' 60
vmr_attendre_repere actu-carte-1 'printemps'
vmr_attendre_repere actu-carte-3
vmr_attendre_repere onglet-nouveautes choisi
verifier_places
vmr_capture fr-1280x760-deconnecte
zone=$(zone_image_une)
image_fr=$(couleur_moyenne "$VMR_CAPTURES/fr-1280x760-deconnecte.png" "$zone")

# The patch notes tab keeps the patch notes only.
vmr_cliquer onglet-notes
vmr_attendre_repere onglet-notes choisi
vmr_attendre_repere actus-aucune-carte
vmr_repere actu-carte-1 >/dev/null && vmr_echec "une carte reste sous l'onglet des notes"
vmr_attendre_repere actu-une 'Notes de mise à jour 0\.7\.0'
vmr_capture fr-notes
vmr_cliquer onglet-nouveautes
vmr_attendre_repere actu-carte-1 'printemps'

# A click on a post asks the system to open its address, language added.
avant=$(ouverts)
vmr_cliquer actu-carte-1
vmr_attendre 10 ouverts_plus_de "$avant" || vmr_echec "xdg-open n'a pas été appelé pour l'article"
adresse=$(tail -n1 "$VMR_OUVERTS")
case "$adresse" in
  "$VMR_BASE"/*printemps*'?lang=fr') echo "article ouvert : $adresse" ;;
  *) vmr_echec "adresse ouverte inattendue : $adresse" ;;
esac

# The username, then a wrong password and Enter: the error under the form.
vmr_cliquer champ-pseudo 'actif'
vmr_taper demo
vmr_attendre_repere champ-pseudo '^actif demo$'
vmr_cliquer case-rester-connecte coche
vmr_attendre_repere case-rester-connecte decoche
vmr_cliquer champ-mot-de-passe actif
vmr_taper mauvais-mot-de-passe
vmr_attendre_repere champ-mot-de-passe 'rempli'
vmr_touche Return
vmr_attendre_repere erreur-formulaire '.' 30
read -r _ _ _ bas_bouton _ < <(vmr_repere bouton-connexion)
read -r _ haut_erreur _ _ _ < <(vmr_repere erreur-formulaire)
[ "$haut_erreur" -ge "$bas_bouton" ] || vmr_echec "l'erreur n'est pas sous le formulaire"
vmr_attendre_repere champ-mot-de-passe 'vide'
vmr_attendre_repere champ-pseudo '^actif demo$'
verifier_places
vmr_capture fr-erreur

# Enter in the username field sends nothing.
vmr_cliquer champ-pseudo actif
vmr_touche Return
vmr_attendre_repere erreur-formulaire '.'

# The right password and Enter: the card goes, the header shows the player.
vmr_cliquer champ-mot-de-passe actif
vmr_taper demo-velmora
vmr_touche Return
vmr_attendre_repere menu-compte '^demo$' 30
vmr_attendre_repere avatar '^D$'
vmr_repere champ-pseudo >/dev/null && vmr_echec "la carte de connexion reste affichée"
vmr_repere compte-hors-ligne >/dev/null && vmr_echec "l'en-tête dit encore « Non connecté »"
verifier_places
vmr_capture fr-1280x760-connecte

# The account menu, then "Se déconnecter": the card is back with the name.
vmr_cliquer menu-compte
vmr_attendre_repere bouton-deconnexion
vmr_attendre_repere bouton-mon-compte
vmr_capture fr-menu-compte
vmr_cliquer bouton-deconnexion
vmr_attendre_repere champ-pseudo '^actif demo$'
vmr_attendre_repere compte-hors-ligne 'Non connecté'
vmr_repere menu-compte >/dev/null && vmr_echec "le menu du compte reste affiché"

vmr_taille 1024 640
vmr_attendre_repere actu-carte-3
verifier_places
vmr_capture fr-1024x640-deconnecte

# No password anywhere in the log.
grep -q 'demo-velmora\|mauvais-mot-de-passe' "$VMR_DONNEES/launcher.log" && vmr_echec "un mot de passe est dans le journal"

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
vmr_services_demarrer "$services" "$VMR_TRAVAIL/site-demo" "$VMR_TRAVAIL/scenario.json"
vmr_launcher_demarrer "$launcher" "$VMR_TRAVAIL/donnees-en"
vmr_attendre_journal 'langue : en'
vmr_attendre 20 vmr_cadre_a_la_taille 1280 760 || vmr_echec "fenêtre pas à 1280x760"
vmr_attendre_repere actu-une 'Patch notes 0\.7\.0' 60
vmr_attendre_repere actu-carte-1
vmr_attendre_journal "image de l'article 111 non lue" 30
vmr_attendre_repere compte-hors-ligne 'Not signed in'
vmr_attendre_repere onglet-nouveautes choisi
vmr_repere actu-une | grep -q '\[image\]$' && vmr_echec "une image refusée est affichée"
verifier_places
vmr_capture en-1280x760-deconnecte
zone=$(zone_image_une)
image_en=$(couleur_moyenne "$VMR_CAPTURES/en-1280x760-deconnecte.png" "$zone")
read -r r1 g1 b1 <<<"$image_fr"
read -r r2 g2 b2 <<<"$image_en"
ecart=$(( ${r1#-} - r2 ))
ecart=$(( ${ecart#-} + $( d=$((g1 - g2)); echo ${d#-} ) + $( d=$((b1 - b2)); echo ${d#-} ) ))
echo "image de l'article : $image_fr ; image de fond : $image_en ; écart $ecart"
[ "$ecart" -ge 24 ] || vmr_echec "l'image de l'article ne se distingue pas de l'image de fond (écart $ecart)"

# An account on the waiting list: the gold box, whose link opens the
# account page of the website in the interface language.
vmr_cliquer champ-pseudo actif
vmr_taper attente
vmr_cliquer champ-mot-de-passe actif
vmr_taper demo-velmora
vmr_touche Return
# The answer is held back: the form is inert and a spinner turns meanwhile.
vmr_attendre_repere connexion-en-cours '' 10
vmr_attendre_repere bouton-connexion inactif
vmr_attendre_repere champ-pseudo '^inactif attente$'
vmr_capture en-connexion-en-cours
vmr_attendre_repere boite-etat-compte attente 30
vmr_repere erreur-formulaire >/dev/null && vmr_echec "une erreur accompagne la liste d'attente"
verifier_places
vmr_capture en-liste-attente
avant=$(ouverts)
vmr_cliquer lien-mon-compte-etat
vmr_attendre 10 ouverts_plus_de "$avant" || vmr_echec "xdg-open n'a pas été appelé pour la page du compte"
adresse=$(tail -n1 "$VMR_OUVERTS")
[ "$adresse" = "$VMR_BASE/?vmr=compte&lang=en" ] || vmr_echec "page du compte inattendue : $adresse"

vmr_taille 1024 640
vmr_attendre_repere actu-carte-1
verifier_places
vmr_capture en-1024x640-deconnecte
echo "connexion, menu du compte et nouveautés : conformes dans la vraie fenêtre"
