// Differential fuzzer: parse_state must agree with std::from_chars on the
// same token, once the white space and the sign are handled as the rules say
// (from_chars takes neither leading white space nor a plus sign).
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "fs_readers.hpp"
#include "parse_state.hpp"

namespace {

std::optional<int32_t> oracle(const std::string& token) {
  const char* at = token.data();
  const char* const end = at + token.size();
  while (at < end && is_space(*at)) {
    ++at;
  }
  if (at < end && *at == '+') {
    ++at;
    if (at == end || *at < '0' || *at > '9') {
      return std::nullopt;  // "+-1" and a lone "+" are no numbers
    }
  }
  int32_t value = 0;
  const std::from_chars_result result = std::from_chars(at, end, value, 10);
  if (result.ec != std::errc()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string token(reinterpret_cast<const char*>(data), size);
  const std::optional<int32_t> expected = oracle(token);
  const std::optional<int32_t> actual = parse_state(token);
  if (actual != expected) {
    std::fprintf(stderr, "parse_state gave %s, from_chars %s\n",
                 actual ? std::to_string(*actual).c_str() : "nothing",
                 expected ? std::to_string(*expected).c_str() : "nothing");
    std::abort();
  }
  return 0;
}
