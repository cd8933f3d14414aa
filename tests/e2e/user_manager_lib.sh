# shellcheck shell=bash
# shellcheck disable=SC2154  # $scratch: lib.sh
# A real systemd user manager inside the test's own namespaces, for the
# scripts that run a user unit; sourced after lib.sh. It runs as the account
# running the test (root of the test's user namespace, or root), with a clean
# environment as a login gives one, its runtime directory in the scratch, in
# a cgroup of its own under the test's (and a cgroup namespace, so that it
# sees no other), and with a /run of the namespace's own that tells it the
# machine was booted with systemd. Its log goes to $scratch/manager.log.
#
#   require_user_manager        skips (fails under CI) without the manager,
#                               systemctl or dbus-user-session's bus units
#   start_user_manager RUNTIME UNIT-PATH
#                               the manager, with RUNTIME as XDG_RUNTIME_DIR
#                               and UNIT-PATH as $SYSTEMD_UNIT_PATH (ending in
#                               ":", the system's directories follow); returns
#                               once it has started up. The caller registers
#                               stop_user_manager with at_exit
#   stop_user_manager           ends it, and whatever it started, and removes
#                               its cgroup
#   account_home                the home of the account it runs as, from the
#                               account database (the scratch home covers it)
#   user_ctl ARG...             systemctl --user, talking to it
#   unit_shows UNIT PROPERTY=VALUE...
#                               the unit has these properties now
#   unit_property UNIT PROPERTY its value
readonly manager_binary=/usr/lib/systemd/systemd
readonly user_units=/usr/lib/systemd/user
manager=''
manager_cgroup=''
manager_runtime=''

require_user_manager() {
  require "$manager_binary" systemd systemctl systemd "$user_units/dbus.socket" dbus-user-session
}

# The cgroup2 hierarchy: /sys/fs/cgroup itself, or beside the v1 ones.
cgroup2_root() {
  local dir
  for dir in /sys/fs/cgroup /sys/fs/cgroup/unified; do
    [ "$(stat -fc %T "$dir" 2>/dev/null)" = cgroup2fs ] && echo "$dir" && return 0
  done
  return 1
}

# new_manager_cgroup: a cgroup for the manager under the test's own, which
# must be this account's to write (root's, or one delegated to the account,
# as a session's user manager has); sets $manager_cgroup.
new_manager_cgroup() {
  local root own
  root=$(cgroup2_root) || fail "no cgroup2 hierarchy is mounted, which systemd --user needs"
  own=$root$(sed -n 's/^0:://p' /proc/self/cgroup)
  own=${own%/}
  if ! [ -w "$own" ] || ! [ -w "$own/cgroup.procs" ]; then
    local reason="the cgroup $own is not this account's, and systemd --user needs one to manage; run the test in a delegated one: systemd-run --user --scope -p Delegate=yes ctest ..."
    [ "${CI:-}" = true ] && fail "$reason"
    skip "$reason"
  fi
  manager_cgroup=$own/playstate-user-manager.${scratch##*.}
  mkdir "$manager_cgroup" || fail "cannot make the cgroup $manager_cgroup"
}

start_user_manager() {
  manager_runtime=$1
  new_manager_cgroup
  # The manager and systemctl look for this to tell that systemd booted the
  # machine; the namespace's own /run holds nothing else of the real one's.
  mount -t tmpfs -o mode=0755 playstate-run /run && mkdir -p /run/systemd/system || fail "cannot mount a /run of the test's own"
  : >"$scratch/manager.log"
  # In its cgroup first, then a cgroup namespace rooted there, where a cgroup2
  # mount shows that alone; its log target, the console, is the log file.
  local enter='mounts=$1 && shift && echo "$$" >"$0/cgroup.procs" && exec unshare --cgroup --mount sh -c "$mounts" "$@"'
  local mounts='mount -t cgroup2 playstate-cgroup /sys/fs/cgroup && mount --bind "$0" /dev/console && exec "$@"'
  sh -c "$enter" "$manager_cgroup" "$mounts" "$scratch/manager.log" \
    env -i HOME="$(account_home)" PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR="$manager_runtime" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$manager_runtime/bus" SYSTEMD_UNIT_PATH="$2" \
    "$manager_binary" --user --log-target=console --log-level=info &
  manager=$!
  wait_until 20 manager_started || fail "systemd --user did not start up: $(user_ctl is-system-running 2>&1)"
}

account_home() { getent passwd "$(id -u)" | cut -d: -f6; }

user_ctl() { XDG_RUNTIME_DIR=$manager_runtime systemctl --user "$@"; }

manager_started() {
  case "$(user_ctl is-system-running 2>/dev/null)" in
    running | degraded) return 0 ;;
    *) return 1 ;;
  esac
}

unit_property() { user_ctl show -p "$2" --value "$1"; }

unit_shows() {
  local name=$1 property
  shift
  for property in "$@"; do
    [ "$(unit_property "$name" "${property%%=*}")" = "${property#*=}" ] || return 1
  done
}

# Every process left in the cgroup's tree.
cgroup_processes() { find "$manager_cgroup" -name cgroup.procs -exec cat {} + 2>/dev/null; }

stop_user_manager() {
  [ -n "$manager" ] || return 0
  kill -TERM "$manager" 2>/dev/null
  wait_until 10 eval '! alive "$manager"' || kill -KILL "$manager" 2>/dev/null
  wait "$manager" 2>/dev/null
  manager=''
  local pids
  pids=$(cgroup_processes)
  # shellcheck disable=SC2086  # one PID a word
  [ -z "$pids" ] || kill -KILL $pids 2>/dev/null
  wait_until 5 eval '[ -z "$(cgroup_processes)" ]'
  find "$manager_cgroup" -depth -type d -exec rmdir {} + 2>/dev/null
}
