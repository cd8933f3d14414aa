# shellcheck shell=bash
# The end-to-end harness. Sourced by a script that runs as PID 1 of private
# PID and mount namespaces (namespaced.sh), so every process it sees is its
# own and every mount it makes ends with it.
#
# Setting up (once per script):
#   setup_follower PROGRAM [USER]
#                               scratch area, scratch home over the home of
#                               USER (default: the account running the test;
#                               the checkout and the build stay visible), a
#                               logging playerctl stand-in; then sets
#                               $scratch, $program and $state (read-only)
#   playerctl_logs SHELL-CODE   the stand-in logs its arguments, then runs this
#   install_toggle TOGGLE       puts the toggle beside the program, on its PATH;
#                               sets $toggle (read-only)
#   install_sync SYNC           the same for the sync; sets $sync (read-only)
#   hermetic_accounts FILTER    the account database, in this mount namespace
#                               only, is /etc/passwd run through the sed FILTER
#   unprivileged_account        the account a test runs a program as when
#                               permission bits must hold: as root the test
#                               account ($test_user, CI creates it); otherwise
#                               the one running the suite. Sets $unprivileged
#                               (its user ID) and $as_unprivileged (a prefix)
#   non_root_account            an account that is not root even in name, for
#                               programs that refuse root (sway, makepkg): as
#                               root the test account; otherwise the suite's
#                               own, given back its user ID by a nested user
#                               namespace. Sets $non_root, $non_root_home and
#                               $as_non_root (a prefix)
#   at_exit COMMAND...          runs COMMAND when the script ends, before the
#                               harness's own cleanup (which kills every
#                               background job left); last added runs first
#
# Running the program:
#   start_player [COMMAND...]   a process whose command line carries the marker
#                               (by default a sleep); sets $player
#   stop_player                 ends it
#   start_follower [--path DIRS] [--state FILE] [--stdout TARGET] [PREFIX...]
#                               runs the program in the background, with PATH
#                               set to DIRS (default: the stand-in, then the
#                               system), reading FILE (default $state), its
#                               output to TARGET (default $scratch/out; - for
#                               a closed descriptor 1), under an optional
#                               command PREFIX (strace, setpriv)
#   follow_fifo [OPTIONS...]    the usual start: the state file as a FIFO, the
#                               player, then start_follower OPTIONS
#   feed VALUE...               hands each VALUE to exactly one read of the
#                               FIFO state file
#   replace_state FILE VALUE    puts VALUE in FILE by rename, as careful
#                               writers do, so no read sees it half-written
#   finish [SIGNAL]             the one way a run ends: stops the player (or
#                               sends SIGNAL to the program), waits for the
#                               program to exit and sets $status
#
# Watching it:
#   children_of PID             PID's children, one a line
#   program_pid                 the program's PID, also under a PREFIX
#   holds_open PID FILE         PID has a descriptor open on FILE
#   write_to_reader FIFO TEXT   writes TEXT to FIFO only if a reader has it
#                               open or is opening it
#   wchan PID                   the kernel function PID sleeps in, if any
#   blocked_opening PID         PID is blocked opening a FIFO
#   in_nanosleep PID            PID sleeps in nanosleep
#   voluntary_switches PID      the times PID has given up the CPU to wait
#   wait_passes N               waits until the program has run N more passes
#   follower_pausing            the program sleeps between passes: no read
#                               or command of a pass is under way
#   alive PID                   PID exists and is no zombie
#   asleep_in_poll PID          PID sleeps in poll with no timeout (x86-64's
#                               poll, or the ppoll that arm64 has instead)
#   kernel_shows FACT...        each kernel fact the waits above rest on holds
#                               for a process in a known state, or the test
#                               fails naming the kernel, the fact and what it
#                               saw: pause, fifo, fifo_open, lock, poll, sleeps
#   wait_until SECONDS COMMAND...
#                               polls COMMAND until it succeeds, for at most
#                               SECONDS (decimals allowed)
#
# Judging it:
#   expect_run STATUS STDOUT CALLS
#                               the finished run, byte for byte
#   call_actions                the stand-in's calls so far, one action (play
#                               or pause) a line; fails on a call that does
#                               not pick the watched player alone
#   expect_calls ACTION...      the stand-in's calls are these, in order
#   fail MESSAGE                fails the test, showing the run's output; from
#                               a command substitution or a pipe too
#   skip REASON                 reports the test skipped (status 77); from a
#                               command substitution or a pipe too
#   require TOOL PACKAGE [TOOL PACKAGE]...
#                               skips naming every missing TOOL and its
#                               package, and fails under CI=true
#
# Locks and descriptors:
#   hold_directory_lock DIR     takes the writers' lock on DIR (an flock, as
#                               the toggle and the sync take it) in another
#                               process, held once it returns
#   release_directory_lock      lets it go, and waits for the holder to end
#   waits_for_lock PID          PID is blocked waiting for an flock
#   holds_lock PID FILE         PID holds an flock on FILE
#   on_dev_null PID FD          PID's descriptor FD is open on /dev/null
#
# Ending a writer inside its replacement of the state file:
#   stop_before_rename          sets $before_rename, a command PREFIX: strace
#                               runs the writer and stops it (SIGSTOP) once its
#                               first fsync, the temporary file's, returns
#   stopped_before_rename DIR   the writer so stopped, its temporary file in DIR
#   end_stopped_writer RUNNER SIGNAL
#                               sends SIGNAL to the writer that RUNNER, the
#                               prefix's strace, stopped, then SIGCONT; waits
#                               for RUNNER and sets $status, the writer's
#   ended_by SIGNAL             $status is that of a process SIGNAL ended
#   holds_whole_value FILE      FILE holds 0 or 1 and a line feed, no more
#
# Constants: $marker, $test_user, $paused_line (shown on a change to 0), $playing_line (on 1),
# $ending_signals (the signals a writer holds while it replaces the file).

