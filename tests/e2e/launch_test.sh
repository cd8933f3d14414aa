#!/usr/bin/env bash
# Each way of starting the Spotify client, with a stand-in client laid out as
# its package lays it out, started for real (a shell, i3, sway, GLib's
# launchers, the Flatpak's and the snap's commands, Arch's spotify-launcher,
# the wrapper of examples/spotify, and each shipped entry by each common
# launcher of entries: the table at the end), judged by the real follower:
# seen while the client runs and ended within about a second of its end, or
# not seen at all; and the README's check must list the client exactly when
# the follower sees it.
# Usage: launch_test.sh PROGRAM SCENARIO TOGGLE SYNC CLIENT
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=launch_lib.sh
source "$(dirname "$0")/launch_lib.sh"
enter_package_root "$0" "$@"
# shellcheck source=bars_lib.sh
source "$(dirname "$0")/bars_lib.sh"
readonly client=$5
[ -x "$client" ] || fail "no stand-in client at $client"
shipped="$(cd "$(dirname "$0")/../../examples/spotify" && pwd -P)"
readonly shipped

# The whole launch happens in the scratch home, with only the scratch's
# desktop entries.
setup_launch() {
  setup_follower "$@"
  desktop_env
}

require_launcher() {
  case "$1" in
    gio) require gio libglib2.0-bin ;;
    gtk-launch) require gtk-launch libgtk-3-bin ;;
  esac
}

# GLib 2.75.1 and later start an entry's program by its full path, the
# marker included.
glib_keeps_bare_names() {
  local version major minor micro
  require_launcher gio
  version=$(gio version) || fail "gio version"
  IFS=. read -r major minor micro <<<"$version"
  ((major == 2 && (minor < 75 || (minor == 75 && micro < 1))))
}
package_entry_seen() { glib_keeps_bare_names && echo unseen || echo seen; }

install_shipped_entry() { cp "$shipped/$1" "$user_applications/$2" || fail "no shipped $1"; }

# handle_links ID: the user's entry of this ID handles spotify: links, as
# the README has it done. GLib finds a link's handler by the entries'
# caches, which a folder of copied entries lacks.
handle_links() { require_launcher gio && "${desktop[@]}" gio mime x-scheme-handler/spotify "$1" >/dev/null || fail "gio mime failed"; }

install_wrapper() {
  mkdir -p "$scratch/home/.local/bin"
  cp "$shipped/spotify-wrapper" "$scratch/home/.local/bin/spotify-wrapper" && chmod 755 "$scratch/home/.local/bin/spotify-wrapper" ||
    fail "no shipped wrapper"
}

bash_as_bin_sh() { ln -sf bash /usr/bin/sh || fail "cannot make bash /bin/sh"; }

# start_i3 LINE...: a real i3 on its own X server, running these lines of its
# configuration.
start_i3() {
  require i3 i3-wm
  start_x_server
  mkdir -p "$scratch/home/.config/i3"
  mkdir -m 700 "$scratch/i3-runtime"
  { echo "# i3 config file (v4)" && printf '%s\n' "$@"; } >"$scratch/home/.config/i3/config"
  "${desktop[@]}" DISPLAY="$display_name" XDG_RUNTIME_DIR="$scratch/i3-runtime" \
    i3 -c "$scratch/home/.config/i3/config" >>"$scratch/i3.log" 2>&1 &
}

# start_sway_with LINE...: a real headless sway, as an account that is not
# root, running these lines of its configuration.
start_sway_with() {
  # shellcheck disable=SC2034  # the PATH start_sway gives the session
  bar_path=/usr/bin:/bin
  printf 'xwayland disable\n%s\n' "$@" >"$scratch/sway.config"
  start_sway "$scratch/sway.config"
}

# with_display COMMAND...: COMMAND in the desktop session, on its own X
# server (gtk-launch will not run without one).
with_display() {
  require_launcher "$1"
  [ -n "${display_name:-}" ] || start_x_server
  "${desktop[@]}" DISPLAY="$display_name" "$@" >>"$scratch/launcher.log" 2>&1 ||
    fail "$* failed: $(cat "$scratch/launcher.log")"
}

readonly link=spotify:track:4uLU6hMCjMI75M1A2tKUQC

# --- The Debian package.

test_spotify_typed_is_not_seen() {
  setup_launch "$1"
  lay_out_deb "$client"
  "${desktop[@]}" sh -c 'spotify; :' &
  expect_launch unseen
}

