# shellcheck shell=bash
# shellcheck disable=SC2154  # $scratch, $system_share, $desktop: lib.sh, launch_lib.sh
# The Flatpak of the launch tests, sourced by launch_lib.sh: the real
# flatpak where the machine has it, running an app built and installed in
# the test's scratch; a stand-in where it has not. Either way the client is
# the stand-in client, and the app's launcher, the app's `spotify` command,
# either runs it in the foreground (`flatpak run` waits for it) or starts it
# in the background and ends (`flatpak run` returns at once).
#
#   real_flatpak                the machine's flatpak is the real tool, not
#                               a stand-in script (tests/desktop_layout.sh
#                               lays out one)
#   lay_out_flatpak CLIENT [foreground|background]
#                               the app com.spotify.Client, its launcher of
#                               that kind (by default background, as
#                               Spotify's is), and its exported entry in
#                               $system_share; the real tool where there is
#                               one, else a stand-in
#   lay_out_real_flatpak CLIENT KIND
#                               a repository in the scratch holding a
#                               runtime of busybox and the client's
#                               libraries, and the app, its client at
#                               $flatpak_app_client; both installed for
#                               the home's account (--user, in the
#                               scratch home); the system's installation
#                               an empty one in the scratch, in $desktop
#   lay_out_flatpak_stand_in CLIENT KIND
#                               a flatpak stand-in whose run starts
#                               $flatpak_client, waiting for it or not, and
#                               whose ps lists the app, as the real one
#                               does, while it runs or is less than four
#                               seconds old

# Where the stand-in lays the client, as Spotify's Flatpak has it, and where
# the app built here has it: flatpak build-export leaves out /app/extra,
# which only an app's extra data, downloaded at install, may fill.
readonly flatpak_client=/app/extra/share/spotify/spotify
readonly flatpak_app_client=/app/share/spotify/spotify
readonly flatpak_runtime=org.playstate.Platform

# The real tool is a program; the stand-ins are scripts.
real_flatpak() {
  local magic
  magic=$(head -c 4 /usr/bin/flatpak 2>/dev/null | od -An -c | tr -d ' ')
  [ "$magic" = '177ELF' ]
}

lay_out_flatpak() {
  local kind=${2:-background}
  case "$kind" in foreground | background) ;; *) fail "no launcher kind $kind" ;; esac
  if real_flatpak; then
    lay_out_real_flatpak "$1" "$kind"
  else
    lay_out_flatpak_stand_in "$1" "$kind"
  fi
  mime_cache com.spotify.Client.desktop
}

# The account that builds and installs the app, the scratch home's owner,
# as a prefix (none where that is the case's own), and what its flatpak
# needs beside the desktop's environment.
installer=()
installer_env=()
installer_owner=''

# flatpak_as_desktop ARG...: the real flatpak, as the home's owner, in the
# desktop's environment, logging to the scratch.
flatpak_as_desktop() {
  "${installer[@]}" "${desktop[@]}" "${installer_env[@]}" flatpak "$@" >>"$scratch/flatpak.log" 2>&1 ||
    fail "flatpak $* failed"
}

# as_home_owner BUILD: where the home is another account's (sway's, which
# will not run as root), that account builds the app in BUILD and installs
# it. flatpak asks the system bus for the account's parental controls before
# it installs an app for anyone but root: a bus of the account's own, which
# has no such service, tells it that none are set.
as_home_owner() {
  local owner group address
  owner=$(stat -c %u "$scratch/home") && group=$(stat -c %g "$scratch/home") || fail "cannot stat the scratch home"
  [ "$owner" != "$(id -u)" ] || return 0
  require dbus-daemon dbus-daemon
  installer=(setpriv --reuid="$owner" --regid="$group" --clear-groups --)
  installer_owner=$owner:$group
  # The desktop's folders in the home are the case's; the installation's is
  # the account's.
  mkdir -m 700 "$1/runtime" && mkdir -p "$scratch/home/.local/share/flatpak" &&
    chown "$owner:$group" "$1" "$1/runtime" "$scratch/home/.local/share/flatpak" || fail "cannot hand $1 to user $owner"
  "${installer[@]}" dbus-daemon --session --fork --address="unix:path=$1/system-bus" --print-address=3 --print-pid=4 \
    3>"$1/system-bus.address" 4>"$1/system-bus.pid" || fail "dbus-daemon did not start"
  at_exit kill "$(cat "$1/system-bus.pid")"
  address=$(head -n 1 "$1/system-bus.address")
  installer_env=(XDG_RUNTIME_DIR="$1/runtime" DBUS_SYSTEM_BUS_ADDRESS="$address")
}

# launcher_script KIND CLIENT: the app's `spotify` command.
launcher_script() {
  if [ "$1" = foreground ]; then
    printf '#!/bin/sh\n%s "$@"\n' "$2"
  else
    printf '#!/bin/sh\n%s "$@" </dev/null >/dev/null 2>&1 &\n' "$2"
  fi
}

