# shellcheck shell=bash
# shellcheck disable=SC2154  # $scratch, $program, $state and $test_user: lib.sh
# What every bar test shares, sourced by bars_test.sh after lib.sh: a bar's
# description and what it asks for, counting the program's starts, the
# scenarios, the quit check, clicks, screenshots and the displays the bars
# draw on.
#
#   load_bar DESCRIPTION        reads tests/bars/NAME.bar (the fields below);
#                               sets $bar_name_of_test to NAME
#   require_bar                 skips (fails under CI) without a tool it needs
#   install_examples            its examples/ files into the scratch home, and
#                               its window manager's configuration
#   prepare_display             its session bus, its X server or compositor,
#                               and whatever runs there before the bar
#   start_bar, quit_bar         starts the bar (sets $bar); ends it as a
#                               desktop does
#   bar_action NAME             hides or shows it: cover, uncover, i3_show,
#                               sway_shown, sway_default; nothing for ""
#   take_shot FILE, click_at X Y, prepare_clicks
#                               by the description's display and click
#   install_counting_wrapper    puts a counting playstate-follow first on
#                               $bar_path, the PATH every bar gets
#   run_scenario SHOWS          the scenario; SHOWS KIND tells whether the bar
#                               shows KIND (pause, play or blank) now
#   i3blocks_texts NAME         the text of headless i3blocks' block NAME, in
#                               each line it has written
#   expect_clean_quit_and_one_follower_on_restart QUIT START
#   expect_nothing_left_once QUIT
#   click_scenario              clicks through click_at X Y
#   i3blocks_click_scenario     clicks as i3bar's events on i3blocks' input
#   i3bar_click NAME BUTTON     one such event
#   end_i3blocks_alone          i3blocks killed alone, then the player ended
#   hidden_scenario HIDE SHOW   changes made while bar_action HIDE has hidden
#                               the bar reach playerctl; SHOW shows it again
#   screen_shows KIND           judges a shot of $region
#   keep_shots NAME             with PLAYSTATE_SHOTS=DIR, keeps the shots there
#   start_x_server              a private Xvfb; sets $display_name
#   start_sway CONFIG           a private headless sway as non_root_account's
#                               account; sets $wayland, $sway and the prefix
#                               $compositor_env; as_compositor COMMAND...
#
# A description sets, as shell variables:
#   examples     FILE:PATH pairs: examples/FILE goes to ~/PATH, byte for byte
#   needs        TOOL:PACKAGE pairs it cannot run without
#   display      x (its own Xvfb), sway (its own headless sway, run as an
#                account that is not root) or none (i3blocks read headless)
#   bus          session: a session bus of its own, as a desktop gives every
#                program in it, for a bar that asks for one
#   wm           i3, a window manager to run in the X server
#   wm_lines     lines of the window manager's configuration
#   wm_bar       the examples/ file that is the window manager's bar block;
#                the bar is then the window manager's own, ended with it
#   bar_lines    lines a user adds at the top of that bar block (mode hide)
#   start        the bar's command, run by sh with ~ as the home; empty for
#                the window manager's own bar
#   bar_name     the bar's process name, when START does not exec it
#   end          term (SIGTERM to the bar, the default) or group (its output
#                closed and its process group sent SIGTERM, and its input of
#                click events closed, as i3bar ends i3blocks)
#   region       where the icon is drawn (default 160x32+0+0)
#   click        x (xdotool, through XTEST) or sway (sway's seat commands)
#   starts_hidden, hide, show
#                for the hidden scenario: whether the bar starts hidden, and
#                the bar_action that hides it and the one that shows it
#   tests        the scenarios it runs: draws, shows, click, click_events,
#                hidden

examples_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../examples" && pwd -P)"
# The restart interval the example configurations set.
readonly restart=5

# shellcheck disable=SC2034  # the fields are for bars_test.sh
load_bar() {
  [ -f "$1" ] || fail "no bar description $1"
  examples='' needs='' display=x bus='' wm='' wm_lines='' wm_bar='' bar_lines='' start='' bar_name='' end=term
  region=160x32+0+0 click='' starts_hidden='' hide='' show='' tests=''
  # shellcheck source=/dev/null
  source "$1"
  bar_name_of_test=$(basename "$1" .bar)
}

