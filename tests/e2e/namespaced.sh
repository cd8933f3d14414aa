#!/usr/bin/env bash
# Runs a command as PID 1 of fresh PID and mount namespaces with its own /proc,
# so that it sees only its own processes and its mounts vanish with it.
# Falls back to a user namespace for non-root users; exits 77 (skipped) with
# both reasons when no namespace can be made.
set -u
ns=(--pid --fork --mount --mount-proc --kill-child)
if direct=$(unshare "${ns[@]}" true 2>&1); then
  exec unshare "${ns[@]}" "$@"
fi
if as_user=$(unshare --user --map-root-user "${ns[@]}" true 2>&1); then
  exec unshare --user --map-root-user "${ns[@]}" "$@"
fi
echo "SKIPPED: cannot create PID and mount namespaces (${direct:-unshare failed})," \
  "nor in a user namespace (${as_user:-unshare failed})"
exit 77
