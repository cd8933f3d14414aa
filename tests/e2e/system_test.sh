#!/usr/bin/env bash
# Scenario tests of the real program. Usage: system_test.sh PROGRAM TEST
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
setup_follower "$1"
test_name=$2

test_player_not_running_at_start_gives_only_the_empty_line() {
  echo 1 >"$state"  # a read would act on it, so a read would show
  start_follower
  finish
  expect_run 0 $'\n' ""
}

test_player_ending_mid_pass_lets_the_pass_finish_then_ends_the_run() {
  follow_fifo
  feed 1
  stop_player
  finish
  expect_run 0 "$playing_line"$'\n\n' "--player=spotify play"
}

test_glyph_line_is_flushed_before_the_command_runs() {
  playerctl_logs 'echo "playerctl $*"'  # writes to the follower's stdout
  follow_fifo
  feed 1
  wait_until 5 grep -q '^playerctl --player=spotify play$' "$scratch/out" || fail "no command output"
  alive "$follower" || fail "the follower ended early"
  [ "$(cat "$scratch/out")" = "$playing_line"$'\nplayerctl --player=spotify play' ] || fail "line not flushed before the command"
  finish
  expect_run 0 "$playing_line"$'\nplayerctl --player=spotify play\n\n' "--player=spotify play"
}

test_missing_or_unreadable_state_file_changes_nothing() {
  start_player
  start_follower
  wait_passes 3  # the state file is missing
  mkdir "$state"
  wait_passes 3  # a directory stands in its place
  rmdir "$state"
  : >"$state"
  wait_passes 3  # empty
  rm "$state"
  mkfifo "$state"
  feed 0
  finish
  expect_run 0 "$paused_line"$'\n\n' "--player=spotify pause"
  [ ! -s "$scratch/err" ] || fail "unexpected standard error: $(cat "$scratch/err")"
}

test_state_file_that_never_ends_costs_bounded_memory_and_changes_nothing() {
  # The sanitizer's quarantine would keep every pass's freed token resident.
  [ -z "${PLAYSTATE_SANITIZED:-}" ] || export ASAN_OPTIONS="${ASAN_OPTIONS:-}:quarantine_size_mb=0"
  ln -s /dev/zero "$state"
  start_player
  start_follower
  wait_passes 10
  local peak_kb
  peak_kb=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$follower/status")
  # The token limit is 16 MiB, and the token grows to it in one step.
  [ "$peak_kb" -lt $((32 * 1024)) ] || fail "peak RSS $peak_kb kB on /dev/zero"
  replace_state "$state" 1
  wait_until 5 test -s "$scratch/calls" || fail "the good value was not acted on"
  finish
  expect_run 0 "$playing_line"$'\n\n' "--player=spotify play"
  echo "peak RSS on /dev/zero: $peak_kb kB"
}

test_failing_playerctl_is_neither_repeated_nor_fatal() {
  playerctl_logs "exit 3"
  follow_fifo
  feed 1 1 0
  finish
  expect_run 0 "$playing_line"$'\n'"$paused_line"$'\n\n' $'--player=spotify play\n--player=spotify pause'
}

test_missing_playerctl_is_reported_by_the_shell_and_the_run_goes_on() {
  mkdir "$scratch/empty"
  follow_fifo --path "$scratch/empty"
  feed 1 0
  finish
  expect_run 0 "$playing_line"$'\n'"$paused_line"$'\n\n' ""
  [ "$(grep -c 'playerctl.*not found' "$scratch/err")" = 2 ] || fail "no shell message: $(cat "$scratch/err")"
}

test_home_comes_from_the_account_record_not_from_HOME() {
  # The record's home ends in a slash: plain concatenation doubles it.
  mkdir -p "$scratch/account/.scripts" "$scratch/elsewhere/.scripts"
  hermetic_accounts "s|^\([^:]*:[^:]*:$(id -u):[^:]*:[^:]*:\)[^:]*|\1$scratch/account/|"
  mkfifo "$scratch/account/.scripts/playstate"
  echo 1 >"$scratch/elsewhere/.scripts/playstate"
  echo 1 >"$state"
  start_player
  HOME="$scratch/elsewhere" start_follower --state "$scratch/account/.scripts/playstate"
  feed 0
  finish
  expect_run 0 "$paused_line"$'\n\n' "--player=spotify pause"
}

