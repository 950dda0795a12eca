#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Recognising the calls of the Acrobat form functions in field scripts by
// their text.
namespace varnosta::forms {

struct ScriptArg;
using ScriptArgList = std::vector<ScriptArg>;

// One parsed argument: a finite number, a string, a truth value or a list.
struct ScriptArg {
  std::variant<double, std::string, bool, ScriptArgList> value;
  friend bool operator==(const ScriptArg&, const ScriptArg&) = default;
};

struct AfNumberFormat {
  std::uint8_t decimals = 0;
  std::uint8_t separator_style = 0;
  std::uint8_t negative_style = 0;
  std::string currency;
  bool currency_before = true;
  friend bool operator==(const AfNumberFormat&, const AfNumberFormat&) = default;
};
struct AfPercentFormat {
  std::uint8_t decimals = 0;
  std::uint8_t separator_style = 0;
  friend bool operator==(const AfPercentFormat&, const AfPercentFormat&) = default;
};
struct AfDateFormat {
  std::string picture;
  friend bool operator==(const AfDateFormat&, const AfDateFormat&) = default;
};
struct AfTimeFormat {
  std::string picture;
  friend bool operator==(const AfTimeFormat&, const AfTimeFormat&) = default;
};
struct AfSpecialFormat {
  std::uint8_t code = 0;  // 0..3
  friend bool operator==(const AfSpecialFormat&, const AfSpecialFormat&) = default;
};
struct AfSpecialMask {
  std::string mask;
  friend bool operator==(const AfSpecialMask&, const AfSpecialMask&) = default;
};
// No format at all: what removes a field's format.
struct AfNoFormat {
  friend bool operator==(const AfNoFormat&, const AfNoFormat&) = default;
};
using AfFormat = std::variant<AfNumberFormat, AfPercentFormat, AfDateFormat, AfTimeFormat,
                              AfSpecialFormat, AfSpecialMask, AfNoFormat>;

struct AfRange {
  bool has_minimum = false;
  double minimum = 0;
  bool has_maximum = false;
  double maximum = 0;
  friend bool operator==(const AfRange&, const AfRange&) = default;
};

// The pictures and masks of the AF vocabulary.
inline constexpr const char* af_date_pictures[] = {
    "m/d",         "m/d/yy",        "mm/dd/yy",        "mm/yy",         "d-mmm",
    "d-mmm-yy",    "dd-mmm-yy",     "yy-mm-dd",        "mmm-yy",        "mmmm-yy",
    "mmm d, yyyy", "mmmm d, yyyy",  "m/d/yy h:MM tt",  "m/d/yy HH:MM"};
inline constexpr const char* af_time_pictures[] = {"HH:MM", "h:MM tt", "HH:MM:ss", "h:MM:ss tt"};
inline constexpr const char* af_special_masks[] = {"99999", "99999-9999", "(999) 999-9999",
                                                   "999-99-9999"};

// The arguments of the first qualifying call of `name` in `text` (an empty
// list for a call without arguments); none when there is no such call or its
// arguments can't be read.
std::optional<ScriptArgList> find_call(std::string_view text, std::string_view name);

// The arguments from `position` (just after an opening bracket) up to
// `closing`, and the position after it.
std::optional<std::pair<ScriptArgList, std::size_t>> parse_call_arguments(std::string_view text,
                                                                          std::size_t position,
                                                                          char closing,
                                                                          unsigned depth);

double arg_number(const ScriptArg* arg);
std::uint8_t arg_code(const ScriptArg* arg);
std::optional<std::string> arg_text(const ScriptArg& arg);

// The shortest decimal text that reads back as `value`, never with an
// exponent.
std::string plain_shortest_decimal(double value);

std::optional<AfFormat> recognise_af_format(std::string_view script);

}  // namespace varnosta::forms
