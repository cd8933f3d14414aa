#!/usr/bin/env bash
# Makes docs/BAR-{pause,play}.png for every bar that draws pixels: the
# README's configurations, in a private Xvfb or a private headless sway, shot
# by the bars tests and cropped to the icon. Needs root, the bars and the
# test user those tests need.
# Usage: docs/screenshots.sh [PROGRAM [TOGGLE]]
#   (default: build/playstate-follow and build/playstate-toggle)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/playstate-follow}
toggle=${2:-build/playstate-toggle}
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
chmod 777 "$shots"
for bar in polybar waybar yambar xmobar tint2 lemonbar i3blocks_in_i3bar i3blocks_in_swaybar; do
  PLAYSTATE_SHOTS=$shots tests/e2e/namespaced.sh tests/e2e/bars_test.sh "$program" \
    "${bar}_draws_each_icon_hides_when_the_player_ends_and_restarts" "$toggle"
done
# The icon and a little of the bar around it, at twice the size, pixel for
# pixel, so that it reads at a glance. i3bar and swaybar draw their status
# blocks at the right end of the bar.
for shot in "$shots"/*-pause.png "$shots"/*-play.png; do
  case "${shot##*/}" in
    i3bar-* | swaybar-*) side=east ;;
    *) side=west ;;
  esac
  convert "$shot" -gravity "$side" -crop 48x32+0+0 +repage -filter point -resize 200% "docs/${shot##*/}"
done
ls docs/*.png