test_start_up_failures_are_one_line_on_stderr_and_status_1() {
  local uid record unreadable mode filter expected
  uid=$(id -u)
  record="^\([^:]*:[^:]*:$uid:[^:]*:[^:]*:\)[^:]*"
  # Without capabilities even root is held to the database's mode 000.
  unreadable=(setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-all --)
  while IFS='|' read -r mode filter expected; do
    hermetic_accounts "$filter"
    start_player
    if [ "$mode" = unreadable ]; then
      chmod 000 "$scratch/passwd"
      start_follower "${unreadable[@]}"
    else
      start_follower
    fi
    finish
    expect_run 1 "" ""
    [ "$(cat "$scratch/err")" = "$expected" ] || fail "$mode: standard error: $(cat "$scratch/err")"
    umount /etc/passwd /etc/nsswitch.conf
    stop_player
  done <<EOF
missing|/^[^:]*:[^:]*:$uid:/d|playstate-follow: no account record for user ID $uid
no_home|s/$record/\1/|playstate-follow: the account record for user ID $uid has no home directory
unreadable||playstate-follow: cannot read the account database for user ID $uid: Permission denied
EOF
}

test_unreadable_proc_gives_the_error_line_then_the_empty_line() {
  [ -z "${PLAYSTATE_SANITIZED:-}" ] || skip "the sanitizer runtime reads /proc at start, and this test hides it"
  mkdir -m 000 "$scratch/noproc"
  # A nested mount namespace, so the harness keeps its /proc; without
  # capabilities even root is held to the directory's mode.
  PATH="$scratch/bin:/usr/bin:/bin" unshare --mount sh -c 'mount --bind "$1" /proc && exec setpriv --inh-caps=-all \
      --ambient-caps=-all --bounding-set=-all -- "$2"' sh "$scratch/noproc" "$program" \
    >"$scratch/out" 2>"$scratch/err"
  status=$?
  expect_run 0 $'Error(13) opening /proc/\n\n' ""
}

test_no_signal_handlers_so_a_signal_ends_the_run_without_the_end_line() {
  # The sanitizer runtime's own handlers would hide the program's.
  [ -z "${PLAYSTATE_SANITIZED:-}" ] ||
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0"
  follow_fifo
  feed 1
  wait_until 5 test -s "$scratch/calls" || fail "no command ran"
  [ "$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$follower/status")" = 0000000000000000 ] ||
    fail "the follower catches signals"
  finish TERM
  expect_run 143 "$playing_line"$'\n' "--player=spotify play"
}

test_pass_runs_probe_sleep_read_then_act() {
  require strace strace
  # LeakSanitizer cannot run under ptrace; every other test still has it.
  [ -z "${PLAYSTATE_SANITIZED:-}" ] || export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
  follow_fifo strace -qq -o "$scratch/trace" -e trace=openat,nanosleep,clock_nanosleep,write,clone,clone3,vfork
  feed 1
  finish
  expect_run 0 "$playing_line"$'\n\n' "--player=spotify play"
  # One word per step: the /proc listing, the pause, the state read, a line
  # written, a command started.
  steps=$(sed -n -e 's|^openat([^"]*"/proc/", .*O_DIRECTORY.*|probe|p' -e 's|^\(clock_\)\{0,1\}nanosleep(.*|sleep|p' \
    -e 's|^openat([^"]*"[^"]*/\.scripts/playstate".*|read|p' -e 's|^write(1, .*|write|p' \
    -e 's|^\(clone3\{0,1\}\)(.*|run|p' -e 's|^vfork(.*|run|p' "$scratch/trace" | tr '\n' ' ')
  case "$steps" in
    # The player ends after the value is read: the next probe, or the one
    # after an empty read, ends the run.
    "probe sleep read write run probe write " | "probe sleep read write run probe "*"probe write ") ;;
    *) fail "steps in this order: $steps" ;;
  esac
}

gone() { ! alive "$1"; }