test_usr_bin_spotify_typed_is_seen_while_the_client_runs() {
  setup_launch "$1"
  lay_out_deb "$client"
  "${desktop[@]}" /usr/bin/spotify &
  expect_launch seen
}

test_i3_exec_spotify_is_not_seen() {
  setup_launch "$1"
  lay_out_deb "$client"
  start_i3 "exec --no-startup-id spotify"
  expect_launch unseen
}

test_i3_shipped_line_is_seen_while_the_client_runs() {
  setup_launch "$1"
  lay_out_deb "$client"
  start_i3 "$(cat "$shipped/i3-config")"
  expect_launch seen
}

test_sway_exec_spotify_is_not_seen() {
  non_root_account
  setup_launch "$1" "$non_root"
  lay_out_deb "$client"
  start_sway_with "exec spotify"
  expect_launch unseen
}

test_sway_shipped_line_is_seen_while_the_client_runs() {
  non_root_account
  setup_launch "$1" "$non_root"
  lay_out_deb "$client"
  start_sway_with "$(cat "$shipped/sway-config")"
  expect_launch seen
}

test_package_entry_by_gio_launch_is_seen_only_on_a_glib_that_gives_the_full_path() {
  setup_launch "$1"
  lay_out_deb "$client"
  with_display gio launch "$system_share/applications/spotify.desktop"
  expect_launch "$(package_entry_seen)"
}

test_package_entry_by_gtk_launch_is_seen_only_on_a_glib_that_gives_the_full_path() {
  setup_launch "$1"
  lay_out_deb "$client"
  with_display gtk-launch spotify
  expect_launch "$(package_entry_seen)"
}

test_spotify_link_through_the_package_entry_is_seen_only_on_a_glib_that_gives_the_full_path() {
  setup_launch "$1"
  lay_out_deb "$client"
  with_display gio open "$link"
  expect_launch "$(package_entry_seen)" "$link"
}



test_spotify_link_through_the_shipped_entry_is_seen_while_the_client_runs() {
  setup_launch "$1"
  lay_out_deb "$client"
  install_shipped_entry spotify.desktop spotify.desktop
  handle_links spotify.desktop
  with_display gio open "$link"
  expect_launch seen "$link"
}

# dex, which i3 users often start their session's entries with, keeps an
# entry's program as it is written on any GLib.
test_package_entry_by_dex_is_not_seen() {
  setup_launch "$1"
  lay_out_deb "$client"
  launch_by_dex "$system_share/applications/spotify.desktop"
  expect_launch unseen
}


# --- The Flatpak.

test_flatpak_run_is_not_seen() {
  setup_launch "$1"
  lay_out_flatpak "$client"
  "${desktop[@]}" flatpak run com.spotify.Client &
  expect_launch unseen
}

# A shell that carries the marker ends as soon as `flatpak run` returns.
test_flatpak_run_in_a_shell_that_carries_the_marker_is_not_seen() {
  setup_launch "$1"
  lay_out_flatpak "$client"
  "${desktop[@]}" bash -c 'exec -a /usr/bin/spotify sh -c "flatpak run com.spotify.Client; :"' &
  expect_launch unseen
}

test_flatpak_menu_entry_is_not_seen() {
  setup_launch "$1"
  lay_out_flatpak "$client"
  with_display gtk-launch com.spotify.Client
  expect_launch unseen
}

test_flatpak_through_the_wrapper_is_seen_while_the_client_runs() {
  setup_launch "$1"
  lay_out_flatpak "$client"
  install_wrapper
  "${desktop[@]}" "$scratch/home/.local/bin/spotify-wrapper" &
  expect_launch seen
}

test_flatpak_through_the_wrapper_with_bash_as_bin_sh_is_seen_while_the_client_runs() {
  setup_launch "$1"
  lay_out_flatpak "$client"
  install_wrapper
  bash_as_bin_sh
  "${desktop[@]}" "$scratch/home/.local/bin/spotify-wrapper" &
  expect_launch seen
}

test_spotify_link_through_the_wrapper_entry_for_the_flatpak_is_seen_while_the_client_runs() {
  setup_launch "$1"
  lay_out_flatpak "$client"
  install_wrapper
  install_shipped_entry spotify-wrapper.desktop com.spotify.Client.desktop
  handle_links com.spotify.Client.desktop
  with_display gio open "$link"
  expect_launch seen "$link"
}

