#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// The typed value of a spreadsheet cell read from the text a table cell
// holds, and the workbook-wide choice between the day-first (1.234,56;
// 25/12/2024) and the month-first (1,234.56; 12/25/2024) conventions.
namespace tolvanesk::motor::planilha {

struct PageTables;

struct NumberValue {
  double value = 0;
  std::optional<std::string_view> currency;  // "R$", "US$", "$", "€" or "£"
  std::uint8_t decimals = 0;
  bool grouping = false;
  friend bool operator==(const NumberValue&, const NumberValue&) = default;
};

// A percentage holds its fraction: 50 % is 0.5.
struct PercentageValue : NumberValue {};

struct EmptyValue {
  friend bool operator==(const EmptyValue&, const EmptyValue&) = default;
};

struct TextValue {
  std::string text;
  friend bool operator==(const TextValue&, const TextValue&) = default;
};

// Days since 1899-12-30 plus the fraction of the day.
struct DateValue {
  double serial = 0;
  bool has_time = false;
  friend bool operator==(const DateValue&, const DateValue&) = default;
};

using CellValue = std::variant<NumberValue, PercentageValue, EmptyValue, TextValue, DateValue>;

struct TypedCell {
  CellValue value;
  std::uint64_t chars = 0;  // characters of the cell's text, for column widths
  bool bold = false;
};

struct ParsedNumberText {
  std::string_view digits;  // ASCII digits, "," and "."; a digit at both ends
  std::optional<std::string_view> currency;
  bool negative = false;
  bool percent = false;
};

struct DateParts {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::int32_t year = 0;
};

// The text trimmed of Unicode white space at one end.
std::string_view trim_start_unicode(std::string_view text);
std::string_view trim_end_unicode(std::string_view text);

CellValue type_cell_value(std::string_view text, bool month_first);
TypedCell make_typed_cell(CellValue value, std::string_view text, bool bold);
std::optional<ParsedNumberText> parse_cell_number(std::string_view text);
std::optional<DateParts> parse_date_parts(std::string_view text);

// The part before the separator has 1 to 3 characters and the part after
// its last occurrence exactly 3.
bool looks_like_grouping(std::string_view digits, char separator);

// Whether the texts of the workbook vote month-first (a tie is day-first).
bool detect_number_conventions(std::span<const PageTables> pages);

}  // namespace tolvanesk::motor::planilha
