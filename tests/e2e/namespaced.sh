#!/usr/bin/env bash
# Runs a command as PID 1 of fresh PID and mount namespaces with its own /proc,
# so that it sees only its own processes and its mounts vanish with it; with
# a fresh tmpfs over /tmp, and another over the home of the account running
# the suite, so that nothing the command or a tool it runs writes there (a
# scratch, a socket, a database, a cache) reaches the real one. The checkout,
# the working directory and every path the command is given stay visible
# where they are, wherever the build tree is.
# Falls back to a user namespace for non-root users; exits 77 (skipped) with
# both reasons when no namespace can be made.
# Usage: namespaced.sh COMMAND [ARG...]
set -u
if [ "${1:-}" = --inside ]; then
  shift
  # shellcheck source=home_cover.sh
  source "$(dirname "$0")/home_cover.sh"
  # The checkout, the working directory (ctest's, in the build tree) and
  # every path given.
  keep=("$(cd "$(dirname "$0")/../.." && pwd -P)" "$(pwd -P)")
  for arg in "$@"; do
    if [ -d "$arg" ]; then
      keep+=("$(cd "$arg" && pwd -P)")
    elif [ -e "$arg" ]; then
      keep+=("$(cd "$(dirname "$arg")" && pwd -P)")
    fi
  done
  private_tmp "${keep[@]}" || { echo "FAIL: cannot mount a private /tmp"; exit 1; }
  IFS=: read -ra homes <<<"$PLAYSTATE_REAL_HOMES"
  for home in "${homes[@]}"; do
    cover_home "$home" "" "${keep[@]}" || { echo "FAIL: cannot cover the home $home"; exit 1; }
  done
  # The harness keeps these visible too when it mounts a home of its own.
  PLAYSTATE_KEEP=$(IFS=: && echo "${keep[*]}")
  export PLAYSTATE_KEEP
  exec "$@"
fi

# The homes to cover: the account's own, and $HOME where that differs.
real_homes=$(getent passwd "$(id -u)" | cut -d: -f6)
if [ -n "${HOME:-}" ] && [ -d "$HOME" ]; then
  real=$(cd "$HOME" && pwd -P)
  [ "$real" = "$real_homes" ] || real_homes="$real_homes:$real"
fi
export PLAYSTATE_REAL_HOMES=$real_homes
ns=(--pid --fork --mount --mount-proc --kill-child)
if direct=$(unshare "${ns[@]}" true 2>&1); then
  exec unshare "${ns[@]}" "$0" --inside "$@"
fi
if as_user=$(unshare --user --map-root-user "${ns[@]}" true 2>&1); then
  exec unshare --user --map-root-user "${ns[@]}" "$0" --inside "$@"
fi
echo "SKIPPED: cannot create PID and mount namespaces (${direct:-unshare failed})," \
  "nor in a user namespace (${as_user:-unshare failed})"
exit 77