require_bar() {
  local need tools=()
  for need in $needs; do
    tools+=("${need%%:*}" "${need#*:}")
  done
  case "$display" in
    x) tools+=(Xvfb xvfb import imagemagick) ;;
    sway) tools+=(sway sway grim grim compare imagemagick) ;;
  esac
  # A bar that draws shows its icons in the icon font, its text in DejaVu:
  # without them it draws no icon, a fault the test would blame on the bar.
  [ "$display" = none ] || tools+=(/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf fonts-font-awesome
    /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf fonts-dejavu-core)
  [ "$bus" != session ] || tools+=(dbus-daemon dbus-daemon)
  [ "$wm" != i3 ] || tools+=(i3 i3-wm)
  [ -z "$wm_bar" ] || [ "$display" != x ] || tools+=(i3bar i3-wm)
  [ "$click" != x ] || tools+=(xdotool xdotool)
  [ "$click" != sway ] || tools+=(swaymsg sway python3 python3)
  # i3blocks' output is read as JSON.
  [ "$display" != none ] || tools+=(python3 python3)
  require "${tools[@]}"
}

# The bar block with the description's lines added at its top.
bar_block() {
  if [ -n "$bar_lines" ]; then
    sed "/^bar {\$/r /dev/stdin" "$examples_dir/$wm_bar" <<<"$(sed 's/^/    /' <<<"$bar_lines")"
  else
    cat "$examples_dir/$wm_bar"
  fi
}

install_examples() {
  local pair
  for pair in $examples; do
    mkdir -p "$(dirname "$scratch/home/${pair#*:}")"
    cp "$examples_dir/${pair%%:*}" "$scratch/home/${pair#*:}" || fail "no example ${pair%%:*}"
  done
  if [ "$wm" = i3 ]; then
    mkdir -p "$scratch/home/.config/i3"
    # Without this first line, i3 takes a file this short for its old format.
    { echo "# i3 config file (v4)" && printf '%s\n' "$wm_lines" && { [ -z "$wm_bar" ] || bar_block; }; } \
      >"$scratch/home/.config/i3/config"
  elif [ "$display" = sway ]; then
    mkdir -p "$scratch/home/.config/sway"
    { printf 'xwayland disable\noutput HEADLESS-1 resolution 480x120\n%s\n' "$wm_lines" &&
      { [ -z "$wm_bar" ] || bar_block; }; } >"$scratch/home/.config/sway/config"
  fi
}

# A prefix that gives a command only what a session would give it, a UTF-8
# locale included (xmobar decodes its command's output by it). A prefix and
# not a function, so that $! is the command itself.
session_env() {
  case "$display" in
    x) session=(env -i PATH="$bar_path" HOME="$scratch/home" DISPLAY="$display_name" LANG=C.UTF-8 "${bus_env[@]}") ;;
    sway) session=("${compositor_env[@]}" WAYLAND_DISPLAY="$wayland") ;;
  esac
}

# The window manager; the bar is its own when the description has no start.
start_wm() {
  if [ "$display" = sway ]; then
    start_sway "$scratch/home/.config/sway/config"
    wm_pid=$sway
    session_env
  else
    # A runtime directory of its own: without one i3 puts its socket in a
    # directory of /tmp that it leaves behind.
    [ -d "$scratch/i3-runtime" ] || mkdir -m 700 "$scratch/i3-runtime"
    "${session[@]}" XDG_RUNTIME_DIR="$scratch/i3-runtime" i3 -c "$scratch/home/.config/i3/config" >>"$scratch/i3.log" 2>&1 &
    wm_pid=$!
  fi
}

# The session bus's address, for the session's programs; none without one.
bus_env=()

# start_session_bus PREFIX...: where the description asks for one, a session
# bus of the session's account, run through PREFIX, for the whole session:
# the window manager, the bar and what it starts.
start_session_bus() {
  [ "$bus" = session ] || return 0
  at_exit stop_bus
  start_bus "$@"
  bus_env=(DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS")
}

prepare_display() {
  case "$display" in
    x)
      start_session_bus env -i HOME="$scratch/home" &&
        start_x_server && session_env && { [ -z "$wm" ] || [ -z "$start" ] || start_wm; }
      ;;
    sway)
      start_session_bus "${as_non_root[@]}" env -i HOME="$non_root_home" &&
        { [ -z "$start" ] || start_wm; }
      ;;
  esac
}