# The app's launcher keeps the client in the foreground, or starts it in the
# background and ends: either way the wrapper's shell stays for the client's
# whole life, and goes with it, though `flatpak ps` lists the app a while
# longer.
flatpak_wrapper_entry_sees_the_client_all_its_life() {
  setup_launch "$1"
  lay_out_flatpak "$client" "$2"
  install_wrapper
  install_shipped_entry spotify-wrapper.desktop com.spotify.Client.desktop
  with_display gtk-launch com.spotify.Client
  expect_launch --life 5 --end 1 seen
}

test_flatpak_app_that_keeps_its_client_in_the_foreground_by_the_wrapper_entry_is_seen_all_its_life() {
  flatpak_wrapper_entry_sees_the_client_all_its_life "$1" foreground
}

test_flatpak_app_that_backgrounds_its_client_by_the_wrapper_entry_is_seen_all_its_life() {
  flatpak_wrapper_entry_sees_the_client_all_its_life "$1" background
}

# --- The snap.

test_snap_is_not_seen() {
  setup_launch "$1"
  lay_out_snap "$client"
  "${desktop[@]}" /snap/bin/spotify &
  expect_launch unseen
}

test_snap_through_the_wrapper_is_seen_while_the_client_runs() {
  setup_launch "$1"
  lay_out_snap "$client"
  install_wrapper
  "${desktop[@]}" "$scratch/home/.local/bin/spotify-wrapper" &
  expect_launch seen
}

test_snap_through_the_wrapper_with_bash_as_bin_sh_is_seen_while_the_client_runs() {
  setup_launch "$1"
  lay_out_snap "$client"
  install_wrapper
  bash_as_bin_sh
  "${desktop[@]}" "$scratch/home/.local/bin/spotify-wrapper" &
  expect_launch seen
}


test_spotify_link_through_the_wrapper_entry_for_the_snap_is_seen_while_the_client_runs() {
  setup_launch "$1"
  lay_out_snap "$client"
  install_wrapper
  install_shipped_entry spotify-wrapper.desktop spotify_spotify.desktop
  handle_links spotify_spotify.desktop
  with_display gio open "$link"
  expect_launch seen "$link"
}

# --- Arch's spotify-launcher, which replaces itself with the client it
# keeps unpacked in the home, started as "spotify".

# configuration_line FILE LINE: LINE, or for "shipped" the commented line of
# examples/spotify's FILE that starts the wrapper, as its user uncomments it.
configuration_line() {
  [ "$2" = shipped ] || { echo "$2" && return; }
  sed -n 's/^#\(exec .*spotify-wrapper\)$/\1/p' "$shipped/$1" | grep . || fail "no wrapper line in $1"
}

# entry_file package|user: the package's entry, or the user's in its place.
entry_file() {
  case "$1" in
    package) echo "$system_share/applications/spotify-launcher.desktop" ;;
    user) echo "$user_applications/spotify-launcher.desktop" ;;
    *) fail "no entry $1" ;;
  esac
}

# launch_by HOW ARG: the launch as a user makes it. typed: the command ARG
# (wrapper: the user's wrapper); i3, sway: ARG is the configuration's line
# (configuration_line); gio-launch, dex: ARG names the entry (entry_file);
# gtk-launch: ARG is its ID; link: a spotify: link opens, through whichever
# entry handles it.
launch_by() {
  case "$1" in
    typed)
      [ "$2" != wrapper ] || set -- "$1" "$scratch/home/.local/bin/spotify-wrapper"
      "${desktop[@]}" "$2" &
      ;;
    i3) start_i3 "$(configuration_line i3-config "$2")" ;;
    sway) start_sway_with "$(configuration_line sway-config "$2")" ;;
    gio-launch) launch_by_gio_launch "$(entry_file "$2")" ;;
    gtk-launch) with_display gtk-launch "$2" ;;
    link) with_display gio open "$link" ;;
    dex) launch_by_dex "$(entry_file "$2")" ;;
    *) fail "no launch $1" ;;
  esac
}

