#!/usr/bin/env bash
# One bar, as its description in tests/bars/ tells it, running the files of
# its examples/ folder byte for byte, through one of the shared scenarios:
#   draws   the bar starts before the player, as at login; the state goes
#           1, 0, 1, the player ends and comes back, judged from screenshots;
#           then the bar is ended as a desktop ends it, and started once more
#   shows   the same, judged from i3blocks' own output
#   click   a click on the icon pauses, and a second click plays
#   click_events
#           i3bar's click events on headless i3blocks' input: from 1.5 a
#           click on the icon pauses and a second plays; before, the block
#           leaves them to i3blocks. Then i3blocks ends alone, and then
#           the player: nothing of the block may be left
#   hidden  changes made while the bar is hidden or covered reach the player
# With PLAYSTATE_SHOTS=DIR, the pause and play shots are kept in DIR, and the
# last shot a test took as last-BAR_SCENARIO.png.
# Usage: bars_test.sh PROGRAM DESCRIPTION SCENARIO TOGGLE
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=real_player_lib.sh
source "$(dirname "$0")/real_player_lib.sh"
# shellcheck source=bars_lib.sh
source "$(dirname "$0")/bars_lib.sh"
load_bar "$2"
scenario=$3
[[ " $tests " == *" $scenario "* ]] || fail "$bar_name_of_test has no scenario $scenario"
keep_last_shot() {
  [ -n "${PLAYSTATE_SHOTS:-}" ] && cp "$scratch/shots/now.png" "$PLAYSTATE_SHOTS/last-${bar_name_of_test}_$scenario.png" 2>/dev/null
  :
}
at_exit keep_last_shot

require_bar
# sway will not run as root: a compositor's bar and its program run as an
# account that is not.
if [ "$display" = sway ]; then
  non_root_account
  setup_follower "$1" "$non_root"
else
  setup_follower "$1"
fi
install_toggle "$4"
install_counting_wrapper
make_shot_dir
install_examples
prepare_display

case "$scenario" in
  draws)
    start_bar
    run_scenario screen_shows
    keep_shots "$bar_name_of_test"
    expect_clean_quit_and_one_follower_on_restart quit_bar start_bar
    ;;
  shows)
    start_bar
    run_scenario i3blocks_shows
    expect_clean_quit_and_one_follower_on_restart quit_bar start_bar
    ;;
  click)
    start_bar
    prepare_clicks
    click_scenario
    ;;
  click_events)
    i3blocks_click_scenario
    expect_nothing_left_once end_i3blocks_alone
    ;;
  hidden)
    # The player runs and the file says 0 before the bar starts, so the
    # follower's first command is a pause, with the play icon shown.
    start_player
    replace_state "$state" 0
    start_bar
    wait_until $((restart + 5)) calls_reached 1 || fail "the follower did not act on the file at start"
    if [ -z "$starts_hidden" ] || [ -n "$hide" ]; then
      [ -z "$starts_hidden" ] || bar_action "$show"
      wait_until 5 screen_has_icon || fail "the bar does not show the icon"
    fi
    hidden_scenario "$hide" "$show"
    expect_nothing_left_once quit_bar
    ;;
esac
echo "ok: ${bar_name_of_test}_$scenario"