process_named() {
  local dir
  for dir in /proc/[0-9]*; do
    [ "$(cat "$dir/comm" 2>/dev/null)" = "$1" ] && echo "${dir#/proc/}" && return 0
  done
  return 1
}

start_bar() {
  if [ "$display" = none ]; then
    start_headless_i3blocks
  elif [ -z "$start" ]; then
    start_wm
    bar=$wm_pid
  else
    "${session[@]}" sh -c "exec $start" >>"$scratch/bar.log" 2>&1 &
    bar=$!
    if [ -n "$bar_name" ]; then
      wait_until 10 process_named "$bar_name" >/dev/null || fail "$bar_name did not start: $(tail -n 5 "$scratch/bar.log")"
      bar=$(process_named "$bar_name")
    fi
  fi
}

quit_bar() {
  if [ "$end" = group ]; then
    kill "$i3blocks_reader"
    kill -TERM -- "-$bar"
    close_clicks
  else
    kill -TERM "$bar"
  fi
}

# i3bar starts its status command in a process group of its own, with a pipe
# on its standard input for click events, and, when it quits, closes the
# command's output and ends that whole group; so does this.
start_headless_i3blocks() {
  rm -f "$scratch/i3blocks.pipe"
  mkfifo "$scratch/i3blocks.pipe"
  cat <"$scratch/i3blocks.pipe" >>"$scratch/i3blocks.out" &
  i3blocks_reader=$!
  open_clicks
  env -i PATH="$bar_path" HOME="$scratch/home" setsid i3blocks {clicks}>&- \
    <"$scratch/clicks" >"$scratch/i3blocks.pipe" 2>>"$scratch/i3blocks.log" &
  bar=$!
}

# open_clicks: i3bar's end of i3blocks' standard input, a FIFO held open
# here, with the bracket that opens i3bar's array of click events. Events
# written before i3blocks starts wait there for it.
open_clicks() {
  [ -z "${clicks:-}" ] || return 0
  rm -f "$scratch/clicks"
  mkfifo "$scratch/clicks"
  exec {clicks}<>"$scratch/clicks"
  printf '[\n' >&"$clicks"
  click_separator=''
}
close_clicks() {
  exec {clicks}>&-
  clicks=''
}

# i3bar_click NAME BUTTON: the event i3bar writes for a click with BUTTON
# (1 is the left one) on the block NAME, where this test's i3bar draws it.
# One write, as i3bar's: i3blocks takes whatever a read gives for a line.
i3bar_click() {
  local event
  open_clicks
  event=$(printf '{"name":"%s","button":%d,"modifiers":[],"x":440,"y":108,"relative_x":6,"relative_y":10,%s}' \
    "$1" "$2" '"output_x":440,"output_y":108,"width":13,"height":17')
  printf '%s\n' "$click_separator$event" >&"$clicks"
  click_separator=,
}

# i3blocks_texts NAME: the full_text of the block NAME in each status line
# i3blocks has written, one a line (an empty one where the line lacks the
# block). The lines are JSON arrays after a header and the array's opening
# bracket, their keys in whatever order the version writes them.
i3blocks_texts() {
  python3 -c '
import json, sys
for line in sys.stdin:
    line = line.strip()
    line = line[1:] if line.startswith(",") or line.startswith("[[") else line
    try:
        blocks = json.loads(line)
    except ValueError:
        continue  # the line being written
    if isinstance(blocks, list):
        print(next((b.get("full_text", "") for b in blocks if b.get("name") == sys.argv[1]), ""))
' "$1" <"$scratch/i3blocks.out"
}

# i3blocks_text_is NAME TEXT: the block NAME shows TEXT now.
i3blocks_text_is() { [ "$(i3blocks_texts "$1" | tail -n 1)" = "$2" ]; }

# i3blocks_shows KIND: the block shows the icon, or blank.
i3blocks_shows() {
  local want
  case "$1" in
    pause) want=$playing_line ;;
    play) want=$paused_line ;;
    blank) want=' ' ;;
  esac
  i3blocks_text_is playstate "$want"
}