set -u
# shellcheck source=home_cover.sh
source "$(dirname "${BASH_SOURCE[0]}")/home_cover.sh"
readonly marker=/usr/bin/spotify
# The unprivileged account that tests needing one run as, when root.
readonly test_user=${PLAYSTATE_TEST_USER:-playstate-test}
# shellcheck disable=SC2034  # for the scripts that source this
readonly paused_line=$'\xef\x81\x8b'
# shellcheck disable=SC2034
readonly playing_line=$'\xef\x81\x8c'
# What ends a writer: a session's end or the user manager (SIGTERM), ^C
# (SIGINT), a terminal closed (SIGHUP). Each must wait for its replacement
# of the state file to be done.
# shellcheck disable=SC2034
readonly ending_signals=(TERM INT HUP)
player=''
follower=''
follower_state=''
status=''
exit_hooks=()

fail() {
  echo "FAIL: $*" >&2
  local log
  if [ -n "${scratch:-}" ]; then
    [ -f "$scratch/out" ] && { echo "--- stdout:"; od -c "$scratch/out" | head -20; } >&2
    [ -f "$scratch/err" ] && { echo "--- stderr:"; head -20 "$scratch/err"; } >&2
    [ -f "$scratch/calls" ] && { echo "--- playerctl calls:"; head -20 "$scratch/calls"; } >&2
    for log in "$scratch"/*.log; do
      [ -f "$log" ] && { echo "--- ${log##*/}:"; tail -n 10 "$log"; } >&2
    done
  fi
  # In a command substitution or a pipe, exit would end only that subshell,
  # and the script would go on with an empty value: the script is told too.
  [ "$BASHPID" = "$$" ] || kill -s USR1 "$$"
  exit 1
}
trap 'exit 1' USR1

skip() {
  # As in fail: from a subshell the script is told too, and the reason goes
  # where no command substitution takes it.
  if [ "$BASHPID" = "$$" ]; then
    echo "SKIPPED: $*"
  else
    echo "SKIPPED: $*" >&2
    kill -s USR2 "$$"
  fi
  exit 77
}
trap 'exit 77' USR2

