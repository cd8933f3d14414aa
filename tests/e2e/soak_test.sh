#!/usr/bin/env bash
# Soak: the real program for hundreds of passes while two writers fight over
# the state file (one truncates and writes in place, one renames a new file
# over it) and short-lived processes keep starting and ending.
# Usage: soak_test.sh PROGRAM [PASSES-PER-PHASE]
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
setup_follower "$1"
phase_passes=${2:-160}
# The sanitizer's own memory would hide a steady RSS: its quarantine keeps
# freed memory resident on purpose, and its fake stack for use-after-return
# checks (on by default in newer runtimes) hands each call the next frame of
# an 11 MB ring, so it grows until the ring has gone round once, by 1 to 2 MB
# from pass 50 to the end here. The other tests keep both on.
[ -z "${PLAYSTATE_SANITIZED:-}" ] ||
  export ASAN_OPTIONS="${ASAN_OPTIONS:-}:quarantine_size_mb=0:thread_local_quarantine_size_kb=0:detect_stack_use_after_return=0"
# The stand-in also prints to the shared stdout, so glyphs and commands can be
# checked in the order they happened.
playerctl_logs 'echo "cmd $*"'

# Values that stay invalid even if read half-written; no multi-digit numbers,
# since a partial "10" would read as 1, a value never written.
phase_one=(0 1 '' x7 zz -x + ' ')
phase_two=("${phase_one[@]}" 2 -1)

writer_pids=()

write_in_place() {  # VALUE...
  local values=("$@")
  while :; do
    printf %s "${values[RANDOM % ${#values[@]}]}" >"$state"
    sleep "0.0$((RANDOM % 3))$((RANDOM % 10))"
  done
}

write_by_rename() {  # VALUE...
  local values=("$@")
  while :; do
    replace_state "$state" "${values[RANDOM % ${#values[@]}]}"
    sleep "0.0$((RANDOM % 3))$((RANDOM % 10))"
  done
}

churn() {
  while :; do
    sh -c : &
    sleep 0.005
    wait
  done
}

start_writers() {
  write_in_place "$@" &
  writer_pids+=($!)
  write_by_rename "$@" &
  writer_pids+=($!)
  churn &
  writer_pids+=($!)
}

stop_writers() {
  kill "${writer_pids[@]}" 2>/dev/null
  wait "${writer_pids[@]}" 2>/dev/null
  writer_pids=()
  rm -f "$state".new.*
}

# The actions so far, one word each (play or pause), checked pair by pair:
# every glyph line is followed by its own command.
actions() {
  local glyph='' line
  while IFS= read -r line; do
    if [ -z "$glyph" ]; then
      case "$line" in
        "$playing_line") glyph=play ;;
        "$paused_line") glyph=pause ;;
        *) fail "expected a glyph line, got '$line'" ;;
      esac
    else
      [ "$line" = "cmd --player=spotify $glyph" ] || fail "glyph for $glyph followed by '$line'"
      echo "$glyph"
      glyph=''
    fi
  done <"$scratch/out"
}

last_action_is() { [ "$(actions | tail -n 1)" = "$1" ]; }

# settled_on ACTION READS: the last action is ACTION and the program has
# read the state file READS times, so any action on an earlier read is over.
settled_on() { [ "$(reads)" -ge "$2" ] && last_action_is "$1"; }

# settle VALUE: the writers have stopped; the final value must be acted on
# within a second, about ten passes, unless it was the last one acted on.
# Two more reads than before the write: the first may still see what a
# writer left just before it stopped, and acting on that takes a pass.
settle() {
  local before
  before=$(reads)
  replace_state "$state" "$1"
  local want=pause
  [ "$1" = 1 ] && want=play
  wait_until 1 settled_on "$want" $((before + 2)) || fail "final value $1 not acted on within a second"
}

# resources: descriptors and RSS, read during a pass's pause, when no probe
# or read holds a descriptor of its own.
resources() {
  wait_until 5 follower_pausing || fail "the follower never paused"
  local fds rss
  fds=$(ls "/proc/$follower/fd") && rss=$(grep -E '^VmRSS' "/proc/$follower/status") ||
    fail "cannot read the follower's descriptors and RSS"
  echo "fds=$(wc -l <<<"$fds") $(tr -s ' \t' ' ' <<<"$rss")"
}

reads() { grep -cx 'CLOSE_NOWRITE,CLOSE playstate' "$scratch/reads"; }
reads_reached() { [ "$(reads)" -ge "$1" ]; }

require inotifywait inotify-tools  # it counts the passes
# Each pass reads the state file once: count the read-only closes. Opens are
# watched too, so that no two closes come in a row, which the kernel would
# merge into one when the watch lags behind.
inotifywait -m -e open -e close_nowrite --format '%e %f' "$scratch/home/.scripts" >"$scratch/reads" 2>"$scratch/watch" &
at_exit kill "$!"
wait_until 5 grep -q 'Watches established' "$scratch/watch" || fail "inotifywait did not start"
echo 1 >"$state"
start_player
start_follower
wait_until 5 test -s "$scratch/calls" || fail "the first value was not acted on"

start_writers "${phase_one[@]}"
wait_until 30 reads_reached 50 || fail "fewer than 50 passes"
at_pass_50=$(resources)
wait_until 120 reads_reached $((50 + phase_passes)) || fail "phase one stalled"
stop_writers
settle 0
phase_one_actions=$(actions | wc -l)
[ "$(actions | uniq | wc -l)" = "$phase_one_actions" ] || fail "phase one actions do not alternate"
[ "$phase_one_actions" -ge 10 ] || fail "only $phase_one_actions actions in phase one"

start_writers "${phase_two[@]}"
wait_until 120 reads_reached $(($(reads) + phase_passes)) || fail "phase two stalled"
stop_writers
settle 1
at_end=$(resources)
total_passes=$(reads)
[ "$total_passes" -ge 300 ] || fail "only $total_passes passes"

alive "$follower" || fail "the follower died"
[ "$at_end" = "$at_pass_50" ] || fail "resources changed: at pass 50 $at_pass_50, at the end $at_end"
[ "$(actions)" = "$(call_actions)" ] || fail "commands and glyph lines differ"
[ ! -s "$scratch/err" ] || fail "standard error: $(cat "$scratch/err")"
finish
[ "$status" = 0 ] || fail "exit status $status"
echo "ok: $(wc -l <"$scratch/calls") actions ($phase_one_actions in phase one), in $total_passes passes; $at_end"
