#pragma once

#include "xfa/template_model.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Dates of XFA forms: the data holds them as YYYY-MM-DD; fields show and
// accept them in a lower-case pattern (mm/dd/yyyy, d mmmm yyyy, ddd ...),
// the same language as the AcroForm date formats. XFA date pictures
// (date{MM/DD/YYYY}) are turned into such patterns here.
namespace varnosta::xfa {

// Runs of y, m or d (any ASCII case) are one lower-case token each; every
// other character is a token by itself.
std::vector<std::string> tokenize_date_pattern(std::string_view pattern);

// The stored date (YYYY-MM-DD, parts of any width) written in the pattern;
// the value unchanged when it is not a stored date or the pattern cannot
// write it (a run such as yyy, a month name for a month outside 1..12).
std::string format_date_with_picture(std::string_view value, std::string_view pattern);

// The stored form of a value typed in the pattern, or none. A two-digit
// year below 30 is 20xx, otherwise 19xx. A weekday name must agree.
std::optional<std::string> parse_date_with_pattern(std::string_view value, std::string_view pattern);

// 0 = Sunday.
int day_of_week(std::uint32_t year, std::uint32_t month, std::uint32_t day);
// YYYY-MM-DD when the month is 1..12.
std::optional<std::string> format_iso_date(std::uint32_t year, std::uint32_t month, std::uint32_t day);

inline constexpr const char* month_names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};
inline constexpr const char* weekday_names[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};

// The first name (in table order) the text starts with, ASCII case
// ignored; abbreviated compares the first three letters. (index, length).
std::optional<std::pair<std::size_t, std::size_t>> match_name_prefix(std::string_view text,
                                                                     std::span<const char* const> names,
                                                                     bool abbreviated);

// XFA date pictures.
//
// A bare pattern, or one behind the word "date" (any case) before its
// first "{" or "(".
bool is_date_picture(std::string_view picture);
// The pattern inside the braces with E as d and capitals lowered; none
// when it holds anything but Y M D E J - / . , space and ":".
std::optional<std::string> normalise_date_picture(std::string_view picture);
// The ISO date of a value only when writing it back gives the value again.
std::optional<std::string> parse_date_exact(std::string_view value, std::string_view pattern);
// The value read with the first date picture that reads it exactly, then
// written with the output picture; none when none does.
std::optional<std::string> reformat_date_value(const std::vector<std::string>& pictures, std::string_view value,
                                               std::string_view output_picture);

// The date pattern of a template field: its data (bind) picture, else its
// display (format) picture, normalised, when it has a year, a month and a
// day; none otherwise.
std::optional<std::string> date_picture_of_field(const FieldNode& field);
// The picture a date is written into the field's data in: its bind picture
// under the same rule; none for a field without one, whose data holds the
// date in ISO form (YYYY-MM-DD) whatever its display picture.
std::optional<std::string> date_data_picture_of_field(const FieldNode& field);

}  // namespace varnosta::xfa
