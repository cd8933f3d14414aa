/*
 * Gives parse_state one token per row and compares the optional it returns. The rows fall into two
 * groups: tokens that start with a number, after optional white space and one sign, and tokens
 * that must give no value at all.
 */
#include "parse_state.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace std::string_literals;

// `value` is nullopt where the token holds no usable number, which keeps that answer apart from a
// real 0.
struct NumberCase {
  const char* what;
  std::string token;
  std::optional<int32_t> value;
};

void PrintTo(const NumberCase& number, std::ostream* os) { *os << number.what; }

class ParseState : public testing::TestWithParam<NumberCase> {};

TEST_P(ParseState, ReadsTheDecimalNumberAtTheStartOfTheToken) {
  EXPECT_EQ(parse_state(GetParam().token), GetParam().value);
}

// Out of range means no value, not a clamped one: 2147483647 is accepted and 2147483648 refused.
// The negative side reaches one further, to -2147483648. Length alone decides nothing, since 100
// zeros and a "5" still give 5.
INSTANTIATE_TEST_SUITE_P(
    , ParseState,
    testing::Values(
        NumberCase{"zero", "0", 0}, NumberCase{"one", "1", 1}, NumberCase{"minus_one", "-1", -1},
        NumberCase{"leading_zeros", "0001", 1}, NumberCase{"plus_sign", "+1", 1},
        NumberCase{"minus_zero", "-0", 0}, NumberCase{"letters_after_the_digits", "1abc", 1},
        NumberCase{"sign_after_the_digits", "1-2", 1}, NumberCase{"nul_after_the_digits", "7\0"s, 7},
        NumberCase{"leading_white_space", " \t\n\v\f\r2", 2}, NumberCase{"largest", "2147483647", INT32_MAX},
        NumberCase{"smallest", "-2147483648", INT32_MIN},
        NumberCase{"many_leading_zeros", std::string(100, '0') + "5", 5},
        NumberCase{"empty", "", std::nullopt}, NumberCase{"only_white_space", " \n", std::nullopt},
        NumberCase{"no_digit", "x1", std::nullopt}, NumberCase{"sign_alone", "-", std::nullopt},
        NumberCase{"two_signs", "+-1", std::nullopt}, NumberCase{"space_after_sign", "- 1", std::nullopt},
        NumberCase{"one_past_largest", "2147483648", std::nullopt},
        NumberCase{"one_past_smallest", "-2147483649", std::nullopt},
        NumberCase{"far_out_of_range", std::string(1000, '9'), std::nullopt},
        NumberCase{"non_ascii_digit", "\xd9\xa1", std::nullopt}),
    [](const testing::TestParamInfo<NumberCase>& param_info) { return std::string(param_info.param.what); });

}  // namespace
