# shellcheck shell=bash
# cover_home HOME COVER [KEEP...]: mounts the directory COVER over HOME (or,
# with COVER empty, a fresh tmpfs), so that nothing written under HOME from
# here on reaches the real one, while
# each KEEP under HOME (the checkout, the build) stays visible at its own
# path, bound back in place. Needs a mount namespace of its own; returns
# non-zero if a mount fails. Sourced by namespaced.sh and lib.sh.
cover_home() {
  local home cover=$2 keep holder
  home=$(readlink -f -- "$1") || home=$1
  shift 2
  local kept=()
  holder=$(mktemp -d /tmp/playstate-keep.XXXXXX) || return 1
  for keep in "$@"; do
    [[ $keep/ == "$home"/* ]] || continue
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
