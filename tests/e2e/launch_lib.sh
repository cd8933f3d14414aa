# shellcheck shell=bash
# shellcheck disable=SC2154  # $scratch, $program, $follower, $status: lib.sh
# What the launch tests share, sourced after lib.sh: a root of their own in
# which the client's packages can be laid out, the stand-in client in each
# layout, and the one judgement of a launch.
#
#   enter_package_root SCRIPT ARG...
#                               first thing in a script run by namespaced.sh:
#                               starts SCRIPT again as PID 1 in a root made
#                               of the real one's directories, with /usr
#                               writable (an overlay) and rid of what the
#                               machine has of the client's packages, /snap
#                               and /app empty and /tmp a tmpfs; nothing
#                               written there reaches the real root.
#                               Returns once inside
#   desktop_env                 after setup_follower: sets $desktop, a prefix
#                               giving a session's environment whose XDG
#                               folders are the scratch's: the user's
#                               entries in $user_applications, the
#                               packages' under $system_share
#   lay_out_deb CLIENT          /usr/share/spotify/spotify, with
#                               /usr/bin/spotify a link to it, and the
#                               package's desktop entry in $system_share
#   lay_out_snap CLIENT         /snap/spotify/N/…/spotify, started by
#                               /snap/bin/spotify, a link to a snap stand-in
#   lay_out_flatpak CLIENT [foreground|background]
#                               the Flatpak, real or a stand-in, its
#                               launcher keeping the client in the
#                               foreground or not (flatpak_lib.sh)
#   lay_out_arch_launcher CLIENT
#                               Arch's spotify-launcher: /usr/bin/spotify-
#                               launcher, which replaces itself with the
#                               client unpacked from the .deb in the home's
#                               ~/.local/share/spotify-launcher/install,
#                               started as "spotify"; its entry in
#                               $system_share
#   readme_check, man_check     runs the check of README.md, or of
#                               playstate-follow(1) as mandoc renders it,
#                               printing what it lists
#   client_main                 the stand-in's main process, once its helper
#                               is up too
#   expect_launch [--life S] [--end S] seen|unseen [ARG]
#                               after a launch: the client is up; the
#                               follower sees it while it lives (at least S
#                               seconds, with --life) and ends within 1.5
#                               seconds (or --end's S) of its end, or ends at
#                               once; the checks of the README and the man
#                               page list a process just when the follower
#                               sees the client. With ARG,
#                               the client's arguments must hold it

readonly share_spotify=/usr/share/spotify/spotify
readonly snap_client=/snap/spotify/2718/usr/share/spotify/spotify
# Below the home, wherever the session's HOME puts it.
readonly launcher_install=.local/share/spotify-launcher/install
checkout="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)"
readonly checkout
# shellcheck source=new_root.sh
source "$(dirname "${BASH_SOURCE[0]}")/new_root.sh"
# shellcheck source=flatpak_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/flatpak_lib.sh"
# shellcheck source=package_entries.sh
source "$(dirname "${BASH_SOURCE[0]}")/package_entries.sh"