# launcher_case PROGRAM SEEN FILES HOW [ARG]: Arch's package laid out, with
# FILES of examples/spotify (none; wrapper: the wrapper; entry: the wrapper
# and spotify-launcher.desktop in place of the package's entry, handling
# links), launched by launch_by HOW ARG. sway runs as an account that is not
# root, as it must. A link must reach the client.
launcher_case() {
  if [ "$4" = sway ]; then
    non_root_account
    setup_launch "$1" "$non_root"
  else
    setup_launch "$1"
  fi
  lay_out_arch_launcher "$client"
  case "$3" in
    entry)
      install_wrapper
      install_shipped_entry spotify-launcher.desktop spotify-launcher.desktop
      handle_links spotify-launcher.desktop
      ;;
    wrapper) install_wrapper ;;
    none) ;;
    *) fail "no files $3" ;;
  esac
  launch_by "$4" "${5-}"
  if [ "$4" = link ]; then
    expect_launch "$2" "--uri=$link"
  else
    expect_launch "$2"
  fi
}

test_spotify_launcher_typed_is_not_seen() { launcher_case "$1" unseen none typed spotify-launcher; }
test_spotify_launcher_typed_by_its_full_path_is_not_seen() { launcher_case "$1" unseen none typed /usr/bin/spotify-launcher; }
test_i3_exec_spotify_launcher_is_not_seen() { launcher_case "$1" unseen none i3 "exec --no-startup-id spotify-launcher"; }
test_sway_exec_spotify_launcher_is_not_seen() { launcher_case "$1" unseen none sway "exec spotify-launcher"; }
test_spotify_launcher_package_entry_by_gtk_launch_is_not_seen() { launcher_case "$1" unseen none gtk-launch spotify-launcher; }
test_spotify_link_through_the_spotify_launcher_package_entry_is_not_seen() { launcher_case "$1" unseen none link; }
test_spotify_launcher_package_entry_by_dex_is_not_seen() { launcher_case "$1" unseen none dex package; }
test_spotify_launcher_through_the_wrapper_is_seen_while_the_client_runs() { launcher_case "$1" seen wrapper typed wrapper; }
test_i3_wrapper_line_with_spotify_launcher_is_seen_while_the_client_runs() { launcher_case "$1" seen wrapper i3 shipped; }
test_sway_wrapper_line_with_spotify_launcher_is_seen_while_the_client_runs() { launcher_case "$1" seen wrapper sway shipped; }
test_spotify_link_through_the_shipped_spotify_launcher_entry_is_seen_while_the_client_runs() { launcher_case "$1" seen entry link; }

# --- Each shipped entry, by each launcher.

# launch_by_NAME ENTRY: the launcher NAME starts ENTRY, an installed desktop
# entry, as a user does; a menu shows only the entries of the scratch's
# folders, ENTRY's name typed in where the menu takes it as an option, and
# its pick made with Return.
launch_by_gio_launch() { with_display gio launch "$1"; }
launch_by_gtk_launch() { with_display gtk-launch "$(basename "$1" .desktop)"; }
launch_by_dex() {
  require dex dex
  "${desktop[@]}" dex "$1" >>"$scratch/launcher.log" 2>&1 || fail "dex failed: $(cat "$scratch/launcher.log")"
}

launch_by_rofi() {
  require rofi rofi xdotool xdotool
  start_x_server
  "${desktop[@]}" DISPLAY="$display_name" rofi -show drun -filter "$(entry_name "$1")" >>"$scratch/launcher.log" 2>&1 &
  # rofi maps its window once it holds the keyboard.
  wait_until 10 x_window_shown rofi || fail "rofi showed no window: $(cat "$scratch/launcher.log")"
  env -i DISPLAY="$display_name" xdotool key Return || fail "xdotool key Return failed"
}
x_window_shown() { env -i DISPLAY="$display_name" xdotool search --onlyvisible --class "$1" >/dev/null 2>&1; }

# GTK draws wofi's icons only with the MIME database and, from gdk-pixbuf
# 2.44, glycin's image loaders, each looked for beside the entries.
launch_by_wofi() {
  local data
  mkdir -p "$system_share" || fail "cannot make $system_share"
  for data in mime glycin-loaders; do
    [ ! -e "/usr/share/$data" ] || ln -s "/usr/share/$data" "$system_share/$data" || fail "cannot link /usr/share/$data"
  done
  wayland_menu wofi --show drun --search "$(entry_name "$1")"
}
launch_by_fuzzel() { wayland_menu fuzzel; }

# j4-dmenu-desktop hands the entries' names to its dmenu and starts the
# one it answers: here a dmenu that answers ENTRY's name. Version 2 becomes
# the entry's program, as a key binding's would.
launch_by_j4_dmenu_desktop() {
  require j4-dmenu-desktop j4-dmenu-desktop
  "${desktop[@]}" j4-dmenu-desktop --dmenu="grep -m 1 -x -F -e $(printf %q "$(entry_name "$1")")" \
    </dev/null >>"$scratch/launcher.log" 2>&1 &
}

