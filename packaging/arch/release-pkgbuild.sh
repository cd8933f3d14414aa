#!/usr/bin/env bash
# Writes a release's PKGBUILD to standard output, from PKGBUILD.release.in
# beside this script: the facts of packaging/metadata, the release tarball
# TARBALL (git archive's, with the prefix playstate-follow-VERSION/), fetched
# from URL where it is published, and TARBALL's sha256 sum, which makepkg
# then checks. Without URL the tarball is looked for beside the PKGBUILD or
# in SRCDEST.
# Usage: release-pkgbuild.sh TARBALL [URL] >PKGBUILD
set -euo pipefail

die() {
  echo "release-pkgbuild.sh: $*" >&2
  exit 1
}

[ $# = 1 ] || [ $# = 2 ] || { echo "usage: release-pkgbuild.sh TARBALL [URL] >PKGBUILD" >&2; exit 2; }
tarball=$1 url=${2-}
here=$(dirname -- "$0")
# shellcheck source=../metadata
. "$here/../metadata"
name=playstate-follow-$package_version

# build() finds the tree under this name, so a tarball of another version
# or prefix is refused here rather than by makepkg after the download.
tar -tzf "$tarball" "$name/CMakeLists.txt" >/dev/null 2>&1 ||
  die "$tarball has no $name/CMakeLists.txt: not the release tarball of $package_version"
source=$name.tar.gz
if [ -n "$url" ]; then
  # The URL goes in single quotes, so it must hold none, nor any space.
  [[ $url =~ ^[a-z]+://[[:graph:]]+$ && $url != *"'"* ]] || die "not a URL to put in a PKGBUILD: $url"
  source+="::$url"
fi
sum=$(sha256sum <"$tarball") && sum=${sum%% *}

declare -A value=([package_maintainer]=$package_maintainer [package_version]=$package_version
  [package_summary]=$package_summary [package_license]=$package_license [package_depends]=$package_depends
  [source]=$source [sha256]=$sum)
header=true
while IFS= read -r line; do
  if $header; then
    [ -n "$line" ] || header=false
    continue
  fi
  for key in "${!value[@]}"; do
    line=${line//"@$key@"/"${value[$key]}"}
  done
  [[ ! $line =~ @[a-z0-9_]+@ ]] || die "no value for ${BASH_REMATCH[0]} in PKGBUILD.release.in"
  printf '%s\n' "$line"
done <"$here/PKGBUILD.release.in"
