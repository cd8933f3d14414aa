#!/usr/bin/env bash
# Scenario tests of the toggle, alone, under load and beside the real
# follower. Usage: toggle_test.sh FOLLOWER TEST TOGGLE
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
test_name=$2
scripts_dir=''

# toggle_once [ARG...]: runs the toggle under the prefix $run_toggle, setting
# $status; its standard error goes to $scratch/err.
toggle_once() {
  "${run_toggle[@]}" "$toggle" "$@" 2>"$scratch/err"
  status=$?
}
run_toggle=()

# The state file's directory holds nothing but the state file (and the
# files named in $1, a space-separated list): no temporary file was left.
expect_no_leftovers() {
  local listing expected
  listing=$(ls -A "$scripts_dir" | tr '\n' ' ')
  expected=$(printf '%s\n' playstate ${1:-} | sort | tr '\n' ' ')
  [ "$listing" = "$expected" ] || fail "left in $scripts_dir: $listing"
}

expect_content() {
  local actual
  actual=$(od -An -c "$state" | tr -s ' ')
  [ "$actual" = "$(printf %b "$1" | od -An -c | tr -s ' ')" ] || fail "$2: the state file holds $actual"
}

test_flips_one_to_zero_and_everything_else_to_one() {
  local name before after
  while IFS='|' read -r name before after; do
    rm -rf "$scripts_dir"
    case "$before" in
      NO_DIRECTORY) ;;
      MISSING) mkdir "$scripts_dir" ;;
      *) mkdir "$scripts_dir" && printf %b "$before" >"$state" ;;
    esac
    toggle_once
    [ "$status" = 0 ] || fail "$name: exit status $status: $(cat "$scratch/err")"
    [ ! -s "$scratch/err" ] || fail "$name: standard error: $(cat "$scratch/err")"
    expect_content "$after" "$name"
    expect_no_leftovers
  done <<'EOF_CASES'
one|1\n|0\n
one_without_a_line_feed|1|0\n
one_with_sign_and_leading_zeros|+01\n|0\n
one_after_white_space|\n\t 1\n|0\n
one_then_other_tokens|1 0\n|0\n
digits_one_then_text|1abc\n|0\n
zero|0\n|1\n
two|2\n|1\n
minus_one|-1\n|1\n
out_of_the_32_bit_range|4294967297\n|1\n
no_number|x1\n|1\n
only_white_space| \n\t|1\n
empty||1\n
missing_file|MISSING|1\n
missing_scripts_directory|NO_DIRECTORY|1\n
EOF_CASES
}

test_keeps_the_permission_bits_and_gives_a_new_file_the_umask() {
  echo 0 >"$state"
  chmod 640 "$state"
  toggle_once
  [ "$status" = 0 ] && [ "$(stat -c %a "$state")" = 640 ] || fail "existing file: mode $(stat -c %a "$state")"
  rm "$state"
  run_toggle=(sh -c 'umask 027 && exec "$0" "$@"')
  toggle_once
  [ "$status" = 0 ] && [ "$(stat -c %a "$state")" = 640 ] || fail "new file under umask 027: mode $(stat -c %a "$state")"
  expect_content '1\n' "new file"
}

test_a_link_stays_a_link_and_its_target_gets_the_value() {
  local name link target
  mkdir "$scratch/home/elsewhere"
  while IFS='|' read -r name link target; do
    rm -f "$state" "$scratch/home/elsewhere/"*
    ln -s "$link" "$state"
    [ "$name" = to_a_missing_file ] || echo 1 >"$target"
    toggle_once
    [ "$status" = 0 ] || fail "$name: exit status $status: $(cat "$scratch/err")"
    [ -L "$state" ] && [ "$(readlink "$state")" = "$link" ] || fail "$name: the link is gone"
    [ "$(cat "$target")" = "$([ "$name" = to_a_missing_file ] && echo 1 || echo 0)" ] ||
      fail "$name: the target holds $(cat "$target")"
    expect_no_leftovers
    [ "$(ls -A "$scratch/home/elsewhere" | tr '\n' ' ')" = "${target##*/} " ] ||
      fail "$name: left beside the target: $(ls -A "$scratch/home/elsewhere")"
  done <<EOF_CASES
relative|../elsewhere/state|$scratch/home/elsewhere/state
absolute|$scratch/home/elsewhere/state|$scratch/home/elsewhere/state
to_a_missing_file|../elsewhere/new|$scratch/home/elsewhere/new
EOF_CASES
  # A chain of links ends at one file.
  rm -f "$state" "$scratch/home/elsewhere/"*
  echo 1 >"$scratch/home/elsewhere/state"
  ln -s state "$scratch/home/elsewhere/hop"
  ln -s ../elsewhere/hop "$state"
  toggle_once
  [ "$(cat "$scratch/home/elsewhere/state")" = 0 ] && [ -L "$scratch/home/elsewhere/hop" ] || fail "chain of links"
}

