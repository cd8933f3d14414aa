# shellcheck shell=bash
# A root of one's own, made of the real root's entries, for a process in a
# mount namespace of its own; each function returns non-zero if a mount
# fails. Sourced by launch_lib.sh and tests/desktop_layout.sh.
#
#   bind_root ROOT SKIP...      fills the empty directory ROOT with each
#                               entry of the real root but the SKIP ones
#                               (/usr, say): a folder bound with the mounts
#                               beneath it, a link copied, a file bound
#   pivot_into ROOT             ROOT, a mount point, becomes the root; the old
#                               one goes, and the working directory is /
#   pivot_root_tool             where pivot_root lies, or its bare name where
#                               it is nowhere (for require)
#   pivot_root_package          the package that ships pivot_root here

bind_root() {
  local root=$1 entry skip
  shift
  for entry in /* /.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    for skip; do
      [ "$entry" = "$skip" ] && continue 2
    done
    if [ -L "$entry" ]; then
      ln -s "$(readlink "$entry")" "$root$entry" || return 1
    elif [ -d "$entry" ]; then
      mkdir "$root$entry" && mount --rbind "$entry" "$root$entry" || return 1
    else
      touch "$root$entry" && mount --bind "$entry" "$root$entry" || return 1
    fi
  done
}

# pivot_root rather than chroot: a chrooted process may not make a user
# namespace, which a test that runs sway needs where the suite is not root.
pivot_into() {
  local pivot
  pivot=$(pivot_root_tool)
  [ -x "$pivot" ] || {
    echo "no pivot_root (package $(pivot_root_package))" >&2
    return 1
  }
  # A name of its own for the old root: the real one may hold a .old-root.
  local old
  old=$(mktemp -d "$1/.old-root.XXXXXX") && old=${old##*/} &&
    cd "$1" && "$pivot" . "$old" && cd / && umount -l "/$old" && rmdir "/$old"
}

# Older releases keep it in sbin, outside an account's PATH.
pivot_root_tool() {
  PATH=$PATH:/usr/sbin:/sbin command -v pivot_root || echo pivot_root
}

# Debian moved pivot_root from util-linux into util-linux-extra after its
# release 13: where the installed util-linux lists none, the latter ships it.
pivot_root_package() {
  local files
  if files=$(dpkg-query -L util-linux 2>/dev/null) && ! grep -q '/pivot_root$' <<<"$files"; then
    echo util-linux-extra
  else
    echo util-linux
  fi
}