entry_name() { sed -n 's/^Name=//p' "$1" | head -n 1 | grep . || fail "no Name in $1"; }

# wayland_menu COMMAND...: the menu COMMAND in a headless sway, as the
# session's account, with a keyboard on the seat from before it starts (a
# headless seat has none, and a keyboard that comes and goes with each key,
# as wtype's does, is gone before the menu binds it). Return goes once the
# menu's window has the keyboard's focus, as the protocol log shows it.
wayland_menu() {
  require "$1" "$1" wtype wtype
  start_sway_with
  as_compositor WAYLAND_DISPLAY="$wayland" wtype -s 600000 >>"$scratch/keyboard.log" 2>&1 &
  wait_until 10 seat_has_keyboard || fail "the seat has no keyboard: $(cat "$scratch/keyboard.log")"
  "${as_non_root[@]}" "${desktop[@]}" XDG_RUNTIME_DIR="$scratch/runtime" WAYLAND_DISPLAY="$wayland" WAYLAND_DEBUG=1 \
    "$@" >>"$scratch/menu.protocol" 2>&1 &
  wait_until 10 grep -Eq 'wl_keyboard[@#][0-9]+\.enter\(' "$scratch/menu.protocol" ||
    fail "$1 never had the keyboard: $(grep -v '^\[' "$scratch/menu.protocol" | tail -n 5)"
  as_compositor WAYLAND_DISPLAY="$wayland" wtype -k Return || fail "wtype -k Return failed"
}
seat_has_keyboard() {
  local socket
  socket=$(runtime_socket 'sway-ipc.*.sock') &&
    as_compositor SWAYSOCK="$socket" swaymsg -t get_inputs -r 2>/dev/null | grep -q '"type": "keyboard"'
}

# The entry rows and the launcher rows make a table: each entry is started
# by each launcher, in a case named ENTRY_entry_by_LAUNCHER_is_seen_while_the_client_runs
# (tests/CMakeLists.txt reads the rows). An entry row: its words in the
# case's name, the package it stands in for (lay_out_NAME), the shipped file
# and its name in ~/.local/share/applications, and "wrapper" where it
# starts ~/.local/bin/spotify-wrapper. A launcher row: the launcher's words
# (launch_by_NAME) and the display it runs on: x, none, or sway, which runs
# it as an account that is not root.
entry_rows=()
launcher_rows=()
entry() { entry_rows+=("$*"); }
launcher() { launcher_rows+=("$*"); }

entry shipped deb spotify.desktop spotify.desktop
entry flatpak_through_the_wrapper flatpak spotify-wrapper.desktop com.spotify.Client.desktop wrapper
entry snap_through_the_wrapper snap spotify-wrapper.desktop spotify_spotify.desktop wrapper
entry shipped_spotify_launcher arch_launcher spotify-launcher.desktop spotify-launcher.desktop wrapper

launcher gio_launch x
launcher gtk_launch x
launcher dex none
launcher rofi x
launcher wofi sway
launcher fuzzel sway
launcher j4_dmenu_desktop none

# entry_case PROGRAM ENTRY-ROW LAUNCHER-ROW: the package laid out, the
# shipped files installed as the README has them, the entry started.
entry_case() {
  local layout file installed needs launcher display
  read -r _ layout file installed needs <<<"$2"
  read -r launcher display <<<"$3"
  if [ "$display" = sway ]; then
    non_root_account
    setup_launch "$1" "$non_root"
  else
    setup_launch "$1"
  fi
  "lay_out_$layout" "$client"
  [ "$needs" != wrapper ] || install_wrapper
  install_shipped_entry "$file" "$installed"
  "launch_by_$launcher" "$user_applications/$installed"
  expect_launch seen
}

# run_scenario PROGRAM SCENARIO: a test_ function, or a case of the table.
run_scenario() {
  local entry_row launcher_row
  if declare -F "test_$2" >/dev/null; then
    "test_$2" "$1"
    return
  fi
  for entry_row in "${entry_rows[@]}"; do
    for launcher_row in "${launcher_rows[@]}"; do
      [ "$2" = "${entry_row%% *}_entry_by_${launcher_row%% *}_is_seen_while_the_client_runs" ] || continue
      entry_case "$1" "$entry_row" "$launcher_row"
      return
    done
  done
  fail "no scenario $2"
}

run_scenario "$1" "$2"
