#!/usr/bin/env bash
# Checks the colours of the window frame on a screenshot: header band, footer
# band, body fill and the first card of the right column, at points that no
# panel content ever covers (the 28-point side insets, the body margins, the
# gap between the columns, a card's inner margin).
# Usage: verifier-pixels.sh <capture.png> <largeur> <hauteur>
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage : $0 <capture.png> <largeur> <hauteur>" >&2
  exit 2
fi
image=$1
largeur=$2
hauteur=$3
tolerance=${VMR_TOLERANCE_PIXELS:-4}
[ -r "$image" ] || { echo "capture illisible : $image" >&2; exit 2; }

erreurs=0

# The pixel at (x, y) as RRGGBB.
pixel() {
  convert "$image" -crop "1x1+$1+$2" +repage -depth 8 txt:- | tail -n1 | grep -oE '#[0-9A-Fa-f]{6}' | head -n1 | tr -d '#'
}

# Linear interpolation of two RRGGBB colours at pixel row y of a band of h rows.
degrade() {
  local haut=$1 bas=$2 y=$3 h=$4
  local resultat="" i a b
  for i in 0 2 4; do
    a=$((16#${haut:$i:2}))
    b=$((16#${bas:$i:2}))
    # Value at the centre of the row: a + (b - a) × (y + 0.5) / h, rounded.
    resultat+=$(printf '%02X' $(( (a * 2 * h + (b - a) * (2 * y + 1) + h) / (2 * h) )))
  done
  echo "$resultat"
}

# verifie <what> <x> <y> <RRGGBB expected>
verifie() {
  local quoi=$1 x=$2 y=$3 attendu=$4 lu i ecart
  lu=$(pixel "$x" "$y")
  if [ -z "$lu" ]; then
    echo "ÉCHEC : $quoi, pixel ($x, $y) illisible dans $image"
    erreurs=$((erreurs + 1))
    return
  fi
  for i in 0 2 4; do
    ecart=$(( 16#${lu:$i:2} - 16#${attendu:$i:2} ))
    ecart=${ecart#-}
    if [ "$ecart" -gt "$tolerance" ]; then
      echo "ÉCHEC : $quoi, pixel ($x, $y) = #$lu au lieu de #$attendu (tolérance $tolerance)"
      erreurs=$((erreurs + 1))
      return
    fi
  done
  echo "ok : $quoi, pixel ($x, $y) = #$lu (attendu #$attendu)"
}

corps=060912
ligne=253152
carte=0F1729
entete_haut=0C1222
entete_bas=080C18
pied_haut=0A0F1D

milieu=$((largeur / 2))
pied=$((hauteur - 112))

# Header band: gradient over 72 rows, 1-pt line on its last row.
verifie "en-tête (haut)" 10 3 "$(degrade $entete_haut $entete_bas 3 72)"
verifie "en-tête (haut, milieu)" "$milieu" 3 "$(degrade $entete_haut $entete_bas 3 72)"
verifie "en-tête (milieu, marge gauche)" 10 36 "$(degrade $entete_haut $entete_bas 36 72)"
verifie "ligne sous l'en-tête" 10 71 $ligne

# Footer band: 1-pt line on its first row, then the gradient over 112 rows.
verifie "ligne au-dessus du pied" 10 "$pied" $ligne
verifie "pied (milieu, marge gauche)" 10 $((pied + 56)) "$(degrade $pied_haut $corps 56 112)"
verifie "pied (bas, marge gauche)" 10 $((hauteur - 3)) "$(degrade $pied_haut $corps 109 112)"

# Body: its bottom margin, left margin, and the gap between the columns.
if [ "$largeur" -ge $((1100 + 56)) ]; then colonne=340; else colonne=300; fi
gauche_colonne=$((largeur - 28 - colonne))
verifie "corps (marge du bas, à gauche)" 10 $((pied - 12)) $corps
verifie "corps (marge du bas, au milieu)" "$milieu" $((pied - 12)) $corps
verifie "corps (entre les colonnes)" $((gauche_colonne - 12)) $((pied - 24 - 40)) $corps

# The body starts under the header and any banner: the first row, going down
# the left margin, that has the body colour.
haut_corps=""
y=0
while IFS= read -r rang; do
  hex=$(echo "$rang" | grep -oE '#[0-9A-Fa-f]{6}' | head -n1 | tr -d '#' || true)
  if [ -n "$hex" ]; then
    proche=1
    for i in 0 2 4; do
      e=$(( 16#${hex:$i:2} - 16#${corps:$i:2} )); e=${e#-}
      [ "$e" -le "$tolerance" ] || proche=0
    done
    if [ "$proche" = 1 ]; then haut_corps=$((72 + y)); break; fi
  fi
  y=$((y + 1))
done < <(convert "$image" -crop "1x$((pied - 72))+10+72" +repage -depth 8 txt:- | tail -n +2)
if [ -z "$haut_corps" ]; then
  echo "ÉCHEC : aucun rang du corps (#$corps) dans la marge gauche entre l'en-tête et le pied"
  erreurs=$((erreurs + 1))
else
  verifie "corps (marge du haut)" "$milieu" $((haut_corps + 12)) $corps
  # The first card of the right column, inside its inner margin.
  verifie "première carte de la colonne" $((gauche_colonne + 8)) $((haut_corps + 24 + 10)) $carte
fi

if [ "$erreurs" -ne 0 ]; then
  echo "couleurs du cadre incorrectes sur $image : $erreurs point(s) en échec"
  exit 1
fi
echo "couleurs du cadre conformes sur $image"
