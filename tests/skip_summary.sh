#!/usr/bin/env bash
# Lists each test of the last ctest run that reported itself skipped, with
# its reason. Run by ctest after the tests. Usage: skip_summary.sh BUILD_DIR
# Never fails: a summary must not change the run's result.
log=$1/Testing/Temporary/LastTest.log.tmp
[ -f "$log" ] || log=$1/Testing/Temporary/LastTest.log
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
if [ -n "$summary" ]; then
  echo
  echo "Skipped tests, with the reason:"
  echo "$summary"
fi
exit 0