enter_package_root() {
  [ -n "${PLAYSTATE_PACKAGE_ROOT:-}" ] && return 0
  [ "$$" = 1 ] || fail "not in a private PID namespace; run through namespaced.sh"
  require "$(pivot_root_tool)" "$(pivot_root_package)"
  local keep entry root=/tmp/root upper=/tmp/usr-upper
  IFS=: read -ra keep <<<"${PLAYSTATE_KEEP:-}"
  # The new root is a tmpfs on a tmpfs over /tmp. The working directory
  # stays the test's own /tmp beneath, private to its namespace, which
  # becomes the new root's /tmp, with the checkout and the build bound where
  # they lie under it.
  cd /tmp || fail "no /tmp"
  mount -t tmpfs -o mode=755 playstate-launch /tmp && mkdir -m 755 "$root" "$upper" /tmp/usr-work &&
    mount -t tmpfs -o mode=755 playstate-root "$root" || fail "cannot mount a tmpfs over /tmp"
  # The folders the layouts write into are the overlay's own from the
  # start: in a user namespace, the real root's files belong to no one
  # there, and no one may write into them.
  mkdir -m 755 "$upper/bin" "$upper/share"
  bind_root "$root" /tmp /usr /snap /app || fail "cannot bind the real root's folders"
  mkdir "$root/tmp" && mount --no-canonicalize --bind . "$root/tmp" || fail "cannot bind /tmp"
  # A user namespace may mount an overlay only with its metadata in the
  # user's extended attributes.
  mkdir "$root/usr"
  mount -t overlay playstate-usr -o "lowerdir=/usr,upperdir=$upper,workdir=/tmp/usr-work,userxattr" \
    "$root/usr" 2>/dev/null ||
    mount -t overlay playstate-usr -o "lowerdir=/usr,upperdir=$upper,workdir=/tmp/usr-work" "$root/usr" ||
    fail "cannot mount an overlay over /usr"
  hide_installed_client "$root"
  mkdir -m 755 "$root/snap" "$root/app"
  for entry in "${keep[@]}"; do
    [[ $entry/ == /tmp/* ]] || continue
    mkdir -p "$root$entry" && mount --no-canonicalize --rbind "./${entry#/tmp/}" "$root$entry" || fail "cannot bind $entry"
  done
  pivot_into "$root" || fail "cannot enter the new root"
  PLAYSTATE_PACKAGE_ROOT=1 exec "$BASH" "$@"
}

# hide_installed_client ROOT: what a machine may have of the client's
# packages in /usr, and of the commands the layouts stand in for, is gone
# from the overlay at ROOT/usr, so that a case has the one package it lays
# out, and lays it out in place of the machine's. A file goes by a whiteout;
# the client's folder, whose files no one in a user namespace may remove,
# is covered. The real flatpak stays, to run the Flatpak a case installs in
# its scratch home. (/snap and /app are the root's own; desktop entries are
# looked for only in the scratch's folders.)
hide_installed_client() {
  rm -f "$1/usr/bin/spotify" "$1/usr/bin/spotify-launcher" "$1/usr/bin/snap" || fail "cannot hide the installed client's commands"
  real_flatpak || rm -f "$1/usr/bin/flatpak" || fail "cannot hide the flatpak stand-in"
  mkdir -p "$1$(dirname "$share_spotify")" &&
    mount -t tmpfs -o mode=755 playstate-client "$1$(dirname "$share_spotify")" ||
    fail "cannot hide the installed client's folder"
}

# install_client CLIENT PATH: the stand-in client at PATH, and its folder.
install_client() {
  mkdir -p "$(dirname "$2")" && cp "$1" "$2" && chmod 755 "$2" || fail "cannot put the client at $2"
}

# write_executable PATH: standard input becomes the script at PATH.
write_executable() {
  mkdir -p "$(dirname "$1")" && cat >"$1" && chmod 755 "$1" || fail "cannot write $1"
}

lay_out_deb() {
  install_client "$1" "$share_spotify"
  ln -s ../share/spotify/spotify /usr/bin/spotify || fail "cannot link /usr/bin/spotify"
  mkdir -p "$system_share/applications"
  printf '%s\n' "$client_desktop_entry" >"$system_share/applications/spotify.desktop"
  mime_cache spotify.desktop
}

# mime_cache ID: the cache of the package's applications folder, as its
# install trigger writes it: GLib finds a link's handler there, by ID, and
# the user's entry of that ID then stands in for the package's.
mime_cache() {
  printf '[MIME Cache]\nx-scheme-handler/spotify=%s;\n' "$1" >"$system_share/applications/mimeinfo.cache"
}

lay_out_snap() {
  install_client "$1" "$snap_client"
  # snap finds the app by the name it was run as, and its chain of helpers
  # execs, to the client itself.
  write_executable /usr/bin/snap <<EOF
#!/bin/sh
[ "\${0##*/}" = spotify ] || { echo "snap: no app \${0##*/}" >&2; exit 1; }
exec $snap_client "\$@"
EOF
  mkdir -p /snap/bin && ln -s /usr/bin/snap /snap/bin/spotify || fail "cannot link /snap/bin/spotify"
}

lay_out_arch_launcher() {
  local install="$scratch/home/$launcher_install"
  install_client "$1" "$install$share_spotify"
  mkdir -p "$install/usr/bin" && ln -s ../share/spotify/spotify "$install/usr/bin/spotify" ||
    fail "cannot link the unpacked client"
  # Past its check for updates, which the stand-in leaves out, the launcher
  # execs the unpacked client by its path, as "spotify", a link as
  # --uri=LINK; the entry gives it --uri, then the links.
  write_executable /usr/bin/spotify-launcher <<'EOF'
#!/bin/bash
[ "${1-}" = --uri ] && shift
client=${XDG_DATA_HOME:-$HOME/.local/share}/spotify-launcher/install/usr/bin/spotify
[ $# -gt 0 ] && exec -a spotify "$client" "--uri=$1"
exec -a spotify "$client"
EOF
  mkdir -p "$system_share/applications"
  printf '%s\n' "$launcher_desktop_entry" >"$system_share/applications/spotify-launcher.desktop"
  mime_cache spotify-launcher.desktop
}

# shellcheck disable=SC2034  # $desktop is for the scripts that source this
desktop_env() {
  system_share="$scratch/share"
  user_applications="$scratch/home/.local/share/applications"
  mkdir -p "$user_applications" "$scratch/home/.config" "$scratch/xdg" "$scratch/desktop-runtime"
  chmod 700 "$scratch/desktop-runtime"
  desktop=(env -i PATH=/usr/bin:/bin HOME="$scratch/home" LANG=C.UTF-8 XDG_DATA_HOME="$scratch/home/.local/share"
    XDG_DATA_DIRS="$system_share" XDG_CONFIG_HOME="$scratch/home/.config" XDG_CONFIG_DIRS="$scratch/xdg"
    XDG_RUNTIME_DIR="$scratch/desktop-runtime")
}

# The README's check: the shell code block after its table of launches.
readme_check() {
  local code
  code=$(awk '/^## Is Spotify seen/ { section = 1 } section && /^```/ { if (inside) exit; inside = 1; next } inside' \
    "$checkout/README.md")
  [ -n "$code" ] || fail "no check in README.md"
  sh -c "$code"
}

# The man page's check: its example from `for` to `done`, as a reader sees
# it (without the overstrikes that make bold).
man_check() {
  local code
  code=$(mandoc -Tascii "$checkout/man/playstate-follow.1" | sed 's/.\x08//g' |
    awk '/^ *for f in \/proc\// { inside = 1 } inside { print } inside && /^ *done$/ { exit }')
  [ -n "$code" ] || fail "no check in playstate-follow(1)"
  sh -c "$code"
}

# The stand-in's processes: its main one keeps its arguments, its helper
# names its binary's real path, then --type=zygote.
client_processes() {
  local dir exe
  for dir in /proc/[0-9]*; do
    exe=$(readlink "$dir/exe" 2>/dev/null) || continue
    case "$exe" in
      "$share_spotify" | "$snap_client" | "$flatpak_client" | "$flatpak_app_client" | */"$launcher_install$share_spotify") ;;
      *) continue ;;
    esac
    if [ "$(tr '\0' ' ' <"$dir/cmdline" 2>/dev/null)" = "$exe --type=zygote " ]; then
      echo "helper ${dir#/proc/}"
    else
      echo "main ${dir#/proc/}"
    fi
  done
}

client_main() {
  local processes
  processes=$(client_processes)
  grep -q '^helper ' <<<"$processes" && sed -n 's/^main //p' <<<"$processes" | grep .
}

follower_ended() { ! alive "$follower"; }
follower_passed() {
  alive "$follower" || fail "the follower ended while the client runs"
  passes_reached "$1"
}

# lived PID SECONDS: PID has run for at least SECONDS, by its start in
# /proc, in clock ticks since boot, and the uptime, in hundredths.
lived() {
  local stat fields uptime ticks
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  read -ra fields <<<"${stat##*) }"
  read -r uptime _ </proc/uptime
  ticks=$(getconf CLK_TCK)
  (( 10#${uptime/./} * ticks / 100 - fields[19] >= $2 * ticks ))
}

client_lived() {
  alive "$follower" || fail "the follower ended while the client runs"
  lived "$1" "$2"
}

expect_launch() {
  local life='' end=1.5
  while [ $# -gt 0 ]; do
    case "$1" in
      --life) life=$2 && shift 2 ;;
      --end) end=$2 && shift 2 ;;
      *) break ;;
    esac
  done
  # Required here, after the launcher's own tools: a missing launcher is
  # named first, and the man-page test names mandoc too.
  require mandoc mandoc
  wait_until 10 client_main >/dev/null || fail "the client did not start: $(client_processes | tr '\n' ' ')"
  local main listed man_listed
  main=$(client_main)
  [ "$(wc -l <<<"$main")" = 1 ] || fail "more than one client: $main"
  if [ $# -gt 1 ]; then
    tr '\0' '\n' <"/proc/$main/cmdline" | grep -qxF -- "$2" || fail "the client was not given $2"
  fi
  listed=$(readme_check)
  man_listed=$(man_check)
  start_follower
  if [ "$1" = seen ]; then
    local first
    first=$(passes) || fail "the follower ended while the client runs"
    wait_until 10 follower_passed $((first + 10)) || fail "the follower made no progress"
    [ -n "$listed" ] || fail "the README's check lists nothing, and the follower sees the client"
    [ -n "$man_listed" ] || fail "the man page's check lists nothing, and the follower sees the client"
    if [ -n "$life" ]; then
      wait_until $((life + 10)) client_lived "$main" "$life" || fail "the client did not live $life s"
    fi
    kill -TERM "$main"
    wait_until "$end" follower_ended || fail "the follower did not end within $end s of the client's end"
  else
    wait_until 1 follower_ended || fail "the follower did not end at once: it sees the client"
    [ -z "$listed" ] || fail "the README's check lists what the follower does not see: $listed"
    [ -z "$man_listed" ] || fail "the man page's check lists what the follower does not see: $man_listed"
  fi
  wait "$follower"
  # shellcheck disable=SC2034  # judged by expect_run
  status=$?
  expect_run 0 $'\n' ''
}
