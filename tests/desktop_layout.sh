#!/usr/bin/env bash
# Runs a command on a machine with what a Spotify user has installed,
# without installing anything: in a mount namespace of its own, whose /usr
# has the client's Debian package (/usr/bin/spotify, a link to
# ../share/spotify/spotify, the rest of /usr/share/spotify and its desktop
# entry), Arch's spotify-launcher (the command and its desktop entry), the
# flatpak tool and snapd's snap command; whose /var/lib/flatpak has the
# Spotify Flatpak's exported entry and command; and whose /snap has
# /snap/bin/spotify. Each is laid out as its package leaves it, owned by
# root, with stand-ins for the programs: the client and the launcher only
# exit, the flatpak tool lists no app running and runs none. /usr is an
# overlay of the layout on the machine's own, read-only; /var/lib one whose
# writes go to a tmpfs; /snap the layout alone. The machine's files stay as
# they are, and the command's environment gets the PATH and XDG_DATA_DIRS
# that snapd and flatpak give a session.
# Run it as root (it mounts). The command runs as root, or as an account
# through runuser; the namespace goes with it, and its status is the
# script's.
# Usage: desktop_layout.sh [--with PART[,PART...]] COMMAND [ARG...]
#   PART: deb, spotify-launcher, flatpak (the tool), flatpak-app (the
#   Flatpak, tool and all), snap; all five when --with is not given.
# For example, the launch tests as yourself on such a machine:
#   sudo tests/desktop_layout.sh runuser -u "$USER" -- ctest --test-dir build -R '^launch\.'
set -euo pipefail
trap 'echo "desktop_layout.sh: failed: $BASH_COMMAND" >&2' ERR
# shellcheck source=e2e/package_entries.sh
source "$(dirname "${BASH_SOURCE[0]}")/e2e/package_entries.sh"

usage() {
  echo "usage: desktop_layout.sh [--with deb,spotify-launcher,flatpak,flatpak-app,snap] COMMAND [ARG...]" >&2
  exit 2
}

# put MODE PATH: standard input becomes the file PATH, its folders made.
put() {
  mkdir -p "$(dirname "$2")" && cat >"$2" && chmod "$1" "$2"
}

# stand_in_client PATH: the client, which only exits, at PATH.
stand_in_client() {
  printf '#!/bin/sh\n# The client, standing in: it starts nothing.\nexit 0\n' | put 755 "$1"
}

lay_out_deb() {
  local share=$1/share/spotify size
  stand_in_client "$share/spotify"
  for size in 16 22 24 32 48 64 128 256 512; do
    : | put 644 "$share/icons/spotify-linux-$size.png"
  done
  : | put 644 "$share/libcef.so"
  : | put 644 "$share/Apps/xpui.spa"
  : | put 644 "$share/locales/en-US.pak"
  printf '%s\n' "$client_desktop_entry" | put 644 "$share/spotify.desktop"
  printf '%s\n' "$client_desktop_entry" | put 644 "$1/share/applications/spotify.desktop"
  ln -s ../share/spotify/spotify "$1/bin/spotify"
}

# Arch's package: the launcher, which would unpack the client in the home
# and become it, standing in, and its entry.
lay_out_spotify_launcher() {
  printf '#!/bin/sh\n# The launcher, standing in: it starts nothing.\nexit 0\n' | put 755 "$1/bin/spotify-launcher"
  printf '%s\n' "$launcher_desktop_entry" | put 644 "$1/share/applications/spotify-launcher.desktop"
}

lay_out_flatpak() {
  put 755 "$1/bin/flatpak" <<'EOF'
#!/bin/sh
# The flatpak tool, standing in: it knows its installed apps, lists none
# running and runs none.
case "${1-}" in
  --version) echo "Flatpak 1.14.10" ;;
  ps) ;;
  list) ls /var/lib/flatpak/app 2>/dev/null ;;
  *) echo "flatpak ${1-}: the stand-in runs nothing" >&2 && exit 1 ;;
esac
EOF
  mkdir -p "$2/flatpak"
}

