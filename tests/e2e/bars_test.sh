#!/usr/bin/env bash
# The README's bar configurations, taken verbatim from it, in the real bars:
# i3blocks read headless through the i3bar protocol it writes, and in i3bar
# and swaybar; polybar, xmobar, tint2, lemonbar and yambar in a private Xvfb;
# waybar in a private headless sway. All but headless i3blocks are judged by
# screenshots. Each bar starts before the player, as at login; then the state
# goes 1, 0, 1, the player ends, and it comes back while the file says 1;
# then the bar is ended as a desktop ends it, and started once more.
# With PLAYSTATE_SHOTS=DIR, the pause and play shots are kept in DIR, and the
# last shot a test took as last-TEST.png.
# Usage: bars_test.sh PROGRAM TEST TOGGLE
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=bars_lib.sh
source "$(dirname "$0")/bars_lib.sh"
test_name=$2
keep_last_shot() { [ -n "${PLAYSTATE_SHOTS:-}" ] && cp "$scratch/shots/now.png" "$PLAYSTATE_SHOTS/last-$test_name.png" 2>/dev/null; :; }
at_exit keep_last_shot

# --- i3blocks, headless: the blocks it hands i3bar, one JSON array a line.

i3blocks_shows() {
  local want text
  case "$1" in
    pause) want=$playing_line ;;
    play) want=$paused_line ;;
    blank) want=' ' ;;
  esac
  text=$(sed -n 's/.*"full_text":"\([^"]*\)","name":"playstate".*/\1/p' "$scratch/i3blocks.out" | tail -n 1)
  [ "$text" = "$want" ]
}

# i3bar starts its status command in a process group of its own and, when it
# quits, closes the command's output and ends that whole group; so does this.
start_i3blocks() {
  rm -f "$scratch/i3blocks.pipe"
  mkfifo "$scratch/i3blocks.pipe"
  cat <"$scratch/i3blocks.pipe" >>"$scratch/i3blocks.out" &
  i3blocks_reader=$!
  env -i PATH="$bar_path" HOME="$scratch/home" setsid i3blocks \
    >"$scratch/i3blocks.pipe" 2>>"$scratch/i3blocks.err" &
  bar=$!
}
quit_i3blocks() {
  kill "$i3blocks_reader"
  kill -TERM -- "-$bar"
}

# i3blocks reads its configuration from the home it is given.
install_i3blocks_config() {
  require i3blocks i3blocks
  mkdir -p "$scratch/home/.config/i3blocks"
  readme_block "# ~/.config/i3blocks/config" >"$scratch/home/.config/i3blocks/config"
}

test_i3blocks_shows_each_state_blanks_when_the_player_ends_and_restarts() {
  install_counting_wrapper
  install_i3blocks_config
  start_i3blocks
  run_scenario i3blocks_shows
  expect_clean_quit_and_one_follower_on_restart quit_i3blocks start_i3blocks
}

# --- i3blocks in i3bar: i3 in its own X server, with a configuration of the
# test's own around the README's bar block. i3bar draws the status blocks at
# the right end of the bar, at the foot of the screen.

start_i3() {
  env -i PATH="$bar_path" HOME="$scratch/home" DISPLAY="$display" i3 -c "$scratch/i3.conf" >>"$scratch/i3.log" 2>&1 &
  bar=$!
}