test_HOME_is_ignored() {
  mkdir -p "$scratch/elsewhere/.scripts"
  echo 1 >"$scratch/elsewhere/.scripts/playstate"
  echo 1 >"$state"
  run_toggle=(env HOME="$scratch/elsewhere")
  toggle_once
  [ "$status" = 0 ] || fail "exit status $status"
  expect_content '0\n' "the account's state file"
  [ "$(cat "$scratch/elsewhere/.scripts/playstate")" = 1 ] || fail "the file under \$HOME was written"
}

# Each failure: one line on standard error naming the path and the reason, a
# non-zero status, the state file as it was and no temporary file left. Run
# as an unprivileged account, since root would ignore the permission bits.
test_failures_leave_the_file_as_it_was() {
  local name prepare expected_status expected_err home=${account_scripts%/.scripts} uid
  uid=$unprivileged
  while IFS='|' read -r name prepare expected_status expected_err; do
    echo 1 >"$state"
    run_toggle=("${as_unprivileged[@]}")
    args=()
    undo() { :; }
    $prepare
    toggle_once "${args[@]}"
    [ "$status" = "$expected_status" ] || fail "$name: exit status $status, expected $expected_status"
    [ "$(cat "$scratch/err")" = "$expected_err" ] || fail "$name: standard error: $(cat "$scratch/err")"
    expect_content '1\n' "$name"
    expect_no_leftovers "${leftovers:-}"
    undo
  done <<EOF_CASES
unwritable_directory|deny_writes|1|playstate-toggle: cannot write $home/.scripts/playstate: Permission denied
full_file_system|fill_the_disk|1|playstate-toggle: cannot write $home/.scripts/playstate: No space left on device
an_argument|pass_an_argument|2|usage: playstate-toggle (it takes no arguments)
no_account_record|drop_the_record|1|playstate-toggle: no account record for user ID $uid
missing_home|point_home_nowhere|1|playstate-toggle: cannot create the directory $scratch/nowhere/.scripts: No such file or directory
full_file_system_with_standard_error_closed|fill_the_disk_with_standard_error_closed|1|
EOF_CASES
}

deny_writes() {
  chmod 555 "$scripts_dir"
  undo() { chmod 755 "$scripts_dir"; }
}
# The home the program sees is a bind mount made before this one, so the
# small file system is mounted on both paths.
fill_the_disk() {
  mount -t tmpfs -o "size=64k,mode=755,uid=$unprivileged" tmpfs "$scripts_dir" &&
    mount --bind "$scripts_dir" "$account_scripts" || fail "cannot mount a small file system"
  echo 1 >"$state"
  dd if=/dev/zero of="$scripts_dir/fill" bs=4k 2>/dev/null
  leftovers=fill
  undo() {
    umount "$account_scripts" "$scripts_dir"
    leftovers=''
  }
}
# Its message has nowhere to go, and must go into no file: not the sync's
# lock beside the state file, nor any other.
fill_the_disk_with_standard_error_closed() {
  fill_the_disk
  : >"$scripts_dir/.playstate-sync.lock"
  leftovers="fill .playstate-sync.lock"
  run_toggle+=(sh -c 'exec "$0" "$@" 2>&-')
  undo() {
    [ ! -s "$scripts_dir/.playstate-sync.lock" ] || fail "the lock holds $(cat "$scripts_dir/.playstate-sync.lock")"
    grep -rlF playstate-toggle "$scratch/home" && fail "the toggle's message went into a file"
    umount "$account_scripts" "$scripts_dir"
    leftovers=''
  }
}
pass_an_argument() { args=(--help); }
drop_the_record() {
  hermetic_accounts "/^[^:]*:[^:]*:$unprivileged:/d"
  undo() { umount /etc/passwd /etc/nsswitch.conf; }
}
point_home_nowhere() {
  hermetic_accounts "s|^\([^:]*:[^:]*:$unprivileged:[^:]*:[^:]*:\)[^:]*|\1$scratch/nowhere|"
  undo() { umount /etc/passwd /etc/nsswitch.conf; }
}

