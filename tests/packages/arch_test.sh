#!/usr/bin/env bash
# Builds the Arch package with makepkg from packaging/arch/PKGBUILD, offline
# and as an account that is not root, then checks .PKGINFO and the file list
# and runs the packaged program. makepkg builds the release tarball of what
# is committed in SOURCE (or of a release tree's files), made by git archive
# in the scratch area, which the building account can read even when the
# checkout is private to its owner; the PKGBUILD is the tarball's own.
# Usage: arch_test.sh SOURCE VERSION LICENSE
# shellcheck source=../e2e/lib.sh
source "$(dirname "$0")/../e2e/lib.sh"
# shellcheck source=package_lib.sh
source "$(dirname "$0")/package_lib.sh"
source_dir=$1 version=$2 license=$3
require makepkg makepkg pacman pacman-package-manager bsdtar libarchive-tools fakeroot fakeroot git git
non_root_account
package_scratch
mkdir "$work/home" "$work/home/src" "$work/home/tree"
source_repository "$source_dir"
tarball="$work/home/src/playstate-follow-$version.tar.gz"
git --git-dir="$repo" archive --format=tar.gz --prefix="playstate-follow-$version/" -o "$tarball" HEAD &&
  tar -xzf "$tarball" -C "$work/home/tree" --strip-components=1 || fail "cannot make the release tarball"
# The tarball's sum goes in as a release puts in the published one's, so
# that makepkg checks the tarball rather than skipping it.
sum=$(sha256sum "$tarball") && sum=${sum%% *}
pkgbuild="$work/home/tree/packaging/arch/PKGBUILD"
sed -i "s/^sha256sums=(SKIP)\$/sha256sums=('$sum')/" "$pkgbuild" && grep -qxF "sha256sums=('$sum')" "$pkgbuild" ||
  fail "the PKGBUILD has no sha256sums=(SKIP) line for the tarball's sum"
! real_root || chown -R "$non_root:" "$work/home"

# Every directory makepkg writes is in the scratch area, none in the tree.
# No network: a namespace with none, made before the account is given up.
(cd "$work/home/tree/packaging/arch" &&
  unshare --net -- "${as_non_root[@]}" env -i PATH=/usr/bin:/bin HOME="$work/home" BUILDDIR="$work/home/build" \
    SRCDEST="$work/home/src" PKGDEST="$work/home/pkg" SRCPKGDEST="$work/home/srcpkg" LOGDEST="$work/home/log" \
    makepkg --nodeps --noconfirm) >"$work/makepkg.log" 2>&1 ||
  fail "makepkg failed: $(tail -n 20 "$work/makepkg.log")"
grep -qxF "    playstate-follow-$version.tar.gz ... Passed" "$work/makepkg.log" ||
  fail "makepkg did not check the tarball's sum: $(grep -A 2 Validating "$work/makepkg.log")"
package=$(ls "$work/home/pkg/playstate-follow-$version"-1-*.pkg.tar.*) || fail "no package for version $version"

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
