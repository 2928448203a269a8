#!/bin/sh
# Makes une-saison.jpg, the launcher's background picture: a night sky in the
# theme's blues, a low gold glow, three ridges and a few stars. Deterministic
# (fixed seed); run once, the JPEG is kept beside this script.
set -eu
cd "$(dirname "$0")"
W=1280
H=720
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Sky: deep blue at the top to near black at the horizon.
convert -size ${W}x${H} gradient:'#1F2A4A-#060912' "$tmp/ciel.png"

# Gold glow low on the right, fading out.
convert -size 640x360 xc:none -fill '#D4A64080' -draw "ellipse 480,265 170,70 0,360" \
  -blur 0x40 -resize ${W}x${H}! "$tmp/halo.png"

# Stars: sparse noise, thresholded, slightly softened, only in the upper sky.
convert -seed 7 -size ${W}x${H} xc:gray50 +noise Random -channel G -separate +channel \
  -threshold 99.88% -blur 0x0.6 -level 0,55% \
  \( -size ${W}x${H} gradient:white-black -level 0,70% \) -compose Multiply -composite \
  "$tmp/etoiles.png"

# Three ridges, far (lighter) to near (darkest).
convert -size ${W}x${H} xc:none -fill '#253152' -draw "polygon 0,470 140,420 260,445 420,380 560,430 700,395 860,440 1000,400 1140,430 1280,410 1280,720 0,720" "$tmp/crete1.png"
convert -size ${W}x${H} xc:none -fill '#16203A' -draw "polygon 0,540 180,480 330,520 470,470 640,530 820,490 980,545 1120,500 1280,530 1280,720 0,720" "$tmp/crete2.png"
convert -size ${W}x${H} xc:none -fill '#0A1020' -draw "polygon 0,610 200,570 380,600 560,560 760,615 940,585 1110,620 1280,590 1280,720 0,720" "$tmp/crete3.png"

convert "$tmp/ciel.png" \
  "$tmp/etoiles.png" -compose Screen -composite \
  "$tmp/halo.png" -compose Over -composite \
  \( "$tmp/crete1.png" -blur 0x1.5 \) -geometry +0+0 -compose Over -composite \
  "$tmp/crete2.png" -compose Over -composite \
  "$tmp/crete3.png" -compose Over -composite \
  -fill '#D4A640' -colorize 4% \
  -seed 11 -attenuate 0.25 +noise Gaussian \
  -strip -interlace none -sampling-factor 4:2:0 -quality 82 une-saison.jpg
