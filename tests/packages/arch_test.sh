#!/usr/bin/env bash
# Builds the Arch package with makepkg, offline and as an account that is
# not root, one of two ways, then checks .PKGINFO and the file list and runs
# the packaged program:
#   checkout  README.md's Arch line, in a fresh clone that account makes of
#             what is committed in SOURCE (or of a release tree's files)
#   release   the PKGBUILD that release-pkgbuild.sh writes for the release
#             tarball git archive makes, alone in its directory as the AUR
#             holds it; makepkg must refuse the tarball altered by one byte
#             and check the sum of the real one
# The scratch area holds every file, which the building account can read
# even when SOURCE is private to its owner.
# Usage: arch_test.sh SOURCE VERSION LICENSE checkout|release
# shellcheck source=../e2e/lib.sh
source "$(dirname "$0")/../e2e/lib.sh"
# shellcheck source=package_lib.sh
source "$(dirname "$0")/package_lib.sh"
source_dir=$1 version=$2 license=$3 kind=$4
name=playstate-follow-$version
require makepkg makepkg pacman pacman-package-manager bsdtar libarchive-tools fakeroot fakeroot git git
non_root_account
package_scratch
mkdir "$work/home"
source_repository "$source_dir"

# Usage: as_user_offline DIR [NAME=VALUE...] COMMAND...
# In DIR, as the account, in a clean environment and a network namespace
# with no network, made before the account is given up.
as_user_offline() {
  (cd "$1" && shift && unshare --net -- "${as_non_root[@]}" env -i PATH=/usr/bin:/bin HOME="$work/home" "$@")
}

# Usage: checkout_package
# Sets $package to what the README's Arch line makes, the one file its
# install names. Debian has no database of Arch packages for makepkg to
# check the dependencies against, so its makepkg gets --nodeps. Every
# directory makepkg writes is set to its default, beside the PKGBUILD, so
# that no makepkg.conf of the host sends the build elsewhere.
checkout_package() {
  local clone="$work/home/playstate-follow" line build pattern
  local at=$clone/packaging/arch
  local dirs=(BUILDDIR="$at" SRCDEST="$at" PKGDEST="$at" SRCPKGDEST="$at" LOGDEST="$at")
  ! real_root || chown -R "$non_root:" "$work/home" "$repo"
  as_user_offline "$work/home" git clone -q "$repo" "$clone" || fail "the account cannot clone $repo"
  line=$(grep -E '# Arch$' "$clone/README.md") && [ "$(wc -l <<<"$line")" = 1 ] ||
    fail "README.md has no single line that ends in '# Arch'"
  line=${line%%#*}
  [[ $line == *" && sudo pacman -U "* ]] || fail "the README's Arch line installs with no 'sudo pacman -U': $line"
  build=${line%% && sudo pacman -U *}
  read -r pattern <<<"${line#* && sudo pacman -U }"
  as_user_offline "$clone" "${dirs[@]}" bash -c 'makepkg() { command makepkg --nodeps "$@"; }; eval "$1"' bash "$build" \
    >"$work/makepkg.log" 2>&1 || fail "the README's '$build' failed: $(tail -n 20 "$work/makepkg.log")"
  # shellcheck disable=SC2086  # the README's pattern, expanded as its shell would
  package=$(cd "$at" && shopt -s nullglob && set -- $pattern && [ $# = 1 ] && realpath -- "$1") ||
    fail "the README's '$pattern' names no single package: $(ls "$at")"
  [ -z "$(as_user_offline "$clone" git status --porcelain)" ] ||
    fail "the build left files that git sees in the clone: $(as_user_offline "$clone" git status --porcelain)"
}

# Usage: release_package
# Sets $package to what the release's PKGBUILD makes of the tarball, found
# in SRCDEST under the name the PKGBUILD gives its download. Every
# directory makepkg writes is in the scratch area.
release_package() {
  local tarball="$work/home/src/$name.tar.gz" good="$work/$name.tar.gz" at=$work/home
  local dirs=(BUILDDIR="$at/build" SRCDEST="$at/src" PKGDEST="$at/pkg" SRCPKGDEST="$at/srcpkg" LOGDEST="$at/log")
  mkdir "$work/home/src" "$work/home/tree" "$work/home/release"
  git --git-dir="$repo" archive --format=tar.gz --prefix="$name/" -o "$good" HEAD &&
    tar -xzf "$good" -C "$work/home/tree" --strip-components=1 || fail "cannot make the release tarball"
  "$work/home/tree/packaging/arch/release-pkgbuild.sh" "$good" "https://releases.playstate-follow.invalid/$name.tar.gz" \
    >"$work/home/release/PKGBUILD" || fail "release-pkgbuild.sh cannot write the release's PKGBUILD"
  { cat "$good" && printf x; } >"$tarball" || fail "cannot write the altered tarball"
  ! real_root || chown -R "$non_root:" "$work/home"
  ! as_user_offline "$work/home/release" "${dirs[@]}" makepkg --verifysource >"$work/verify.log" 2>&1 &&
    grep -qxF "    $name.tar.gz ... FAILED" "$work/verify.log" ||
    fail "makepkg took a tarball that differs from its sum: $(tail -n 5 "$work/verify.log")"
  cp "$good" "$tarball" || fail "cannot put back the release tarball"
  as_user_offline "$work/home/release" "${dirs[@]}" makepkg --nodeps --noconfirm >"$work/makepkg.log" 2>&1 ||
    fail "makepkg failed: $(tail -n 20 "$work/makepkg.log")"
  grep -qxF "    $name.tar.gz ... Passed" "$work/makepkg.log" ||
    fail "makepkg did not check the tarball's sum: $(grep -A 2 Validating "$work/makepkg.log")"
  package=$(ls "$work/home/pkg/$name"-1-*.pkg.tar.*) || fail "no package for version $version"
}

case $kind in
  checkout) checkout_package ;;
  release) release_package ;;
  *) fail "usage: arch_test.sh SOURCE VERSION LICENSE checkout|release" ;;
esac

info=$(bsdtar -xOf "$package" .PKGINFO)
for expected in "pkgname = playstate-follow" "pkgver = $version-1" "license = $license" "depend = playerctl" \
  "pkgdesc = Keep a music player in step with a play-state file"; do
  grep -qxF "$expected" <<<"$info" || fail "no '$expected' in .PKGINFO"
done
expect_files "$(bsdtar -tf "$package" | grep -v '^\.' | grep -v '/$' | sed 's|^|/|' | sort)" "$program_files
/usr/share/licenses/playstate-follow/LICENSE"
mkdir "$work/root"
bsdtar -xf "$package" -C "$work/root" || fail "cannot unpack the package"
expect_program_runs "$work/root"
echo "ok: $package"