# A reader many times a millisecond, while toggles run four at a time: every
# read sees a whole value. The toggles go on until the reader has seen the
# file replaced 500 times, or for 20 seconds on a machine too slow for that,
# where 50 must do. Toggles that run at once take turns, so the value at the
# end is the parity of their count.
test_readers_never_see_a_partial_file_while_toggles_run_four_at_a_time() {
  echo 0 >"$state"
  (
    reads=0 replacements=0 last=0
    until [ -e "$scratch/stop" ]; do
      if ! IFS= read -r line <"$state" || { [ "$line" != 0 ] && [ "$line" != 1 ]; }; then
        printf 'read %d saw %q\n' "$reads" "$line" >>"$scratch/torn"
      elif [ "$line" != "$last" ]; then
        last=$line
        replacements=$((replacements + 1))
        [ $((replacements % 50)) != 0 ] || echo "$replacements" >"$scratch/replacements"
      fi
      reads=$((reads + 1))
    done
    echo "$reads $replacements" >"$scratch/reads"
  ) 2>>"$scratch/torn" &
  local reader=$! workers=() i
  for ((i = 0; i < 4; i++)); do
    (
      toggles=0
      until [ -e "$scratch/stop" ]; do
        "$toggle" 2>>"$scratch/err" || { touch "$scratch/stop" "$scratch/failed"; break; }
        toggles=$((toggles + 1))
      done
      echo "$toggles" >"$scratch/toggles.$i"
    ) &
    workers+=($!)
  done
  wait_until 20 replacements_seen 500
  touch "$scratch/stop"
  wait "${workers[@]}" "$reader"
  [ ! -e "$scratch/failed" ] || fail "a toggle failed: $(head -n 3 "$scratch/err")"
  [ ! -s "$scratch/torn" ] || fail "a reader saw a partial file: $(head -n 3 "$scratch/torn")"
  local reads replacements toggles
  read -r reads replacements <"$scratch/reads"
  toggles=$(($(cat "$scratch"/toggles.* | paste -sd+)))
  [ "$replacements" -ge 50 ] || fail "the reader saw only $replacements replacements in $reads reads, $toggles toggles"
  expect_content "$((toggles % 2))\n" "after $toggles toggles"
  expect_no_leftovers
  echo "reads: $reads, replacements seen: $replacements, toggles: $toggles"
}
replacements_seen() { [ "$(cat "$scratch/replacements" 2>/dev/null || echo 0)" -ge "$1" ]; }

calls_settled_on() { [ "$(tail -n 1 "$scratch/calls")" = "--player=spotify $1" ]; }

# Toggles at random moments, some within one pass of the follower: it acts
# only on the changes it sees, so its commands alternate, and the last one is
# what the file says.
test_follower_commands_alternate_and_end_on_the_file_value() {
  echo 0 >"$state"
  start_player
  start_follower
  wait_until 5 calls_settled_on pause || fail "the first value was not acted on"
  local i
  for ((i = 0; i < 40; i++)); do
    "$toggle" || fail "toggle $i failed"
    sleep "0.$((RANDOM % 20))"
  done
  local last
  last=$([ "$(cat "$state")" = 1 ] && echo play || echo pause)
  wait_until 5 calls_settled_on "$last" || fail "the last command is not '$last'"
  finish
  [ "$status" = 0 ] || fail "exit status $status"
  uniq -d "$scratch/calls" | grep -q . && fail "two commands alike in a row"
  local lines
  lines=$(sed -e "s/^$paused_line\$/pause/" -e "s/^$playing_line\$/play/" -e '/^$/d' "$scratch/out")
  [ "$lines" = "$(call_actions)" ] || fail "the icon lines do not match the commands"
  echo "commands for 40 toggles: $(wc -l <"$scratch/calls")"
}

# A FIFO would block the toggle's read for good, with the directory lock
# held, and neither it, a directory nor a device may be replaced: the toggle
# refuses each at once, names the path and its kind, and leaves the lock
# free, so the next toggle is not held up either.
# A node of /dev/null's own at the path, where the namespace lets one be
# made; a link to it otherwise.
device_node_or_link() { mknod "$state" c 1 3 2>/dev/null || ln -s /dev/null "$state"; }

