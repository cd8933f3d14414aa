#!/usr/bin/env bash
# Builds the RPM from a clean build of SOURCE, checks its fields, its file
# list, its Requires and rpmlint, installs it into a scratch root with a
# scratch database, and runs the installed program.
# Usage: rpm_test.sh SOURCE VERSION LICENSE
# shellcheck source=../e2e/lib.sh
source "$(dirname "$0")/../e2e/lib.sh"
# shellcheck source=package_lib.sh
source "$(dirname "$0")/package_lib.sh"
source_dir=$1 version=$2 license=$3
require rpmbuild rpm rpmlint rpmlint git git
package_scratch

cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DPLAYSTATE_TESTS=OFF >"$work/build.log" 2>&1 &&
  cmake --build "$work/build" -j >>"$work/build.log" 2>&1 &&
  (cd "$work/build" && cpack -G RPM) >>"$work/build.log" 2>&1 || fail "the RPM did not build: $(tail -n 20 "$work/build.log")"
rpm=$(ls "$work/build/playstate-follow-$version"-1.*.rpm) || fail "no RPM named for version $version"

field() { rpm -qp --queryformat "%{$1}" "$rpm"; }
for expected in "NAME=playstate-follow" "VERSION=$version" "LICENSE=$license" "GROUP=Applications/Multimedia" \
  "SUMMARY=Keep a music player in step with a play-state file" "PREFIXES=(none)"; do
  [ "$(field "${expected%%=*}")" = "${expected#*=}" ] || fail "${expected%%=*} is '$(field "${expected%%=*}")'"
done
field DESCRIPTION | grep -q 'playstate-toggle flips the state' || fail "the description is not the project's"
rpm -qpR "$rpm" | grep -qx playerctl || fail "no Requires: playerctl"
expect_files "$(rpm -qpl "$rpm")" "$program_files
$example_directories
/usr/share/licenses/playstate-follow
/usr/share/licenses/playstate-follow/LICENSE"
rpm -qp --queryformat '[%{FILEFLAGS:fflags} %{FILENAMES}\n]' "$rpm" | grep -qx 'l /usr/share/licenses/playstate-follow/LICENSE' ||
  fail "the licence is not marked as one"
rpm -qp --queryformat '[%{FILEFLAGS:fflags} %{FILENAMES}\n]' "$rpm" | grep -qx 'd /usr/share/doc/playstate-follow/examples/polybar/config.ini' ||
  fail "the examples are not marked as documentation"

# No error but the missing signature; packaging/README.md lists the warnings left.
rpmlint -c "$source_dir/packaging/rpmlint.toml" "$rpm" >"$work/rpmlint.log" 2>&1
errors=$(grep ': E: ' "$work/rpmlint.log" | grep -v ': E: no-signature')
[ -z "$errors" ] || fail "rpmlint: $errors"
grep ': W: ' "$work/rpmlint.log"

rpm --root "$work/root" --dbpath /var/lib/rpm --initdb || fail "cannot make a scratch database"
rpm --root "$work/root" --dbpath /var/lib/rpm -i --nodeps "$rpm" || fail "the RPM did not install"
rpm --root "$work/root" --dbpath /var/lib/rpm -q playstate-follow >/dev/null || fail "the RPM is not in the scratch database"
expect_program_runs "$work/root"
echo "ok: $rpm"