# From 1.5, i3blocks writes each click on a persistent block to that block's
# own standard input; before, it leaves the block its own standard input,
# i3bar's events.
i3blocks_passes_clicks() {
  local version
  version=$(i3blocks -V 2>&1 | sed -n '1s/^i3blocks \([0-9][0-9.]*\).*/\1/p')
  [ -n "$version" ] || fail "no version in i3blocks -V: $(i3blocks -V 2>&1)"
  [ "$(printf '%s\n' 1.5 "$version" | sort -V | head -n 1)" = 1.5 ]
}

# --- Hiding and showing a bar.

bar_action() { [ -z "$1" ] || "action_$1"; }

# Every window the description's i3 manages is fullscreen: a plain window
# then covers i3bar whole.
action_cover() {
  env -i DISPLAY="$display_name" display -borderwidth 0 -size 480x120 xc:black >>"$scratch/display.log" 2>&1 &
  cover=$!
}
action_uncover() { kill "$cover"; }
# i3-msg finds i3 through the X server.
i3msg() { env -i DISPLAY="$display_name" i3-msg "$@" >/dev/null 2>&1; }
action_i3_show() {
  wait_until 10 i3msg nop || fail "i3 does not answer"
  i3msg bar hidden_state show || fail "i3-msg bar hidden_state show"
}
swaymsg_to() {
  wait_until 10 runtime_socket 'sway-ipc.*.sock' || fail "sway has no IPC socket"
  as_compositor SWAYSOCK="$(runtime_socket 'sway-ipc.*.sock')" swaymsg "$@" >/dev/null || fail "swaymsg $*"
}
action_sway_shown() { swaymsg_to mode shown; }
action_sway_default() { swaymsg_to mode default; }

# --- Screenshots and clicks, by the description's display and click.

take_shot() {
  case "$display" in
    x) x_shot "$1" ;;
    sway) wayland_shot "$1" ;;
  esac
}

click_at() {
  case "$click" in
    x) x_click "$@" ;;
    sway)
      local command
      for command in "cursor set $1 $2" "cursor press button1" "cursor release button1"; do
        swaymsg_to "seat - $command"
      done
      ;;
  esac
}

# sway's own cursor commands click, once a virtual pointer has given the
# headless seat a pointer for waybar to bind.
prepare_clicks() {
  [ "$click" = sway ] || return 0
  # A copy the compositor's account can read: the checkout may be private.
  cp "$(dirname "${BASH_SOURCE[0]}")/../support/virtual_pointer.py" "$scratch/virtual_pointer.py"
  as_compositor WAYLAND_DISPLAY="$wayland" python3 "$scratch/virtual_pointer.py" >"$scratch/pointer.log" 2>&1 &
  wait_until 10 grep -qx ready "$scratch/pointer.log" || fail "no virtual pointer: $(cat "$scratch/pointer.log")"
}

# The bars find this first on PATH: it logs the time of every start of the
# program, in milliseconds.
install_counting_wrapper() {
  mkdir -p "$scratch/wrap"
  : >"$scratch/starts"
  chmod 666 "$scratch/starts"
  printf '#!/bin/sh\ndate +%%s%%3N >>%q\nexec %q "$@"\n' "$scratch/starts" "$program" >"$scratch/wrap/playstate-follow"
  chmod 755 "$scratch/wrap/playstate-follow"
  bar_path="$scratch/wrap:$scratch/bin:/usr/bin:/bin"
}

starts() { wc -l <"$scratch/starts"; }
starts_reached() { [ "$(starts)" -ge "$1" ]; }
calls_reached() { [ "$(wc -l <"$scratch/calls")" -ge "$1" ]; }

# While no player runs, the program exits at once: the bar may start it at
# most once per restart interval. The first start and the third, as the
# wrapper timed them, must be two intervals apart (less a second for
# scheduling); a bar that restarts at once takes moments. Timed by the
# starts themselves, so a test slowed by a busy machine cannot misjudge it.
expect_restarts_spaced() {
  wait_until $((3 * restart + 5)) starts_reached 3 || fail "the bar did not start the program three times"
  local first third
  { read -r first && read -r _ && read -r third; } <"$scratch/starts"
  [ $((third - first)) -ge $(((2 * restart - 1) * 1000)) ] ||
    fail "three starts in $((third - first)) ms with no player: the bar restarts the program without waiting"
}