test_a_path_that_is_no_regular_file_is_refused_at_once_and_the_lock_stays_free() {
  local name prepare kind said pid attempt account_state before target
  account_state="$(getent passwd "$(id -u)" | cut -d: -f6)/.scripts/playstate"
  mkdir "$scratch/home/elsewhere"
  while IFS='|' read -r name prepare kind; do
    rm -rf "$state" "$scratch/home/elsewhere/"*
    eval "$prepare"
    # The path's own kind and inode, and the kind of what it names.
    before=$(stat -c '%F %i' "$state" && stat -L -c %F "$state")
    said="playstate-toggle: $account_state"
    if [ -L "$state" ]; then
      # As the toggle names it: a relative link from the link's directory.
      target=$(readlink "$state")
      [[ $target == /* ]] || target=${account_state%/*}/$target
      said+=" (a link to $target)"
    fi
    said+=" is $kind, not a regular file; it is left alone"
    for attempt in first second; do
      "$toggle" 2>"$scratch/err" &
      pid=$!
      wait_until 5 eval '! alive "$pid"' || fail "$name: the $attempt toggle is still running"
      wait "$pid"
      status=$?
      [ "$status" = 1 ] || fail "$name: the $attempt toggle's exit status is $status, expected 1"
      [ "$(cat "$scratch/err")" = "$said" ] || fail "$name: standard error: $(cat "$scratch/err")"
      flock -n "$scripts_dir" true || fail "$name: the directory lock is held after the $attempt toggle"
    done
    [ "$(stat -c '%F %i' "$state" && stat -L -c %F "$state")" = "$before" ] || fail "$name: the path was replaced"
    expect_no_leftovers
  done <<'EOF_CASES'
fifo|mkfifo "$state"|a FIFO
directory|mkdir "$state"|a directory
device_node|device_node_or_link|a character device
link_to_a_device|ln -s /dev/null "$state"|a character device
link_to_a_fifo|mkfifo "$scratch/home/elsewhere/fifo" && ln -s ../elsewhere/fifo "$state"|a FIFO
EOF_CASES
}

# While another process holds the directory lock, the toggle waits for it
# with the file untouched, and flips it once the lock is let go; a standard
# descriptor it was started without is /dev/null, not the lock's directory.
test_a_toggle_waits_while_the_directory_lock_is_held_and_writes_once_it_is_released() {
  local closed pid
  for closed in none 0 1 2; do
    echo 1 >"$state"
    hold_directory_lock "$scripts_dir"
    case "$closed" in
      none) "$toggle" 2>"$scratch/err" & ;;
      0) "$toggle" 2>"$scratch/err" <&- & ;;
      1) "$toggle" 2>"$scratch/err" >&- & ;;
      2) "$toggle" 2>&- & ;;
    esac
    pid=$!
    wait_until 5 waits_for_lock "$pid" || fail "descriptor $closed closed: the toggle did not wait for the lock"
    alive "$pid" || fail "descriptor $closed closed: the toggle ended while the lock was held"
    expect_content '1\n' "descriptor $closed closed, while the lock is held"
    if [ "$closed" != none ]; then
      on_dev_null "$pid" "$closed" ||
        fail "descriptor $closed of the toggle is $(readlink "/proc/$pid/fd/$closed" || echo closed), not /dev/null"
    fi
    release_directory_lock
    wait_until 5 eval '! alive "$pid"' || fail "descriptor $closed closed: the toggle did not end once the lock was let go"
    wait "$pid"
    status=$?
    [ "$status" = 0 ] || fail "descriptor $closed closed: exit status $status: $(cat "$scratch/err")"
    expect_content '0\n' "descriptor $closed closed, once the lock was let go"
    expect_no_leftovers
  done
}

# Each row: an ending signal (a session's end, ^C, a terminal closed)
# reaching the toggle with its temporary file written but not yet renamed:
# it ends by the signal, and leaves the file whole, with the old value or the
# new, and no temporary file.
test_an_ending_signal_before_the_rename_ends_the_toggle_and_leaves_the_file_whole_and_no_temporary_file() {
  stop_before_rename
  local signal runner
  for signal in "${ending_signals[@]}"; do
    echo 1 >"$state"
    "${before_rename[@]}" "$toggle" 2>"$scratch/err" &
    runner=$!
    wait_until 10 stopped_before_rename "$scripts_dir" || fail "the toggle was not stopped before its rename (SIG$signal)"
    end_stopped_writer "$runner" "$signal"
    ended_by "$signal" || fail "exit status $status, not that of SIG$signal: $(cat "$scratch/err")"
    holds_whole_value "$state" || fail "SIG$signal: the state file holds $(od -An -c "$state")"
    expect_no_leftovers
  done
}

declare -F "test_$test_name" >/dev/null || fail "no such test: $test_name"
if [[ $test_name == failures_* ]]; then
  unprivileged_account
  if real_root; then
    setup_follower "$1" "$test_user"
  else
    setup_follower "$1"
  fi
  account_scripts="$(getent passwd "$unprivileged" | cut -d: -f6)/.scripts"
else
  setup_follower "$1"
fi
install_toggle "$3"
scripts_dir=$scratch/home/.scripts
"test_$test_name"
echo "ok: $test_name"