# Under CI every tool is installed, so there a skip would hide a broken setup.
# Every missing tool is named at once, so that one install sets up the test.
require() {
  local missing=() packages=() reason
  while [ $# -ge 2 ]; do
    if ! command -v "$1" >/dev/null && ! [ -e "$1" ]; then
      missing+=("$1")
      [[ " ${packages[*]} " == *" $2 "* ]] || packages+=("$2")
    fi
    shift 2
  done
  [ ${#missing[@]} = 0 ] && return 0
  if [ ${#missing[@]} = 1 ]; then
    reason="${missing[0]} is missing"
  else
    reason="$(IFS=, && echo "${missing[*]}" | sed 's/,/, /g') are missing"
  fi
  if [ ${#packages[@]} = 1 ]; then
    reason+=" (package ${packages[0]})"
  else
    reason+=" (packages $(IFS=, && echo "${packages[*]}" | sed 's/,/, /g'))"
  fi
  [ "${CI:-}" = true ] && fail "$reason"
  skip "$reason"
}

at_exit() {
  exit_hooks+=("$(printf '%q ' "$@")")
}

run_exit_hooks() {
  local i
  for ((i = ${#exit_hooks[@]} - 1; i >= 0; i--)); do
    eval "${exit_hooks[i]}"
  done
  # Whatever the script left running in the background ends with it.
  local jobs
  jobs=$(jobs -p)
  # shellcheck disable=SC2086
  [ -n "$jobs" ] && kill -KILL $jobs 2>/dev/null
  wait 2>/dev/null
  # A checkout kept inside the covered home is bound onto a directory of the
  # scratch, which stays busy, and so left behind, while that mount stands.
  [ -n "${covered_home:-}" ] && umount -R -l "$covered_home"
  [ -n "${scratch:-}" ] && rm -rf "$scratch"
}
trap run_exit_hooks EXIT

alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

asleep_in_poll() {
  local call
  read -ra call <"/proc/$1/syscall" 2>/dev/null || return 1
  case "$(uname -m)" in
    x86_64) [ "${call[0]}" = 7 ] && [[ ${call[3]} == 0xffffffff || ${call[3]} == 0xffffffffffffffff ]] ;;
    aarch64) [ "${call[0]}" = 73 ] && [ "${call[3]}" = 0x0 ] ;;
    *) return 1 ;;
  esac
}

# Microseconds since the epoch: SECONDS counts whole seconds, which would
# let a one-second deadline pass at any moment of the first second.
now_us() { echo "${EPOCHREALTIME/./}"; }

# seconds_to_us 1.5 -> 1500000
seconds_to_us() {
  local whole=${1%%.*} fraction=0
  [[ $1 == *.* ]] && fraction=${1#*.}000000 && fraction=${fraction:0:6}
  echo $((10#${whole:-0} * 1000000 + 10#$fraction))
}

wait_until() {
  local deadline=$(($(now_us) + $(seconds_to_us "$1")))
  shift
  until "$@"; do
    [ "$(now_us)" -lt "$deadline" ] || return 1
    sleep 0.01
  done
}

setup_follower() {
  [ -x "$1" ] || fail "no program at $1"
  [ "$$" = 1 ] || fail "not in a private PID namespace; run through namespaced.sh"
  grep -q '^playstate-tmp /tmp ' /proc/self/mounts || fail "/tmp is not private; run through namespaced.sh"
  # Under the private /tmp rather than $TMPDIR, which could lie inside the
  # home mounted over.
  scratch=$(mktemp -d /tmp/playstate-e2e.XXXXXX) || fail "mktemp"
  readonly scratch
  chmod 755 "$scratch"
  mkdir -p "$scratch/bin" "$scratch/home/.scripts"
  cp "$1" "$scratch/bin/playstate-follow"
  readonly program="$scratch/bin/playstate-follow"
  readonly state="$scratch/home/.scripts/playstate"
  : >"$scratch/calls"
  playerctl_logs "exit 0"
  local user=${2:-$(id -u)} account_home
  account_home=$(getent passwd "$user" | cut -d: -f6)
  [ -n "$account_home" ] || fail "no home directory for user $user"
  if [ $# -gt 1 ]; then
    # The program runs as USER, whose stand-in must be able to log. In a user
    # namespace, USER is the account that owns everything here already.
    { ! real_root || chown -R "$user:" "$scratch/home"; } && chmod 666 "$scratch/calls" ||
      fail "cannot hand the scratch home to $user"
  fi
  local keep
  IFS=: read -ra keep <<<"${PLAYSTATE_KEEP:-}"
  cover_home "$account_home" "$scratch/home" "${keep[@]}" || fail "cannot mount a scratch home over $account_home"
  covered_home=$(readlink -f -- "$account_home")
}

playerctl_logs() {
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>%q\n%s\n' "$scratch/calls" "$1" >"$scratch/bin/playerctl"
  chmod 755 "$scratch/bin/playerctl"
}

# install_beside PROGRAM NAME: a copy of PROGRAM in the stand-in's directory.
install_beside() {
  [ -x "$1" ] || fail "no $2 at $1"
  cp "$1" "$scratch/bin/$2"
}

install_toggle() {
  install_beside "$1" playstate-toggle
  # shellcheck disable=SC2034  # for the scripts that source this
  readonly toggle="$scratch/bin/playstate-toggle"
}

install_sync() {
  install_beside "$1" playstate-sync
  # shellcheck disable=SC2034  # for the scripts that source this
  readonly sync="$scratch/bin/playstate-sync"
}

hermetic_accounts() {
  sed "$1" /etc/passwd >"$scratch/passwd"
  printf 'passwd: files\ngroup: files\nshadow: files\n' >"$scratch/nsswitch.conf"
  mount --bind "$scratch/passwd" /etc/passwd || fail "cannot mount over /etc/passwd"
  mount --bind "$scratch/nsswitch.conf" /etc/nsswitch.conf || fail "cannot mount over /etc/nsswitch.conf"
}

# The test account must exist where the suite runs as root; CI creates it.
require_test_user() {
  getent passwd "$test_user" >/dev/null && return 0
  [ "${CI:-}" = true ] && fail "no test user $test_user (CI creates it)"
  skip "no test user $test_user: create it, or name another in PLAYSTATE_TEST_USER"
}

# Real root maps every ID to itself; a user namespace maps a few.
real_root() { [ "$(id -u)" = 0 ] && awk '$1 == 0 && $2 == 0 && $3 == 4294967295 { found = 1 } END { exit !found }' /proc/self/uid_map; }

# shellcheck disable=SC2034  # $unprivileged is for the scripts that source this
unprivileged_account() {
  if ! real_root; then
    # The suite's own account, as root of its user namespace: without
    # capabilities that root is held to the permission bits like any account.
    as_unprivileged=(setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-all --)
    unprivileged=$(id -u)
    return 0
  fi
  require_test_user
  unprivileged=$(id -u "$test_user")
  # By number: a test may take the account's record away.
  as_unprivileged=(setpriv --reuid="$unprivileged" --regid="$(id -g "$test_user")" --clear-groups --)
  "${as_unprivileged[@]}" true 2>/dev/null || fail "cannot run as $test_user"
}

non_root_account() {
  if real_root; then
    require_test_user
    non_root=$test_user
    as_non_root=(setpriv --reuid="$test_user" --regid="$test_user" --init-groups --)
  else
    non_root=$(awk '$1 == 0 { print $2 }' /proc/self/uid_map)
    as_non_root=(unshare --user --map-user="$non_root" --map-group="$(awk '$1 == 0 { print $2 }' /proc/self/gid_map)" --)
  fi
  if ! "${as_non_root[@]}" true 2>/dev/null; then
    [ "${CI:-}" = true ] && fail "cannot run as user $non_root"
    skip "cannot run as user $non_root, which is not root"
  fi
  non_root_home=$(getent passwd "$non_root" | cut -d: -f6)
  [ -n "$non_root_home" ] || fail "no home directory for user $non_root"
}

player_started() { tr '\0' ' ' <"/proc/$player/cmdline" 2>/dev/null | grep -q "^$marker "; }

start_player() {
  if [ $# = 0 ]; then
    set -- sleep 1000
  fi
  bash -c 'exec -a "$0" "$@"' "$marker" "$@" &
  player=$!
  wait_until 10 player_started || fail "the player did not start"
}

stop_player() {
  kill -KILL "$player"
  wait "$player" 2>/dev/null
  player=''
}

start_follower() {
  local dirs="$scratch/bin:/usr/bin:/bin" out="$scratch/out"
  follower_state=$state
  while [ $# -gt 0 ]; do
    case "$1" in
      --path) dirs=$2 && shift 2 ;;
      --state) follower_state=$2 && shift 2 ;;
      --stdout) out=$2 && shift 2 ;;
      *) break ;;
    esac
  done
  if [ "$out" = - ]; then
    PATH="$dirs" "$@" "$program" >&- 2>"$scratch/err" &
  else
    PATH="$dirs" "$@" "$program" >"$out" 2>"$scratch/err" &
  fi
  follower=$!
}

follow_fifo() {
  mkfifo "$state"
  start_player
  start_follower "$@"
}

# The kernel's list ends with a space, which a test comparing PIDs as words
# must not keep.
children_of() {
  local pids=()
  # The list has no line feed, so read reports an end of file even when it
  # has read the list.
  read -ra pids <"/proc/$1/task/$1/children" 2>/dev/null
  [ ${#pids[@]} = 0 ] || printf '%s\n' "${pids[@]}"
}

# The follower itself, or the child running the program when it runs under
# a prefix that does not exec it (strace).
program_pid() {
  local pid
  for pid in "$follower" $(children_of "$follower"); do
    [ "$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1)" = "$program" ] && echo "$pid" && return 0
  done
  return 1
}

wchan() { cat "/proc/$1/wchan" 2>/dev/null; }

# Opening a FIFO for reading blocks in this kernel function until a writer
# comes. Seen there, the program's previous read is over and its pipe gone.
blocked_opening() { [ "$(wchan "$1")" = wait_for_partner ]; }

program_blocked_opening() {
  local pid
  pid=$(program_pid) && blocked_opening "$pid"
}

holds_open() {
  local fd
  for fd in "/proc/$1/fd/"*; do
    [ "$fd" -ef "$2" ] && return 0
  done
  return 1
}

# hand_over VALUE: writes VALUE to a reader that is opening the FIFO, if
# there is one. A non-blocking writer can open a FIFO only while someone
# has it open for reading, which a reader still blocked in its open counts
# as; the program holding no descriptor of it, that reader is a new read.
# Opening a FIFO to write without blocking succeeds only while a reader has
# it open or is opening it.
write_to_reader() { printf %s "$2" | dd of="$1" oflag=nonblock conv=notrunc status=none 2>/dev/null; }

hand_over() {
  local pid
  pid=$(program_pid) && ! holds_open "$pid" "$follower_state" && write_to_reader "$follower_state" "$1"
}

# A writer that opened while the previous read was still under way would join
# that read, so each value waits until the program opens the FIFO anew.
feed() {
  local value
  for value in "$@"; do
    wait_until 5 hand_over "$value" || fail "the follower did not come to read the state file for '$value'"
  done
}

replace_state() {
  printf '%s\n' "$2" >"$1.new.$BASHPID" && mv -f "$1.new.$BASHPID" "$1"
}

in_nanosleep() { [ "$(wchan "$1")" = hrtimer_nanosleep ]; }
follower_pausing() { in_nanosleep "$follower"; }


# Every pass sleeps once, so the voluntary context switches bound the passes
# from above: good enough to wait for "at least N passes have gone by" with no
# tool. An exact count needs the state file's reads (soak_test.sh watches them
# with inotify).
voluntary_switches() { sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "/proc/$1/status"; }
passes() { voluntary_switches "$follower"; }
passes_reached() { [ "$(passes)" -ge "$1" ]; }
# A pass may be slow (a sanitized build reading a huge file on a busy
# machine): the wait fails only when no pass ends for ten seconds, rather
# than when N of them take longer than that.
wait_passes() {
  local target=$(($(passes) + $1 + 1))
  until passes_reached "$target"; do
    wait_until 10 passes_reached $(($(passes) + 1)) || fail "the follower made no progress"
  done
}

finish() {
  if [ $# -gt 0 ]; then
    kill -s "$1" "$follower"
  elif [ -n "$player" ]; then
    stop_player
  fi
  local deadline=$(($(now_us) + 10000000))
  while alive "$follower"; do
    [ "$(now_us)" -lt "$deadline" ] || fail "the follower did not end"
    if [ -p "$follower_state" ]; then
      # A pass may be blocked opening the FIFO: an empty write lets it end.
      timeout 0.2 sh -c ': >"$1"' sh "$follower_state" 2>/dev/null
    else
      sleep 0.01
    fi
  done
  wait "$follower"
  status=$?
  follower=''
}

call_actions() {
  local call
  while IFS= read -r call; do
    case "$call" in
      "--player=spotify play" | "--player=spotify pause") echo "${call#* }" ;;
      *) fail "playerctl called as '$call', not for the watched player alone" ;;
    esac
  done <"$scratch/calls"
}

expect_calls() {
  local actions
  actions=$(call_actions)
  [ "$actions" = "$(printf '%s\n' "$@")" ] || fail "playerctl calls: $(tr '\n' ' ' <"$scratch/calls")"
}

expect_run() {
  [ "$status" = "$1" ] || fail "exit status $status, expected $1"
  printf %s "$2" >"$scratch/expected"
  cmp -s "$scratch/out" "$scratch/expected" || fail "standard output differs"
  [ "$(cat "$scratch/calls")" = "$3" ] || fail "playerctl calls differ: $(tr '\n' ' ' <"$scratch/calls")"
}

# The holder is flock(1) itself, alive while the lock is held: the kernel
# lists a lock, and those waiting for it, only while its taker is alive.
# Its command opens a FIFO, which blocks until the release writes to it.
lock_holder=''
hold_directory_lock() {
  rm -f "$scratch/lock-held" "$scratch/lock-release"
  mkfifo "$scratch/lock-release" || fail "cannot make a FIFO"
  flock -o "$1" sh -c ': >"$0" && exec cat "$1" >/dev/null' "$scratch/lock-held" "$scratch/lock-release" &
  lock_holder=$!
  wait_until 5 test -e "$scratch/lock-held" || fail "the lock on $1 was not taken"
}

release_directory_lock() {
  timeout 5 sh -c ': >"$0"' "$scratch/lock-release" || fail "the lock holder is gone"
  wait "$lock_holder"
  lock_holder=''
  rm -f "$scratch/lock-held" "$scratch/lock-release"
}

# The kernel lists each process blocked on a lock as "N: -> FLOCK ... PID".
waits_for_lock() { awk -v pid="$1" '$2 == "->" && $3 == "FLOCK" && $6 == pid { found = 1 } END { exit !found }' /proc/locks; }

# The kernel lists a held one as "N: FLOCK ADVISORY WRITE PID MAJ:MIN:INODE ...".
holds_lock() {
  local inode
  inode=$(stat -c %i "$2" 2>/dev/null) &&
    awk -v pid="$1" -v inode="$inode" '$2 == "FLOCK" && $5 == pid && split($6, id, ":") == 3 && id[3] == inode { found = 1 } END { exit !found }' /proc/locks
}

on_dev_null() { [ "$(readlink "/proc/$1/fd/$2" 2>/dev/null)" = /dev/null ]; }

# The writer's temporary file is written and synced, and the rename comes
# next but one (after the close): a signal sent while it is stopped there
# comes before the rename, unless the writer holds it. One sent as the
# rename is entered would come only after it, and prove nothing.
stop_before_rename() {
  require strace strace
  # A job the script starts in the background has SIGINT ignored, which the
  # writer would keep: it gets each ending signal as a terminal sends it.
  # shellcheck disable=SC2034  # for the scripts that source this
  before_rename=(env --default-signal="$(IFS=, && echo "${ending_signals[*]}")"
    strace -o "$scratch/strace.log" -e trace=fsync -e inject=fsync:signal=STOP:when=1)
}

stopped_before_rename() {
  grep -qx -- '--- stopped by SIGSTOP ---' "$scratch/strace.log" 2>/dev/null &&
    compgen -G "$1/.playstate.??????" >/dev/null
}

end_stopped_writer() {
  local runner=$1 signal=$2 writer
  writer=$(children_of "$runner")
  [ -n "$writer" ] || fail "strace runs no writer"
  kill -s "$signal" "$writer" && kill -CONT "$writer" 2>/dev/null
  wait_until 5 eval '! alive "$runner"' || fail "the writer did not end on SIG$signal"
  wait "$runner"
  status=$?
}

ended_by() { [ "$status" = $((128 + $(kill -l "$1"))) ]; }

holds_whole_value() { grep -qx '[01]' "$1" && [ "$(wc -c <"$1")" = 2 ]; }

# --- The kernel facts the waits rest on, each tried on a process whose state
# is known, so that a kernel that shows them otherwise is named as the cause
# rather than the program.

# kernel_lacks WHAT SEEN TESTS: fails, naming the kernel, the fact and what
# was seen.
kernel_lacks() {
  fail "this kernel ($(uname -r)) shows $2 for $1; $3 cannot run here"
}

# kernel_fact_pause: a process in nanosleep has that wchan.
kernel_fact_pause() {
  sleep 1000 &
  local pid=$!
  wait_until 5 in_nanosleep "$pid" ||
    kernel_lacks "a process in nanosleep (a sleep)" "wchan '$(wchan "$pid")'" "the tests that wait for the follower's pause between passes"
  kill "$pid"
}

# kernel_fact_fifo: with no reader a non-blocking writer cannot open a FIFO;
# with one blocked opening it, it can, and the reader then holds a
# descriptor /proc shows as the FIFO itself.
kernel_fact_fifo() {
  local fifo=$scratch/kernel-fifo pid
  mkfifo "$fifo"
  ! write_to_reader "$fifo" x ||
    kernel_lacks "a FIFO no one reads" "a non-blocking writer opening it" "the FIFO-fed tests"
  (exec 3<"$fifo" && exec sleep 1000) &
  pid=$!
  wait_until 5 write_to_reader "$fifo" x ||
    kernel_lacks "a process blocked opening a FIFO" "no reader to a non-blocking writer" "the FIFO-fed tests"
  wait_until 5 holds_open "$pid" "$fifo" ||
    kernel_lacks "a process reading a FIFO" "descriptors $(ls -l "/proc/$pid/fd/" 2>&1 | tr '\n' ' ')" "the FIFO-fed tests"
  kill "$pid"
  rm "$fifo"
}

# kernel_fact_fifo_open: a process blocked opening a FIFO has that wchan.
kernel_fact_fifo_open() {
  local fifo=$scratch/kernel-fifo pid
  mkfifo "$fifo"
  (exec 3<"$fifo") &
  pid=$!
  wait_until 5 blocked_opening "$pid" ||
    kernel_lacks "a process blocked opening a FIFO" "wchan '$(wchan "$pid")'" "what waits for the follower to open its FIFO"
  kill "$pid"
  rm "$fifo"
}

# kernel_fact_lock: a process waiting for a flock(2) lock that a live
# process holds is listed as its waiter in /proc/locks.
kernel_fact_lock() {
  local dir=$scratch/kernel-lock pid
  mkdir "$dir"
  hold_directory_lock "$dir"
  flock "$dir" true &
  pid=$!
  wait_until 5 waits_for_lock "$pid" ||
    kernel_lacks "a process waiting for a flock lock" "/proc/locks '$(tr '\n' ' ' </proc/locks)'" \
      "the tests of a writer waiting for another's lock"
  release_directory_lock
  wait "$pid"
  rmdir "$dir"
}

# kernel_fact_poll: a process in poll with no timeout is seen as such.
kernel_fact_poll() {
  # Without python3 the tests that rest on this skip, but under CI.
  command -v python3 >/dev/null || [ "${CI:-}" = true ] || return 0
  require python3 python3
  python3 -c 'import select; select.poll().poll()' &
  local pid=$!
  wait_until 5 asleep_in_poll "$pid" ||
    kernel_lacks "a process in poll with no timeout, on $(uname -m)" "syscall '$(cat "/proc/$pid/syscall" 2>&1)'" \
      "the tests that wait for the sync to come to rest"
  kill "$pid"
}

# kernel_fact_sleeps: every sleep of a process counts as a voluntary context
# switch (a shell waiting for 20 children).
kernel_fact_sleeps() {
  sh -c 'i=0; while [ $i -lt 20 ]; do sleep 0.01; i=$((i + 1)); done; exec sleep 1000' &
  local pid=$!
  wait_until 10 eval '[ "$(tr -d "\0" <"/proc/$pid/cmdline" 2>/dev/null)" = sleep1000 ]' || fail "the shell did not sleep 20 times"
  [ "$(voluntary_switches "$pid")" -ge 20 ] 2>/dev/null ||
    kernel_lacks "a process that slept 20 times" "voluntary_ctxt_switches '$(voluntary_switches "$pid")'" "the tests that count the follower's passes"
  kill "$pid"
}

kernel_shows() {
  local fact
  for fact in "$@"; do
    "kernel_fact_$fact"
  done
}