# set_state VALUE CALLS: writes VALUE and waits for the program to act on it,
# its CALLS-th playerctl command. The glyph line is flushed before the
# command runs, so the bar has it from then on.
set_state() {
  replace_state "$state" "$1"
  wait_until $((restart + 5)) calls_reached "$2" || fail "value $1 was not acted on"
}

# run_scenario SHOWS: the scenario, with SHOWS KIND telling whether the bar
# shows KIND (pause, play or blank) now.
run_scenario() {
  local shows=$1
  expect_restarts_spaced
  start_player
  set_state 1 1
  wait_until 5 "$shows" pause || fail "the bar does not show the pause icon"
  set_state 0 2
  wait_until 5 "$shows" play || fail "the bar does not show the play icon"
  set_state 1 3
  wait_until 5 "$shows" pause || fail "the bar does not show the pause icon again"
  stop_player
  wait_until 5 "$shows" blank || fail "the bar still shows an icon after the player ended"
  start_player
  wait_until $((restart + 5)) "$shows" pause || fail "the icon did not come back with the player"
  # The icon line is flushed before its command runs.
  wait_until 5 calls_reached 4 || fail "the player's return was not acted on"
  expect_calls play pause play play
}

# The module's processes: the program, and any shell that runs it (a restart
# loop, or the bar's own sh -c).
module_processes() {
  local dir cmdline
  for dir in /proc/[0-9]*; do
    cmdline=$({ tr '\0' ' ' <"$dir/cmdline"; } 2>/dev/null) || continue
    if [[ $cmdline == "$program "* || $cmdline == *"sh -c "*playstate-follow* ]]; then
      echo "${dir#/proc/} $cmdline"
    fi
  done
}
no_module_left() { [ -z "$(module_processes)" ]; }
programs_running() { module_processes | grep -c " $program " || true; }

# expect_clean_quit_and_one_follower_on_restart QUIT START: with the player
# up and the file unchanged, QUIT ends the bar as a desktop does; within a
# couple of seconds nothing of the module may be left. START starts the bar
# again, which must give exactly one follower.
expect_clean_quit_and_one_follower_on_restart() {
  local calls
  expect_nothing_left_once "$1"
  calls=$(wc -l <"$scratch/calls")
  "$2"
  wait_until $((restart + 5)) calls_reached $((calls + 1)) || fail "the bar did not start the program again"
  [ "$(programs_running)" = 1 ] || fail "followers after a restart: $(module_processes)"
}

# expect_nothing_left_once QUIT: QUIT ends the bar as a desktop does; within
# a couple of seconds nothing of the module may be left.
expect_nothing_left_once() {
  "$1"
  wait_until 3 no_module_left || fail "left after the bar quit: $(module_processes)"
}

# click_scenario: with the player up and the file at 1, a click on the pause
# icon must bring a pause and the play icon, and a second click a play and
# the pause icon. Each click aims at the icon where the last shot shows it,
# through click_at X Y.
click_scenario() {
  start_player
  set_state 1 1
  wait_until 5 screen_shows pause || fail "the bar does not show the pause icon"
  click_icon
  wait_until 5 calls_reached 2 || fail "a click on the pause icon ran nothing"
  wait_until 5 screen_shows play || fail "the bar does not show the play icon after a click"
  click_icon
  wait_until 5 calls_reached 3 || fail "a second click ran nothing"
  wait_until 5 screen_shows pause || fail "the bar does not show the pause icon after a second click"
  expect_calls play pause play
  [ "$(cat "$state")" = 1 ] || fail "the state file holds $(cat "$state")"
}

