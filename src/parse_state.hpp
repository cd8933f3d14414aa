#ifndef PLAYSTATE_PARSE_STATE_HPP
#define PLAYSTATE_PARSE_STATE_HPP

#include <cstdint>
#include <optional>
#include <string>

// Returns the base-10 value at the start of `token`: optional white space,
// an optional + or -, then at least one digit; whatever follows the digits is
// ignored. Returns nothing when there is no digit there or the value does not
// fit in a signed 32-bit integer.
std::optional<int32_t> parse_state(const std::string& token);

#endif  // PLAYSTATE_PARSE_STATE_HPP