lay_out_flatpak_app() {
  local app=$2/flatpak/app/com.spotify.Client deploy=x86_64/stable/29950a4dfe0a996b669668859457ce1f4d86436fa5add3d00374de1562b20205
  local exports=$2/flatpak/exports
  lay_out_flatpak "$@"
  printf '[Application]\nname=com.spotify.Client\nruntime=org.freedesktop.Platform/x86_64/23.08\ncommand=spotify\n' |
    put 644 "$app/$deploy/metadata"
  printf '%s\n' "$flatpak_desktop_entry" |
    put 644 "$app/$deploy/export/share/applications/com.spotify.Client.desktop"
  ln -s "${deploy##*/}" "$app/x86_64/stable/active"
  ln -s x86_64/stable "$app/current"
  mkdir -p "$exports/share/applications"
  ln -s ../../../app/com.spotify.Client/current/active/export/share/applications/com.spotify.Client.desktop \
    "$exports/share/applications/com.spotify.Client.desktop"
  printf '#!/bin/sh\nexec /usr/bin/flatpak run --branch=stable --arch=x86_64 com.spotify.Client "$@"\n' |
    put 755 "$exports/bin/com.spotify.Client"
}

lay_out_snap() {
  put 755 "$1/bin/snap" <<'EOF'
#!/bin/sh
# snapd's command, standing in: run by an app's name, it starts the app's
# client, which only exits.
name=${0##*/}
[ "$name" != snap ] && [ -x "/snap/$name/current/usr/share/spotify/spotify" ] ||
  { echo "snap: the stand-in runs no $name" >&2 && exit 1; }
exec "/snap/$name/current/usr/share/spotify/spotify" "$@"
EOF
  stand_in_client "$3/spotify/2718/usr/share/spotify/spotify"
  ln -s 2718 "$3/spotify/current"
  mkdir -p "$3/bin"
  ln -s /usr/bin/snap "$3/bin/spotify"
}

inside=''
if [ "${1:-}" = --inside ]; then
  inside=1
  shift
fi
args=("$@")
parts=deb,spotify-launcher,flatpak,flatpak-app,snap
if [ "${1:-}" = --with ]; then
  [ $# -ge 2 ] || usage
  parts=$2
  shift 2
fi
[ $# -gt 0 ] || usage
IFS=, read -ra chosen <<<"$parts"
[ ${#chosen[@]} -gt 0 ] || usage
for part in "${chosen[@]}"; do
  case "$part" in deb | spotify-launcher | flatpak | flatpak-app | snap) ;; *) usage ;; esac
done
if [ "$(id -u)" != 0 ]; then
  echo "desktop_layout.sh: run it as root (it mounts), with sudo say; the command may runuser to an account" >&2
  exit 1
fi
[ -n "$inside" ] || exec unshare --mount --propagation private "$0" --inside "${args[@]}"

# shellcheck source=e2e/new_root.sh
source "$(dirname "$0")/e2e/new_root.sh"
umask 022
cwd=$(pwd -P)
# The layouts and the new root are made on a tmpfs over /tmp, which goes
# once the root is entered: the mounts made of it hold what they need. The
# real /tmp, held open meanwhile, is the new root's.
exec {real_tmp}</tmp
mount -t tmpfs -o mode=755 playstate-layout /tmp
layers=/tmp/layers root=/tmp/root
mkdir -p "$layers/usr/bin" "$layers/usr/share" "$layers/var-lib" "$layers/snap" /tmp/var-lib-upper /tmp/var-lib-work "$root"
overlay_var_lib='' own_snap=''
for part in "${chosen[@]}"; do
  "lay_out_${part/-/_}" "$layers/usr" "$layers/var-lib" "$layers/snap"
  case "$part" in
    flatpak*) overlay_var_lib=1 ;;
    snap) own_snap=1 ;;
  esac
done
mount -t tmpfs -o mode=755 playstate-desktop "$root"
skip=(/tmp /usr)
[ -z "$own_snap" ] || skip+=(/snap)
bind_root "$root" "${skip[@]}"
mkdir "$root/tmp" && mount --no-canonicalize --bind "/proc/self/fd/$real_tmp" "$root/tmp"
exec {real_tmp}<&-
mkdir "$root/usr"
mount -t overlay playstate-usr -o "ro,lowerdir=$layers/usr:/usr" "$root/usr"
if [ -n "$overlay_var_lib" ]; then
  mount -t overlay playstate-var-lib -o "lowerdir=$layers/var-lib:/var/lib,upperdir=/tmp/var-lib-upper,workdir=/tmp/var-lib-work" \
    "$root/var/lib"
  XDG_DATA_DIRS=/var/lib/flatpak/exports/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
  export XDG_DATA_DIRS
fi
if [ -n "$own_snap" ]; then
  mkdir "$root/snap" && mount --bind "$layers/snap" "$root/snap"
  PATH=$PATH:/snap/bin
fi
pivot_into "$root"
cd "$cwd"
exec "$@"
