#!/usr/bin/env bash
# Makes docs/BAR-{pause,play}.png for every bar of tests/bars/ that draws
# pixels: its examples/ configuration in a private Xvfb or a private headless
# sway, shot by its draws test and cropped to the icon. Needs root, the bars
# and the test user those tests need.
# Usage: docs/screenshots.sh [PROGRAM [TOGGLE]]
#   (default: build/playstate-follow and build/playstate-toggle)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/playstate-follow}
toggle=${2:-build/playstate-toggle}
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
chmod 777 "$shots"
for description in tests/bars/*.bar; do
  grep -qE '^tests=.*\bdraws\b' "$description" || continue
  PLAYSTATE_SHOTS=$shots tests/e2e/namespaced.sh tests/e2e/bars_test.sh "$program" "$description" draws "$toggle"
done
# The icon and a little of the bar around it, at twice the size, pixel for
# pixel, so that it reads at a glance. i3bar and swaybar draw their status
# blocks at the right end of the bar.
for shot in "$shots"/*-pause.png "$shots"/*-play.png; do
  case "${shot##*/}" in
    i3blocks_in_*) side=east ;;
    *) side=west ;;
  esac
  convert "$shot" -gravity "$side" -crop 48x32+0+0 +repage -filter point -resize 200% "docs/${shot##*/}"
done
ls docs/*.png
