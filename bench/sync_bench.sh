#!/usr/bin/env bash
# playstate-sync with the real playerctl and a real player (mpv answering as
# spotify) on a private bus: the time from an outside pause or play to the
# file's new value, and the sync's CPU time while the player does nothing and
# over the changes.
# Each change comes more than a second after the sync's last write, which
# the file's second would otherwise hold back. Run it through namespaced.sh.
# Usage: sync_bench.sh FOLLOWER SYNC CHANGES
# shellcheck source=../tests/e2e/lib.sh
source "$(dirname "$0")/../tests/e2e/lib.sh"
# shellcheck source=../tests/e2e/real_player_lib.sh
source "$(dirname "$0")/../tests/e2e/real_player_lib.sh"
require_real_player
setup_follower "$1"
install_sync "$2"
kernel_shows poll sleeps
changes=$3
at_exit stop_bus

start_bus
start_spotify
expect_player Playing
replace_state "$state" 1
touch -d '-1 minute' "$state"
PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$scratch" "$sync" 2>"$scratch/sync.err" &
sync_pid=$!

# CPU time in nanoseconds, user and system, from the scheduler's own count.
cpu_ns() { read -r ns _ <"/proc/$sync_pid/schedstat" && echo "$ns"; }
wakeups() { voluntary_switches "$sync_pid"; }
file_holds() { [ "$(cat "$state" 2>/dev/null)" = "$1" ]; }

# At rest: it has heard the player, and sleeps in poll with no timeout.
wait_until 10 asleep_in_poll "$sync_pid" || fail "the sync did not come to rest"
idle_cpu=$(cpu_ns) idle_wakeups=$(wakeups)
sleep 5
idle_cpu=$(($(cpu_ns) - idle_cpu)) idle_wakeups=$(($(wakeups) - idle_wakeups))

delays=()
run_cpu=$(cpu_ns)
for ((i = 0; i < changes; i++)); do
  if ((i % 2 == 0)); then verb=pause want=0; else verb=play want=1; fi
  sleep 1.1
  begun=$(now_us)
  spotify_ctl "$verb"
  wait_until 5 file_holds "$want" || fail "playerctl $verb did not reach the file"
  delays+=($(($(now_us) - begun)))
done
run_cpu=$(($(cpu_ns) - run_cpu))

ms() { printf '%d.%d ms' $(($1 / 1000)) $(($1 % 1000 / 100)); }
mapfile -t sorted < <(printf '%s\n' "${delays[@]}" | sort -n)
printf 'sync: %d outside changes to the file: median %s, worst %s\n' "$changes" \
  "$(ms "${sorted[$((changes / 2))]}")" "$(ms "${sorted[$((changes - 1))]}")"
printf 'sync: idle 5 s: %d µs CPU, %d wake-ups; over the changes: %d µs CPU, %d µs a change\n' \
  $((idle_cpu / 1000)) "$idle_wakeups" $((run_cpu / 1000)) $((run_cpu / 1000 / changes))
