#pragma once

#include "forms/af_calls.hpp"
#include "forms/af_date.hpp"
#include "forms/field_scripts.hpp"

#include <optional>
#include <string>
#include <string_view>

// The text a formatted field shows for its raw value: numbers, percents,
// dates, times and masks of the recognised AF format applied directly.
namespace varnosta::forms {

std::string displayed_value(const FieldScripts& scripts, std::string_view value,
                            const DateNames& names = shared_date_names());

// The same for a format alone (no XFA date handling).
std::string displayed_value_of_format(const std::optional<AfFormat>& format, std::string_view value,
                                      const DateNames& names = shared_date_names());

// The magnitude of x with the decimals and the separator style.
std::string format_af_number(double x, unsigned decimals, unsigned separator_style);

// The input written through the mask ("99999-9999"); none when it does not
// fit.
std::optional<std::string> apply_special_mask(std::string_view mask, std::string_view input);

bool af_formats_equal(const AfFormat& a, const AfFormat& b);

// ASCII letters and digits; past U+00A9 also alphabetic characters, past
// U+00B1 also numeric ones.
bool is_alphanumeric(char32_t c);

// Whether the format is a date or time format.
bool is_date_or_time_format(const std::optional<AfFormat>& format);

}  // namespace varnosta::forms
