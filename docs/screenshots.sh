#!/usr/bin/env bash
# Makes docs/{polybar,waybar}-{pause,play}.png: the README's polybar and
# waybar configurations, in a private Xvfb and a private headless sway, shot
# by the bars tests, cropped to the icon. Needs root, the bars and the test user those tests need.
# Usage: docs/screenshots.sh [PROGRAM]   (default: build/playstate-follow)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/playstate-follow}
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
chmod 777 "$shots"
for test in polybar_draws_each_icon_hides_when_the_player_ends_and_restarts \
  waybar_draws_each_icon_hides_when_the_player_ends_and_restarts; do
  PLAYSTATE_SHOTS=$shots tests/e2e/namespaced.sh tests/e2e/bars_test.sh "$program" "$test"
done
# The icon and a little of the bar around it, at twice the size, pixel for
# pixel, so that it reads at a glance.
for shot in "$shots"/*.png; do
  convert "$shot" -crop 48x32+0+0 +repage -filter point -resize 200% "docs/${shot##*/}"
done
ls docs/*.png
