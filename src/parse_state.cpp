/*
 * Scans the token once from left to right, past white space and a sign, then digits, and gives
 * nothing at the first check that fails.
 */
#include "parse_state.hpp"

#include <cstddef>

#include "fs_readers.hpp"

std::optional<int32_t> parse_state(const std::string& token) {
  std::size_t at = 0;
  while (at < token.size() && is_space(token[at])) {
    ++at;
  }
  if (at == token.size()) {
    return std::nullopt;
  }
  const bool negative = token[at] == '-';
  if (token[at] == '+' || token[at] == '-') {
    ++at;
  }
  const std::size_t first_digit = at;
  int64_t magnitude = 0;
  // One past INT32_MAX, the magnitude of INT32_MIN; stopping there also keeps
  // a long run of digits from overflowing.
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  for (; at < token.size() && token[at] >= '0' && token[at] <= '9'; ++at) {
    magnitude = magnitude * 10 + (token[at] - '0');
    if (magnitude > kLimit) {
      return std::nullopt;
    }
  }
  // A lone "-" or a word stops here, as no digit moved `at`.
  if (at == first_digit) {
    return std::nullopt;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  // Only 2147483648 without a minus gets this far: the loop admits it so that -2147483648 can
  // parse.
  if (value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}
