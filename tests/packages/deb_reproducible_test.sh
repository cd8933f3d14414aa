#!/usr/bin/env bash
# Builds the .deb twice from two clones of SOURCE's last commit (or of a
# release tree's files), as
# differently as a distribution's builders would differ: directory, account,
# umask (022 and 077), host name, time zone, locale, time and -j, with
# SOURCE_DATE_EPOCH from the commit. The two must be the same bytes; when
# they are not, the test names what differs (with diffoscope where it is
# installed).
# Usage: deb_reproducible_test.sh SOURCE
# shellcheck source=../e2e/lib.sh
source "$(dirname "$0")/../e2e/lib.sh"
# shellcheck source=package_lib.sh
source "$(dirname "$0")/package_lib.sh"
source_dir=$1
require dpkg-shlibdeps dpkg-dev file file git git
non_root_account
package_scratch
# Both builds clone this copy of the commit.
source_repository "$source_dir"

# build NAME DIR UMASK JOBS TZ LOCALE [PREFIX...]: a clone in DIR and its
# .deb, made as PREFIX says (an account switch), under host name NAME.
build() {
  local name=$1 dir=$2 mask=$3 jobs=$4 zone=$5 locale=$6
  shift 6
  mkdir -p "$dir"
  # The copy belongs to another account than the second build's, which git
  # refuses without this.
  printf '[safe]\n\tdirectory = *\n' >"$dir/.gitconfig"
  ! real_root || [ $# = 0 ] || chown -R "$non_root:" "$dir"
  unshare --uts -- sh -c 'hostname "$1" && shift && exec "$@"' sh "$name" "$@" \
    env -i PATH=/usr/bin:/bin HOME="$dir" TZ="$zone" LC_ALL="$locale" SOURCE_DATE_EPOCH="$epoch" \
    sh -c 'umask "$1" && cd "$2" && git clone -q "$3" src && cd src &&
      cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPLAYSTATE_TESTS=OFF && cmake --build build -j "$4" &&
      cd build && cpack -G DEB' sh "$mask" "$dir" "$repo" "$jobs" >"$dir.log" 2>&1 ||
    fail "build $name failed: $(tail -n 20 "$dir.log")"
}

build builder-a "$work/a" 022 1 UTC C.UTF-8
build reproducible-b "$work/b/a/longer/path" 077 4 Pacific/Chatham C "${as_non_root[@]}"
first=$(ls "$work/a/src/build/"*.deb) && second=$(ls "$work/b/a/longer/path/src/build/"*.deb) ||
  fail "a build made no .deb"

if ! cmp -s "$first" "$second"; then
  if command -v diffoscope >/dev/null; then
    fail "the two .debs differ: $(diffoscope --text - "$first" "$second" 2>&1 | head -n 60)"
  fi
  # Without diffoscope: the ar members, then each member's listing.
  members() { ar tvO "$1" 2>/dev/null || ar tv "$1"; }
  [ "$(members "$first")" = "$(members "$second")" ] ||
    fail "the ar members differ: $(diff <(members "$first") <(members "$second"))"
  for part in -c -I; do
    [ "$(dpkg-deb "$part" "$first")" = "$(dpkg-deb "$part" "$second")" ] ||
      fail "dpkg-deb $part differs: $(diff <(dpkg-deb "$part" "$first") <(dpkg-deb "$part" "$second"))"
  done
  fail "the two .debs differ in the bytes of a member's content"
fi
echo "ok: two builds gave $(sha256sum <"$first" | cut -d' ' -f1)"