# bar_block [LINE]: the README's bar block, with LINE (such as "mode hide")
# added at its top, as a user adds it.
bar_block() {
  local block
  block=$(readme_block "# ~/.config/i3/config or ~/.config/sway/config: the bar block")
  if [ $# = 1 ]; then
    sed "/^bar {\$/a\\    $1" <<<"$block"
  else
    printf '%s\n' "$block"
  fi
}

# setup_i3bar [BAR-LINE] [I3-LINE]: i3's configuration, the bar block with
# BAR-LINE, and I3-LINE of its own; an X server for it.
setup_i3bar() {
  require i3 i3-wm
  require i3bar i3-wm
  install_counting_wrapper
  install_i3blocks_config
  make_shot_dir
  # Without this first line, i3 takes a file this short for its old format.
  { echo "# i3 config file (v4)" && printf '%s\n' "${2:-}" && bar_block ${1:+"$1"}; } >"$scratch/i3.conf"
  start_x_server
  region=120x24+360+96
  take_shot() { x_shot "$1"; }
}

test_i3blocks_in_i3bar_draws_each_icon_hides_when_the_player_ends_and_restarts() {
  setup_i3bar
  start_i3
  judge_screen_bar i3bar start_i3
}

# i3-msg finds i3 through the X server.
i3msg() { env -i DISPLAY="$display" i3-msg "$@" >/dev/null 2>&1; }

# The player runs and the file says 0 before i3 starts, so the follower's
# first command is a pause, with the play icon shown.
start_i3_with_player() {
  start_player
  replace_state "$state" 0
  start_i3
  wait_until 10 i3msg nop || fail "i3 does not answer"
  wait_until $((restart + 5)) calls_reached 1 || fail "the follower did not act on the file at start"
}

# Every window this i3 manages is fullscreen: i3bar is then fully covered.
cover_the_bar() {
  env -i DISPLAY="$display" display -borderwidth 0 -size 480x120 xc:black >>"$scratch/display.log" 2>&1 &
  cover=$!
}
uncover_the_bar() { kill "$cover"; }

test_i3blocks_in_i3bar_under_a_fullscreen_window_goes_on_playing_and_pausing() {
  require display imagemagick
  setup_i3bar "" "for_window [class=\".*\"] fullscreen enable"
  start_i3_with_player
  wait_until 5 screen_has_icon || fail "the bar does not show the icon"
  hidden_scenario cover_the_bar uncover_the_bar
  expect_nothing_left_once quit_bar
}

show_i3bar() { i3msg bar hidden_state show || fail "i3-msg bar hidden_state show"; }

# A bar in hide mode starts hidden: the follower must run from the start.
test_i3blocks_in_i3bar_in_hide_mode_plays_and_pauses_from_the_start() {
  setup_i3bar "mode hide"
  start_i3_with_player
  hidden_scenario : show_i3bar
  expect_nothing_left_once quit_bar
}

# --- i3blocks in swaybar: headless sway, with the same bar block.

start_sway_with_bar() {
  start_sway "$scratch/sway.conf"
  bar=$sway
}

# setup_swaybar [BAR-LINE]: sway's configuration, with a binding mode that
# shows a hidden bar as holding the modifier does, and the bar block with
# BAR-LINE.
setup_swaybar() {
  require swaybar sway
  install_counting_wrapper
  install_i3blocks_config
  make_shot_dir
  {
    printf 'xwayland disable\noutput HEADLESS-1 resolution 480x120\n'
    printf 'mode shown {\n    bindsym Escape mode default\n}\n'
    bar_block ${1:+"$1"}
  } >"$scratch/sway.conf"
  region=120x24+360+96
  take_shot() { wayland_shot "$1"; }
}

test_i3blocks_in_swaybar_draws_each_icon_hides_when_the_player_ends_and_restarts() {
  setup_swaybar
  start_sway_with_bar
  judge_screen_bar swaybar start_sway_with_bar
}

swaymsg_mode() {
  as_compositor SWAYSOCK="$sway_socket" swaymsg mode "$1" >/dev/null || fail "swaymsg mode $1"
}
show_swaybar() { swaymsg_mode shown; }
hide_swaybar() { swaymsg_mode default; }

test_i3blocks_in_swaybar_in_hide_mode_goes_on_playing_and_pausing_once_hidden_again() {
  require swaymsg sway
  setup_swaybar "mode hide"
  start_player
  replace_state "$state" 0
  start_sway_with_bar
  wait_until 10 runtime_socket 'sway-ipc.*.sock' || fail "sway has no IPC socket"
  sway_socket=$(runtime_socket 'sway-ipc.*.sock')
  wait_until $((restart + 5)) calls_reached 1 || fail "the follower did not act on the file at start"
  show_swaybar
  wait_until 5 screen_has_icon || fail "the bar shown does not show the icon"
  hidden_scenario hide_swaybar show_swaybar
  expect_nothing_left_once quit_bar
}

# --- polybar.

start_polybar() {
  env -i PATH="$bar_path" HOME="$scratch/home" DISPLAY="$display" polybar -c "$scratch/polybar.ini" playstate \
    >>"$scratch/polybar.log" 2>&1 &
  bar=$!
}

setup_polybar() {
  require polybar polybar
  install_counting_wrapper
  make_shot_dir
  readme_block "; ~/.config/polybar/config.ini" >"$scratch/polybar.ini"
  start_x_server
  start_polybar
  take_shot() { x_shot "$1"; }
}

test_polybar_draws_each_icon_hides_when_the_player_ends_and_restarts() {
  setup_polybar
  judge_screen_bar polybar start_polybar
}

test_polybar_click_on_the_icon_pauses_and_a_second_click_plays() {
  require xdotool xdotool
  setup_polybar
  click_at() { x_click "$@"; }
  click_scenario
}

# --- yambar, xmobar, tint2 and lemonbar, each in its own X server, with the
# file the README names in the scratch home.

# install_readme_file PATH: the README's block that names ~/PATH, put there.
install_readme_file() {
  mkdir -p "$(dirname "$scratch/home/$1")"
  readme_block "${2:-#} ~/$1" >"$scratch/home/$1"
}

# A prefix that gives a command only what an X session would give it, a
# UTF-8 locale included (xmobar decodes its command's output by it). A prefix
# and not a function, so that $! is the bar itself.
start_x_session() {
  start_x_server
  in_session=(env -i PATH="$bar_path" HOME="$scratch/home" DISPLAY="$display" LANG=C.UTF-8)
}

start_yambar() {
  "${in_session[@]}" yambar >>"$scratch/yambar.log" 2>&1 &
  bar=$!
}

setup_yambar() {
  require yambar yambar
  install_counting_wrapper
  make_shot_dir
  install_readme_file .config/yambar/config.yml
  start_x_session
  start_yambar
  take_shot() { x_shot "$1"; }
}

test_yambar_draws_each_icon_hides_when_the_player_ends_and_restarts() {
  setup_yambar
  judge_screen_bar yambar start_yambar
}

test_yambar_click_on_the_icon_pauses_and_a_second_click_plays() {
  require xdotool xdotool
  setup_yambar
  click_at() { x_click "$@"; }
  click_scenario
}

start_xmobar() {
  "${in_session[@]}" xmobar "$scratch/home/.config/xmobar/xmobarrc" >>"$scratch/xmobar.log" 2>&1 &
  bar=$!
}

setup_xmobar() {
  require xmobar xmobar
  install_counting_wrapper
  make_shot_dir
  install_readme_file .config/xmobar/xmobarrc --
  start_x_session
  start_xmobar
  take_shot() { x_shot "$1"; }
}

test_xmobar_draws_each_icon_hides_when_the_player_ends_and_restarts() {
  setup_xmobar
  judge_screen_bar xmobar start_xmobar
}

test_xmobar_click_on_the_icon_pauses_and_a_second_click_plays() {
  require xdotool xdotool
  setup_xmobar
  click_at() { x_click "$@"; }
  click_scenario
}

start_tint2() {
  "${in_session[@]}" tint2 -c "$scratch/home/.config/tint2/tint2rc" >>"$scratch/tint2.log" 2>&1 &
  bar=$!
}

# tint2 waits for a window manager before it draws or runs anything, so the
# session has one: i3, with no bar of its own.
setup_tint2() {
  require tint2 tint2
  require i3 i3-wm
  install_counting_wrapper
  make_shot_dir
  install_readme_file .config/tint2/tint2rc
  start_x_session
  echo "# i3 config file (v4)" >"$scratch/wm.conf"
  "${in_session[@]}" i3 -c "$scratch/wm.conf" >>"$scratch/i3.log" 2>&1 &
  start_tint2
  take_shot() { x_shot "$1"; }
}

test_tint2_draws_each_icon_hides_when_the_player_ends_and_restarts() {
  setup_tint2
  judge_screen_bar tint2 start_tint2
}

test_tint2_click_on_the_icon_pauses_and_a_second_click_plays() {
  require xdotool xdotool
  setup_tint2
  click_at() { x_click "$@"; }
  click_scenario
}

lemonbar_pid() {
  local dir
  for dir in /proc/[0-9]*; do
    [ "$(cat "$dir/comm" 2>/dev/null)" = lemonbar ] && echo "${dir#/proc/}" && return 0
  done
  return 1
}

# The script as the README gives it, run as its text so that the module's
# shells show it in their command lines.
start_lemonbar() {
  "${in_session[@]}" sh -c "$(cat "$scratch/home/.config/lemonbar/playstate")" >>"$scratch/lemonbar.log" 2>&1 &
  wait_until 10 lemonbar_pid || fail "lemonbar did not start: $(tail -n 5 "$scratch/lemonbar.log")"
  bar=$(lemonbar_pid)
}

test_lemonbar_draws_each_icon_hides_when_the_player_ends_and_restarts() {
  require lemonbar lemonbar
  require mkfontscale xfonts-utils
  require xset x11-xserver-utils
  install_counting_wrapper
  make_shot_dir
  install_readme_file .config/lemonbar/playstate
  start_x_session
  start_lemonbar
  take_shot() { x_shot "$1"; }
  judge_screen_bar lemonbar start_lemonbar
}

# --- waybar in its own headless sway.

start_waybar() {
  "${compositor_env[@]}" WAYLAND_DISPLAY="$wayland" waybar -c "$scratch/waybar/config" -s "$scratch/waybar/style.css" \
    >>"$scratch/waybar.log" 2>&1 &
  bar=$!
}

setup_waybar() {
  require waybar waybar
  install_counting_wrapper
  make_shot_dir
  mkdir "$scratch/waybar"
  readme_block "// ~/.config/waybar/config" >"$scratch/waybar/config"
  readme_block "/* ~/.config/waybar/style.css */" >"$scratch/waybar/style.css"
  printf 'xwayland disable\noutput HEADLESS-1 resolution 480x120\n' >"$scratch/waybar/sway.conf"
  ! real_root || chown -R "$non_root:" "$scratch/waybar"
  start_sway "$scratch/waybar/sway.conf"
  start_waybar
  take_shot() { wayland_shot "$1"; }
}

test_waybar_draws_each_icon_hides_when_the_player_ends_and_restarts() {
  setup_waybar
  judge_screen_bar waybar start_waybar
}

# sway's own cursor commands click, once a virtual pointer has given the
# headless seat a pointer for waybar to bind.
test_waybar_click_on_the_icon_pauses_and_a_second_click_plays() {
  require swaymsg sway
  require python3 python3
  setup_waybar
  # A copy the compositor's account can read: the checkout may be private.
  cp "$(dirname "$0")/../support/virtual_pointer.py" "$scratch/virtual_pointer.py"
  as_compositor WAYLAND_DISPLAY="$wayland" python3 "$scratch/virtual_pointer.py" >"$scratch/pointer.log" 2>&1 &
  wait_until 10 grep -qx ready "$scratch/pointer.log" || fail "no virtual pointer: $(cat "$scratch/pointer.log")"
  wait_until 10 runtime_socket 'sway-ipc.*.sock' || fail "sway has no IPC socket"
  sway_socket=$(runtime_socket 'sway-ipc.*.sock')
  click_at() {
    local command
    for command in "cursor set $1 $2" "cursor press button1" "cursor release button1"; do
      as_compositor SWAYSOCK="$sway_socket" swaymsg "seat - $command" >/dev/null || fail "swaymsg seat - $command"
    done
  }
  click_scenario
}

declare -F "test_$test_name" >/dev/null || fail "no such test: $test_name"
# A compositor's test runs its program as the compositor's account.
if [[ $test_name == waybar_* || $test_name == *swaybar* ]]; then
  non_root_account
  setup_follower "$1" "$non_root"
else
  setup_follower "$1"
fi
install_toggle "$3"
"test_$test_name"
echo "ok: $test_name"
