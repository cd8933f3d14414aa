# shellcheck shell=bash
# cover_home HOME COVER [KEEP...]: mounts the directory COVER over HOME (or,
# with COVER empty, a fresh tmpfs), so that nothing written under HOME from
# here on reaches the real one, while
# each KEEP under HOME (the checkout, the build) stays visible at its own
# path, bound back in place. Needs a mount namespace of its own; returns
# non-zero if a mount fails. Sourced by namespaced.sh and lib.sh.
#
# private_tmp [KEEP...]: the same for /tmp, with a fresh tmpfs, so that what
# a test makes there (its scratch, an X server's socket directory and lock)
# never reaches the real one, and goes with the namespace even when the test
# is killed; each KEEP under /tmp (a checkout cloned there, a build tree) is
# bound back.
cover_home() {
  local home cover=$2 keep holder
  home=$(readlink -f -- "$1") || home=$1
  shift 2
  local kept=()
  holder=$(mktemp -d /tmp/playstate-keep.XXXXXX) || return 1
  for keep in "$@"; do
    # Only what lies beneath: HOME itself, bound back, would undo the cover.
    [[ $keep == "$home"/?* ]] || continue
    mkdir "$holder/${#kept[@]}" && mount --bind "$keep" "$holder/${#kept[@]}" || return 1
    kept+=("$keep")
  done
  if [ -n "$cover" ]; then
    mount --bind "$cover" "$home" || return 1
  else
    mount -t tmpfs -o mode=0755 playstate-home "$home" || return 1
  fi
  local i
  for ((i = 0; i < ${#kept[@]}; i++)); do
    mkdir -p "${kept[i]}" && mount --bind "$holder/$i" "${kept[i]}" && umount "$holder/$i" && rmdir "$holder/$i" ||
      return 1
  done
  rmdir "$holder"
}

private_tmp() {
  local tmp keep fd fds=() kept=() i
  tmp=$(readlink -f /tmp) || return 1
  for keep in "$@"; do
    [[ $keep == "$tmp"/?* ]] && [ -d "$keep" ] || continue
    # Held open, the real directory can still be bound once /tmp is covered,
    # with no holder left in the real /tmp (its path, resolved by mount,
    # would name the new one).
    exec {fd}<"$keep" || return 1
    fds+=("$fd")
    kept+=("$keep")
  done
  mount -t tmpfs -o mode=1777 playstate-tmp "$tmp" || return 1
  for ((i = 0; i < ${#kept[@]}; i++)); do
    fd=${fds[i]}
    mkdir -p "${kept[i]}" && mount --no-canonicalize --bind "/proc/self/fd/$fd" "${kept[i]}" || return 1
    exec {fd}<&-
  done
}