# i3blocks_click_scenario: with the player up and the file at 1, clicks
# reach i3blocks as i3bar's events on its standard input, after another
# block (as a user's file has others) that shows the button of each click on
# it. Its first click waits there when i3blocks starts, where a block that
# reads that input would take it; it and a later one must reach the block in
# any version. From 1.5 a right click on the icon does nothing, a left click
# brings a pause and the play icon, and a second a play and the pause icon.
# Before 1.5 the block must leave i3bar's events to i3blocks: a click on the
# icon changes nothing.
i3blocks_click_scenario() {
  # shellcheck disable=SC2016  # for i3blocks' shell
  printf '\n[clicked]\ncommand=echo "button $BLOCK_BUTTON"\ninterval=once\n' >>"$scratch/home/.config/i3blocks/config"
  start_player
  replace_state "$state" 1
  i3bar_click clicked 1
  start_bar
  wait_until $((restart + 5)) calls_reached 1 || fail "the follower did not act on the file at start"
  wait_until 5 i3blocks_shows pause || fail "the bar does not show the pause icon"
  if i3blocks_passes_clicks; then
    i3bar_click playstate 3
    i3bar_click playstate 1
    wait_until 5 calls_reached 2 || fail "a click on the pause icon ran nothing"
    wait_until 5 i3blocks_shows play || fail "the bar does not show the play icon after a click"
    i3bar_click playstate 1
    wait_until 5 calls_reached 3 || fail "a second click ran nothing"
    wait_until 5 i3blocks_shows pause || fail "the bar does not show the pause icon after a second click"
  else
    i3bar_click playstate 1
  fi
  wait_until 5 i3blocks_text_is clicked 'button 1' ||
    fail "a click waiting when i3blocks started never reached its block: the playstate block read it"
  # i3blocks takes no click on a block while its command runs: the next one
  # comes once the first has shown.
  i3bar_click clicked 2
  # i3blocks reads its events in order: those on the icon came first.
  wait_until 5 i3blocks_text_is clicked 'button 2' || fail "a later click on another block did not reach it"
  if i3blocks_passes_clicks; then
    expect_calls play pause play
  else
    i3blocks_shows pause || fail "the bar does not show the pause icon after a click"
    expect_calls play
  fi
  [ "$(cat "$state")" = 1 ] || fail "the state file holds $(cat "$state")"
}

# i3blocks ended alone, as when it crashes, then the player: the block's loop
# ends at its next line, and anything reading i3blocks' pipe to the block
# sees its end.
end_i3blocks_alone() {
  kill -KILL "$bar"
  stop_player
}

# hidden_scenario HIDE SHOW: with the player up and the follower acting on
# the file (its first command run), HIDE hides or covers the bar, and the
# shot must lose the icon. While the bar stays hidden the file goes 1, 0, 1,
# and each change must reach playerctl within a pass or two and a margin.
# Then SHOW shows the bar, which must show the pause icon, different from any
# icon it showed before it was hidden.
hidden_scenario() {
  local value calls
  calls=$(wc -l <"$scratch/calls")
  [ "$calls" -ge 1 ] || fail "the follower has not acted on the file"
  ! has_ink "$scratch/shots/now.png" || cp "$scratch/shots/now.png" "$scratch/shots/play.png"
  bar_action "$1"
  wait_until 5 screen_shows blank || fail "the bar still shows its icon once hidden"
  for value in 1 0 1; do
    calls=$((calls + 1))
    replace_state "$state" "$value"
    wait_until 1.5 calls_reached "$calls" || fail "value $value did not reach playerctl while the bar was hidden"
  done
  bar_action "$2"
  wait_until 5 screen_shows pause || fail "the bar shown again does not show the pause icon"
}

screen_has_icon() { take_shot "$scratch/shots/now.png" && has_ink "$scratch/shots/now.png"; }

