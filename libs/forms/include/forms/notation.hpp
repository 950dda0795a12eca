#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "forms/script_lexer.hpp"

// Simplified field notation and AFSimple_Calculate: the two forms of a
// calculate script that are evaluated without a script engine.
namespace varnosta::forms {

enum class NotationTokenKind : std::uint8_t { Number, Operator, Name };

struct NotationToken {
  NotationTokenKind kind = NotationTokenKind::Number;
  std::size_t start = 0;  // byte offsets of the raw text, end exclusive
  std::size_t end = 0;
  char op = 0;            // for an Operator
  std::string name;       // for a Name, its escapes removed
  std::string digits;     // for a Number, its raw text
  friend bool operator==(const NotationToken&, const NotationToken&) = default;
};

enum class SimpleCalcOp : std::uint8_t { Sum = 0, Product = 1, Average = 2, Minimum = 3, Maximum = 4 };

// "SUM", "PRD", "AVG", "MIN" or "MAX".
std::string_view simple_calc_op_name(SimpleCalcOp op);

struct NotationCalculation {
  std::string notation;
  friend bool operator==(const NotationCalculation&, const NotationCalculation&) = default;
};
struct SimpleCalculation {
  SimpleCalcOp op = SimpleCalcOp::Sum;
  std::vector<std::string> names;
  friend bool operator==(const SimpleCalculation&, const SimpleCalculation&) = default;
};
struct CustomCalculation {
  friend bool operator==(const CustomCalculation&, const CustomCalculation&) = default;
};
using CalculateScript = std::variant<NotationCalculation, SimpleCalculation, CustomCalculation>;

enum class ScriptFieldRefKind : std::uint8_t { GetField = 0, NameList = 1, Notation = 2, Unresolved = 3 };

struct ScriptFieldRef {
  std::size_t start = 0;
  std::size_t end = 0;
  ScriptFieldRefKind kind = ScriptFieldRefKind::GetField;
  std::string text;
  friend bool operator==(const ScriptFieldRef&, const ScriptFieldRef&) = default;
};

// For a name: the value texts of the fields it designates.
using NameLookup = std::function<std::vector<std::string>(std::string_view)>;

// The most value texts one AFSimple_Calculate reads.
inline constexpr std::size_t simple_calculate_value_limit = 1048576;

std::vector<NotationToken> parse_simplified_field_notation(std::string_view text);
std::optional<double> read_af_number(std::string_view text);
std::optional<double> evaluate_notation(const std::vector<NotationToken>& tokens,
                                        const NameLookup& lookup);
std::optional<std::string> evaluate_simple_calculate(SimpleCalcOp op,
                                                     const std::vector<std::string>& names,
                                                     const NameLookup& lookup);
std::string calculated_number_text(double value);
CalculateScript classify_calculate_script(std::string_view script);
std::optional<std::pair<std::size_t, std::size_t>> find_bvcalc_notation(
    std::string_view script, const std::vector<CommentSpan>& comments);
std::vector<ScriptFieldRef> collect_calculate_references(std::string_view script);
std::vector<std::string> names_of_reference(const ScriptFieldRef& reference);

// The same rules under the names some callers use.
inline std::optional<double> parse_af_number(std::string_view text) { return read_af_number(text); }
inline std::string number_text(double value) { return calculated_number_text(value); }

}  // namespace varnosta::forms
