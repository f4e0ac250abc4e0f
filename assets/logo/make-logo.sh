#!/usr/bin/env bash
# Draws the app's logo (a "V" over a prompt cursor on a teal tile) with ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 256x256 gradient:'#2dd4bf-#0e7490' \
  \( -size 256x256 xc:black -fill white -draw "roundrectangle 8,8 247,247 56,56" \) \
  -alpha off -compose CopyOpacity -composite -compose Over \
  -fill none -stroke white -strokewidth 28 \
  -draw "stroke-linecap round stroke-linejoin round polyline 66,76 128,184 190,76" \
  -stroke none -fill '#0b3b46' -draw "roundrectangle 152,172 204,192 9,9" \
  -strip PNG32:logo-dark-mode.png