# The centre of the ink in the latest shot, in the screen's pixels.
click_icon() {
  local box width height x y left=${region#*+}
  box=$(convert "$scratch/shots/now.png" -colorspace gray -threshold 50% -format '%@' info:) || fail "no shot"
  IFS='x+' read -r width height x y <<<"$box"
  click_at $((${left%+*} + x + width / 2)) $((${left#*+} + y + height / 2))
}

# --- Screenshots of the module's corner. The bar draws light text on dark.

ink_pixels() { convert "$1" -colorspace gray -threshold 50% -format '%[fx:round(mean*w*h)]' info:; }
has_ink() { [ "$(ink_pixels "$1")" -gt 0 ]; }

# The two shots show different glyphs: a third or more of their ink differs.
# A bar without the icon font draws nothing for these code points (polybar)
# or a box holding their hex digits (waybar, through pango's fallback), and
# the two boxes differ in one digit, about a tenth of their ink.
glyphs_differ() {
  local a b differing
  a=$(ink_pixels "$1")
  b=$(ink_pixels "$2")
  differing=$(compare -metric AE -fuzz 25% "$1" "$2" null: 2>&1)
  [ $((3 * differing)) -ge $((a > b ? a : b)) ]
}

# screen_shows KIND: takes a shot with take_shot and judges it. The first
# pause and play shots are kept, and each icon must differ from the other.
screen_shows() {
  local shot="$scratch/shots/now.png"
  take_shot "$shot" || return 1
  case "$1" in
    blank) ! has_ink "$shot" ;;
    pause)
      has_ink "$shot" || return 1
      if [ -f "$scratch/shots/play.png" ]; then
        glyphs_differ "$shot" "$scratch/shots/play.png"
      else
        cp "$shot" "$scratch/shots/pause.png"
      fi
      ;;
    play)
      has_ink "$shot" && glyphs_differ "$shot" "$scratch/shots/pause.png" && cp "$shot" "$scratch/shots/play.png"
      ;;
  esac
}

keep_shots() {
  [ -n "${PLAYSTATE_SHOTS:-}" ] || return 0
  cp "$scratch/shots/pause.png" "$PLAYSTATE_SHOTS/$1-pause.png"
  cp "$scratch/shots/play.png" "$PLAYSTATE_SHOTS/$1-play.png"
}

make_shot_dir() {
  mkdir -p "$scratch/shots"
  chmod 777 "$scratch/shots"
}

# --- Displays.

# An X server on a display number no one else uses. It keeps its settings
# when its last client goes, as a session's server does (whose window manager
# never goes): the lemonbar script sets the font path before it starts a bar.
start_x_server() {
  require Xvfb xvfb import imagemagick
  # The display's socket directory and lock file go in the test's own /tmp
  # (namespaced.sh): Xvfb, killed with the test, would leave them behind.
  [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix || fail "cannot make /tmp/.X11-unix"
  Xvfb -displayfd 3 -screen 0 480x120x24 -nolisten tcp -noreset 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  wait_until 10 test -s "$scratch/display" || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
  display_name=:$(cat "$scratch/display")
}

x_shot() { env -i DISPLAY="$display_name" import -window root -crop "$region" +repage "$1" 2>/dev/null; }

# x_click X Y: xdotool moves X's own pointer and clicks through XTEST, as a
# mouse would.
x_click() { env -i DISPLAY="$display_name" xdotool mousemove --sync "$1" "$2" click 1; }

# as_compositor COMMAND...: COMMAND as sway's account, in sway's session.
as_compositor() { "${compositor_env[@]}" "$@"; }

# runtime_socket PATTERN: the first socket in the compositor's runtime
# directory whose name matches PATTERN.
runtime_socket() {
  local socket
  for socket in "$scratch/runtime"/$1; do
    [ -S "$socket" ] && echo "$socket" && return 0
  done
  return 1
}

# start_sway CONFIG: sway with the file CONFIG, headless and without Xwayland,
# as non_root_account's account (sway will not run as root). Sets
# $compositor_env, a prefix that runs a command as that account with only
# the environment a session would give it: a prefix rather than a function,
# so that a bar started in the background is $! itself.
start_sway() {
  compositor_env=("${as_non_root[@]}" env -i HOME="$non_root_home" XDG_RUNTIME_DIR="$scratch/runtime"
    PATH="$bar_path" "${bus_env[@]}")
  require sway sway grim grim compare imagemagick
  [ -d "$scratch/runtime" ] || mkdir -m 700 "$scratch/runtime"
  ! real_root || chown "$non_root:" "$scratch/runtime" "$1"
  rm -f "$scratch/runtime"/wayland-*
  "${compositor_env[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$1" >>"$scratch/sway.log" 2>&1 &
  # shellcheck disable=SC2034  # for the tests that end sway
  sway=$!
  wait_until 10 runtime_socket 'wayland-*' || fail "sway did not start: $(tail -n 5 "$scratch/sway.log")"
  wayland=$(runtime_socket 'wayland-*')
  wayland=${wayland##*/}
}

wayland_shot() {
  local size=${region%%+*} offset=${region#*+}
  as_compositor WAYLAND_DISPLAY="$wayland" grim -g "${offset/+/,} $size" "$1" 2>/dev/null
}
