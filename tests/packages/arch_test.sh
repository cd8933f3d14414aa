#!/usr/bin/env bash
# Builds the Arch package with makepkg from packaging/arch/PKGBUILD, offline
# and as an account that is not root, then checks .PKGINFO and the file list
# and runs the packaged program. makepkg builds what is committed in SOURCE
# (or a release tree's files), from a clone in the scratch area, which the
# building account can read even when the checkout is private to its owner.
# Usage: arch_test.sh SOURCE VERSION LICENSE
# shellcheck source=../e2e/lib.sh
source "$(dirname "$0")/../e2e/lib.sh"
# shellcheck source=package_lib.sh
source "$(dirname "$0")/package_lib.sh"
source_dir=$1 version=$2 license=$3
require makepkg makepkg
require bsdtar libarchive-tools
require fakeroot fakeroot
non_root_account
package_scratch
mkdir "$work/home"
source_repository "$source_dir"
git clone -q "$repo" "$work/home/tree" || fail "cannot clone $repo"
! real_root || chown -R "$non_root:" "$work/home"

# Every directory makepkg writes is in the scratch area, none in the tree.
# No network: a namespace with none, made before the account is given up.
(cd "$work/home/tree/packaging/arch" &&
  unshare --net -- "${as_non_root[@]}" env -i PATH=/usr/bin:/bin HOME="$work/home" BUILDDIR="$work/home/build" \
    SRCDEST="$work/home/src" PKGDEST="$work/home/pkg" SRCPKGDEST="$work/home/srcpkg" LOGDEST="$work/home/log" \
    makepkg --nodeps --noconfirm) >"$work/makepkg.log" 2>&1 ||
  fail "makepkg failed: $(tail -n 20 "$work/makepkg.log")"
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