# with_libraries PROGRAM DIR: PROGRAM's shared libraries, and its loader,
# under DIR (a runtime's /usr) where the sandbox's /lib and /lib64 find them.
with_libraries() {
  local library target
  for library in $(ldd "$1" 2>/dev/null | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^\//) print $i }'); do
    target=$2/${library#/usr/}
    target=${target/\/\//\/}
    mkdir -p "$(dirname "$target")" && cp -L "$library" "$target" || fail "cannot copy $library into the runtime"
  done
}

# build_runtime DIR CLIENT: the runtime's build directory: busybox's shell,
# and what the client needs to load.
build_runtime() {
  local busybox applet arch
  busybox=$(command -v busybox) || fail "no busybox"
  arch=$(flatpak --default-arch) || fail "flatpak --default-arch failed"
  mkdir -p "$1/files" "$1/usr/bin" && cp "$busybox" "$1/usr/bin/busybox" || fail "cannot lay out the runtime"
  for applet in sh mkdir cat; do
    ln -s busybox "$1/usr/bin/$applet"
  done
  with_libraries "$busybox" "$1/usr"
  with_libraries "$2" "$1/usr"
  printf '[Runtime]\nname=%s\nruntime=%s/%s/stable\nsdk=%s/%s/stable\n' "$flatpak_runtime" \
    "$flatpak_runtime" "$arch" "$flatpak_runtime" "$arch" >"$1/metadata"
}

# build_app DIR CLIENT KIND: the app's build directory, finished: its
# launcher, its client and its entry, which flatpak exports with an Exec of
# its own.
build_app() {
  flatpak_as_desktop build-init "$1" com.spotify.Client "$flatpak_runtime" "$flatpak_runtime" stable
  mkdir -p "$1/files/bin" "$1/files/share/applications" "$(dirname "$1/files${flatpak_app_client#/app}")" ||
    fail "cannot lay out the app"
  cp "$2" "$1/files${flatpak_app_client#/app}" && launcher_script "$3" "$flatpak_app_client" >"$1/files/bin/spotify" &&
    chmod 755 "$1/files/bin/spotify" || fail "cannot lay out the app"
  printf '%s\n' '[Desktop Entry]' Type=Application Name=Spotify 'Exec=spotify %U' \
    Terminal=false 'MimeType=x-scheme-handler/spotify;' 'Categories=Audio;Music;Player;AudioVideo;' \
    >"$1/files/share/applications/com.spotify.Client.desktop"
  [ -z "$installer_owner" ] || chown -R "$installer_owner" "$1" || fail "cannot hand $1 to $installer_owner"
  flatpak_as_desktop build-finish --command=spotify "$1"
}

lay_out_real_flatpak() {
  require bwrap bubblewrap busybox busybox-static ldd libc-bin
  local build=$scratch/flatpak-build
  # The system's installation is an empty one of the scratch's, so that
  # neither the machine's Flatpaks nor anything written to them is in
  # reach. flatpak opens its repository for any account, and makes it only
  # for root, whom the case runs as.
  desktop+=(FLATPAK_SYSTEM_DIR="$scratch/flatpak-system")
  "${desktop[@]}" flatpak --system remotes >>"$scratch/flatpak.log" 2>&1 || fail "flatpak --system remotes failed"
  mkdir -p "$build"
  as_home_owner "$build"
  build_runtime "$build/runtime" "$1"
  flatpak_as_desktop build-export "$build/repo" "$build/runtime" stable
  flatpak_as_desktop --user remote-add --no-gpg-verify playstate "$build/repo"
  flatpak_as_desktop --user install --noninteractive playstate "$flatpak_runtime"
  build_app "$build/app" "$1" "$2"
  flatpak_as_desktop build-export "$build/repo" "$build/app" stable
  flatpak_as_desktop --user install --noninteractive playstate com.spotify.Client
  mkdir -p "$system_share/applications"
  ln -s "$scratch/home/.local/share/flatpak/exports/share/applications/com.spotify.Client.desktop" \
    "$system_share/applications/com.spotify.Client.desktop" || fail "cannot link the app's exported entry"
}

lay_out_flatpak_stand_in() {
  install_client "$1" "$flatpak_client"
  mkdir -m 1777 /tmp/flatpak-instances
  # Each instance is a file named by the PID of its `flatpak run`, holding
  # the client's, the sandbox's stand-in. Until it is four seconds old an
  # instance is listed, ended or not, as the real one lists an instance whose
  # lock it finds too recent to judge.
  local streams='' wait='wait "$!"'
  [ "$2" = foreground ] || streams='</dev/null >/dev/null 2>&1' wait=''
  write_executable /usr/bin/flatpak <<EOF
#!/bin/sh
instances=/tmp/flatpak-instances
running() {
  state=\$(sed 's/.*) //' "/proc/\$1/stat" 2>/dev/null) && [ "\${state%% *}" != Z ]
}
listed() {
  running "\$(cat "\$1")" || [ \$((\$(date +%s) - \$(stat -c %Y "\$1"))) -lt 4 ]
}
case "\$1" in
  run)
    shift
    while [ "\${1#--}" != "\$1" ]; do shift; done
    [ "\$1" = com.spotify.Client ] || { echo "flatpak: no app \$1" >&2; exit 1; }
    shift
    for arg; do
      shift
      case "\$arg" in @@u | @@) ;; *) set -- "\$@" "\$arg" ;; esac
    done
    $flatpak_client "\$@" $streams &
    echo "\$!" >"\$instances/\$\$"
    $wait
    ;;
  ps)
    case "\$2" in
      --columns=application) columns='' ;;
      --columns=child-pid,application) columns=child-pid ;;
      *) echo "flatpak ps: only --columns=application or child-pid,application" >&2 && exit 1 ;;
    esac
    for instance in "\$instances"/*; do
      [ -s "\$instance" ] && listed "\$instance" || continue
      if [ -n "\$columns" ]; then
        printf '%s\tcom.spotify.Client\n' "\$(cat "\$instance")"
      else
        echo com.spotify.Client
      fi
    done
    exit 0
    ;;
  *) echo "flatpak: no command \$1" >&2; exit 1 ;;
esac
EOF
  mkdir -p "$system_share/applications"
  printf '%s\n' "$flatpak_desktop_entry" >"$system_share/applications/com.spotify.Client.desktop"
}