# The reader (a pipe, then a socket) takes one line and leaves, with the
# player up and the state unchanged: the program must end within about a
# second, by SIGPIPE (never with status 0, so a `while playstate-follow` loop
# ends too), and also when it was started with SIGPIPE ignored, as waybar
# starts it.
test_a_reader_that_leaves_ends_the_run_by_SIGPIPE() {
  echo 1 >"$state"
  start_player
  local disposition ignored
  for disposition in default ignored; do
    mkfifo "$scratch/pipe"
    head -n 1 <"$scratch/pipe" >"$scratch/head.out" &
    local reader=$!
    if [ "$disposition" = ignored ]; then
      ignored=$(bash -c 'trap "" PIPE; exec sed -n "s/^SigIgn:[[:space:]]*//p" /proc/self/status')
      (((16#$ignored >> 12) & 1)) || fail "the ignored case does not ignore SIGPIPE"
      start_follower --stdout "$scratch/pipe" bash -c 'trap "" PIPE; exec "$0"'
    else
      start_follower --stdout "$scratch/pipe"
    fi
    wait "$reader"
    wait_until 1.5 gone "$follower" || fail "$disposition: the program outlived its reader"
    wait "$follower"
    status=$?
    [ "$status" = 141 ] || fail "$disposition: exit status $status, expected 141 (SIGPIPE)"
    [ "$(cat "$scratch/head.out")" = "$playing_line" ] || fail "$disposition: the reader got $(od -c "$scratch/head.out")"
    rm "$scratch/pipe"
  done
  # A socket whose peer closes, as a bar that reads through one would.
  require python3 python3
  PATH="$scratch/bin:/usr/bin:/bin" python3 - "$program" <<'EOF_PY' || fail "socket: the program did not end by SIGPIPE"
import socket, subprocess, sys
ours, theirs = socket.socketpair()
program = subprocess.Popen([sys.argv[1]], stdout=theirs)
theirs.close()
line = ours.makefile("rb").readline()
ours.close()
try:
    status = program.wait(timeout=1.5)
except subprocess.TimeoutExpired:
    program.kill()
    sys.exit("the program outlived its reader")
sys.exit(0 if status == -13 and line == b"\xef\x81\x8c\n" else f"status {status}, line {line!r}")
EOF_PY
  expect_calls play play play
}

# A file, /dev/null or a closed descriptor 1 has no reader to lose: the
# program goes on driving the player and ends with it.
test_output_with_no_reader_to_lose_keeps_the_run_going() {
  local output
  for output in file null closed; do
    : >"$scratch/calls"
    echo 1 >"$state"
    start_player
    case "$output" in
      file) start_follower ;;
      null) start_follower --stdout /dev/null ;;
      closed) start_follower --stdout - ;;
    esac
    wait_until 5 test -s "$scratch/calls" || fail "$output: the value was not acted on"
    wait_passes 5
    alive "$follower" || fail "$output: the program ended with the player up"
    replace_state "$state" 0
    wait_until 5 grep -qx -- '--player=spotify pause' "$scratch/calls" || fail "$output: the change was not acted on"
    finish
    [ "$status" = 0 ] || fail "$output: exit status $status"
  done
  [ "$(cat "$scratch/out")" = "$playing_line"$'\n'"$paused_line" ] || fail "the file holds $(od -c "$scratch/out")"
}

# Started without one of its standard descriptors, the program has /dev/null
# there, where the state file or /proc would otherwise be opened, and its
# commands inherit it; the run goes on as ever.
test_a_closed_standard_descriptor_is_dev_null_and_the_run_goes_on() {
  local closed expected
  for closed in 0 1 2; do
    : >"$scratch/calls"
    : >"$scratch/out"
    echo 1 >"$state"
    start_player
    start_follower bash -c "exec \"\$0\" $closed>&-"
    wait_until 5 test -s "$scratch/calls" || fail "descriptor $closed closed: the value was not acted on"
    wait_passes 3
    on_dev_null "$follower" "$closed" ||
      fail "descriptor $closed is $(readlink "/proc/$follower/fd/$closed" || echo closed), not /dev/null"
    replace_state "$state" 0
    wait_until 5 grep -qx -- '--player=spotify pause' "$scratch/calls" ||
      fail "descriptor $closed closed: the change was not acted on"
    finish
    expected="$playing_line"$'\n'"$paused_line"$'\n\n'
    [ "$closed" = 1 ] && expected=''
    expect_run 0 "$expected" $'--player=spotify play\n--player=spotify pause'
  done
}

# The probe looks at every process, its own too: a follower whose own command
# line carries the marker sees the player running for as long as it runs.
test_a_follower_whose_command_line_carries_the_marker_sees_itself_and_keeps_running() {
  echo 1 >"$state"
  start_follower bash -c 'exec -a "$0" "$1"' "$marker-follow"
  wait_until 5 test -s "$scratch/calls" || fail "the value was not acted on"
  wait_passes 10
  alive "$follower" || fail "the follower ended with no other player"
  finish TERM
  expect_run 143 "$playing_line"$'\n' "--player=spotify play"
}

declare -F "test_$test_name" >/dev/null || fail "no such test: $test_name"
"test_$test_name"
echo "ok: $test_name"
