#!/usr/bin/env bash
# Lists each test of the last ctest run that reported itself skipped, with
# its reason, then one line that sets up what the skipped tests named: the
# packages to install, by Debian's names, and the test account to create.
# Run by ctest after the tests. Usage: skip_summary.sh BUILD_DIR
# Never fails: a summary must not change the run's result.
# The running ctest's log: LastTest.log.tmp, or in newer ones
# LastTest.log.tmp and a suffix. LastTest.log itself is still the last run's.
log=''
for candidate in "$1"/Testing/Temporary/LastTest.log.tmp*; do
  [ -f "$candidate" ] || continue
  [ -z "$log" ] || [ "$candidate" -nt "$log" ] && log=$candidate
done
[ -n "$log" ] || log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
# Scripts print "SKIPPED: reason"; GoogleTest prints "FILE:LINE: Skipped"
# with the reason on the lines after it.
summary=$(awk '
  /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); name = $0; gtest = 0; next }
  /^SKIPPED: / { sub(/^SKIPPED: /, ""); print "  " name ": " $0; next }
  /: Skipped$/ { gtest = 1; next }
  gtest && /^\[  SKIPPED \]/ { gtest = 0; next }
  gtest && NF { print "  " name ": " $0; gtest = 0 }
' "$log")
[ -n "$summary" ] || exit 0
echo
echo "Skipped tests, with the reason:"
echo "$summary"
# A reason names its packages as "(package A)" or "(packages A, B)", and a
# missing account as "no test user NAME:".
packages=$(sed -nE 's/.*\(packages? ([^)]*)\).*/\1/p' <<<"$summary" | tr ', ' '\n\n' | sed '/^$/d' | sort -u | paste -sd' ')
users=$(sed -nE 's/.*no test user ([^: ]+):.*/\1/p' <<<"$summary" | sort -u)
count=$(wc -l <<<"$summary")
tests="$count tests"
[ "$count" != 1 ] || tests="1 test"
setup=()
[ -z "$packages" ] || setup+=("sudo apt-get install --no-install-recommends $packages")
for user in $users; do
  setup+=("sudo useradd --create-home --shell /usr/sbin/nologin $user")
done
if [ ${#setup[@]} = 0 ]; then
  echo "$tests skipped."
else
  line=$(printf ' && %s' "${setup[@]}")
  echo "$tests skipped; to set up what they name: ${line# && }"
fi
exit 0
