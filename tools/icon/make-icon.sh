#!/usr/bin/env bash
# Draws the application icon and writes Resources/icon-256.png and Resources/icon-48.png.
# Everything is drawn at 1024 px and scaled down, so edges come out antialiased. The 48 px
# icon comes from a simpler master with heavier shapes so it stays readable in taskbars.
set -euo pipefail

if ! command -v convert >/dev/null 2>&1; then
  echo "make-icon.sh: ImageMagick 'convert' not found (Debian: apt-get install imagemagick)" >&2
  exit 1
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$root/Resources"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

S=1024
C=512
RED_TOP='#F04B3F'
RED_BOTTOM='#C9271F'

# Keep only the part of image $1 covered by mask $2 (white on transparent).
clip() {
  convert "$1" -alpha set "$2" -compose DstIn -composite "$3"
}

# Centred disc of radius $1 filled with a vertical gradient from $2 to $3.
disc() {
  local d=$(($1 * 2))
  convert -size "${d}x${d}" gradient:"$2-$3" -alpha set \
    \( -size "${d}x${d}" xc:none -fill white -draw "circle $1,$1 $1,0" \) \
    -compose DstIn -composite -compose Over \
    -background none -gravity center -extent "${S}x${S}" "$4"
}

# Outline of the update arrow as one polygon: a band around the centre from angle A0 clockwise to
# A1 (degrees from 3 o'clock, screen y down) ending in a head. Built point by point because
# IM6 closes stroked open paths and arcs with a chord.
arrow_outline() {
  awk -v c="$C" -v r="$1" -v half="$(($2 / 2))" -v head="$3" -v tip="$4" -v a0="$5" -v a1="$6" '
    function p(rad, deg,  t) {
      t = deg * atan2(0, -1) / 180
      printf "%.2f,%.2f ", c + rad * cos(t), c + rad * sin(t)
    }
    BEGIN {
      for (a = a0; a < a1; a += 1) p(r + half, a)
      p(r + half, a1); p(r + head, a1); p(r, a1 + tip); p(r - head, a1); p(r - half, a1)
      for (a = a1; a > a0; a -= 1) p(r - half, a)
      p(r - half, a0)
    }'
}

# Holes of a perforated grille on a hex grid, kept inside radius $1; pitch $2, hole radius $3.
grille_holes() {
  awk -v c="$C" -v lim="$1" -v pitch="$2" -v hr="$3" '
    BEGIN {
      dy = pitch * sqrt(3) / 2
      n = int(lim / dy) + 1
      for (j = -n; j <= n; j++) {
        y = j * dy
        shift = (j % 2) ? pitch / 2 : 0
        for (i = -n; i <= n; i++) {
          x = i * pitch + shift
          if (sqrt(x * x + y * y) + hr <= lim)
            printf "circle %.2f,%.2f %.2f,%.2f ", c + x, c + y, c + x + hr, c + y
        }
      }
    }'
}

# master DETAIL FILE: DETAIL is "full" for the large icon, "small" for the simplified one.
master() {
  local detail="$1" dst="$2" w="$work/$1"
  mkdir -p "$w"

  # Arrow band radius and width, head half-width and length (degrees), arc span; speaker
  # radius; grille pitch and hole radius.
  local ring=300 stroke=76 head=88 tip=22 a0=-40 a1=230 spk=226 pitch=34 hole=11
  if [ "$detail" = small ]; then
    ring=292 stroke=124 head=148 tip=36 a0=-34 a1=210 spk=186 pitch=56 hole=19
  fi

  # Tile: rounded square, charcoal lit from above; a faint edge line, brightest at the top,
  # keeps it apart from dark taskbars.
  convert -size "${S}x${S}" xc:none -fill white \
    -draw "roundrectangle 40,40 983,983 212,212" "$w/tile-mask.miff"
  convert -size "${S}x${S}" gradient:'rgb(60,60,60)-rgb(23,23,23)' "$w/tile-fill.miff"
  clip "$w/tile-fill.miff" "$w/tile-mask.miff" "$w/tile.miff"
  convert -size "${S}x${S}" xc:none -fill none -stroke white -strokewidth 8 \
    -draw "roundrectangle 44,44 979,979 208,208" "$w/bevel-mask.miff"
  convert -size "${S}x${S}" gradient:'rgba(255,255,255,0.24)-rgba(255,255,255,0.07)' "$w/bevel-fill.miff"
  clip "$w/bevel-fill.miff" "$w/bevel-mask.miff" "$w/bevel.miff"

  # Speaker: a metal grille set into the baffle, with a bright rim and a shadow around it.
  convert -size "${S}x${S}" xc:none -fill 'rgba(0,0,0,0.6)' \
    -draw "circle $C,$((C + 12)) $C,$((C + 12 - spk - 16))" -blur 0x16 "$w/recess.miff"
  disc "$spk" '#9a9a9a' '#3c3c3c' "$w/rim.miff"
  local face=$((spk - 24))
  disc "$face" '#161616' '#2a2a2a' "$w/bezel.miff"
  disc $((face - 8)) '#4e4e4e' '#2c2c2c' "$w/face-fill.miff"
  convert "$w/face-fill.miff" -fill 'rgba(8,8,8,0.92)' \
    -draw "$(grille_holes $((face - 22)) "$pitch" "$hole")" "$w/face.miff"

  # Update arrow: clockwise band with the head pointing into the gap at the top.
  convert -size "${S}x${S}" xc:none -fill white \
    -draw "polygon $(arrow_outline "$ring" "$stroke" "$head" "$tip" "$a0" "$a1")" "$w/arrow-mask.miff"
  convert -size "${S}x${S}" gradient:"$RED_TOP-$RED_BOTTOM" "$w/arrow-fill.miff"
  clip "$w/arrow-fill.miff" "$w/arrow-mask.miff" "$w/arrow.miff"
  convert "$w/arrow-mask.miff" -channel RGB -evaluate set 0 +channel \
    -channel A -evaluate multiply 0.55 +channel -blur 0x12 \
    -page +0+12 -background none -flatten "$w/arrow-shadow.miff"

  convert "$w/tile.miff" \
    "$w/bevel.miff" -compose Over -composite \
    "$w/recess.miff" -compose Over -composite \
    "$w/rim.miff" -compose Over -composite \
    "$w/bezel.miff" -compose Over -composite \
    "$w/face.miff" -compose Over -composite \
    "$w/arrow-shadow.miff" -compose Over -composite \
    "$w/arrow.miff" -compose Over -composite \
    "$w/tile-mask.miff" -compose DstIn -composite \
    "$dst"
}

# Fixed PNG output: RGBA, no timestamps or other per-run chunks.
emit() {
  convert "$1" -filter Lanczos -resize "${2}x${2}" -strip \
    -define png:exclude-chunks=date,time -define png:color-type=6 "PNG32:$3"
}

mkdir -p "$out"
master full "$work/full.miff"
master small "$work/small.miff"
emit "$work/full.miff" 256 "$out/icon-256.png"
emit "$work/small.miff" 48 "$out/icon-48.png"
echo "wrote $out/icon-256.png and $out/icon-48.png"
