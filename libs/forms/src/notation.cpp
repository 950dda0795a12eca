#include "forms/notation.hpp"

#include "forms/af_calls.hpp"
#include "text_util.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace varnosta::forms {
namespace {

bool is_operator(char32_t c) { return c == '+' || c == '-' || c == '*' || c == '/' || c == '(' || c == ')'; }

std::optional<double> read_decimal(std::string_view text, bool allow_sign) {
  if (text.empty()) return std::nullopt;
  if (allow_sign && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  if (!allow_sign && text.front() == '-') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An item of a notation being evaluated: a value or an operator.
struct Item {
  bool is_value = false;
  double value = 0;
  char op = 0;
};

constexpr int notation_depth_limit = 64;

class Parser {
 public:
  explicit Parser(const std::vector<Item>& items) : items_(items) {}

  std::optional<double> run() {
    auto v = expression(0);
    if (!v || pos_ != items_.size() || !std::isfinite(*v)) return std::nullopt;
    return v;
  }

 private:
  bool at_op(char op) const { return pos_ < items_.size() && !items_[pos_].is_value && items_[pos_].op == op; }

  std::optional<double> expression(int level) {
    auto left = term(level);
    if (!left) return std::nullopt;
    while (at_op('+') || at_op('-')) {
      const bool minus = items_[pos_].op == '-';
      ++pos_;
      auto right = term(level);
      if (!right) return std::nullopt;
      *left = *left + (minus ? -*right : *right);
    }
    return left;
  }

  std::optional<double> term(int level) {
    auto left = factor(level);
    if (!left) return std::nullopt;
    while (at_op('*') || at_op('/')) {
      const bool divide = items_[pos_].op == '/';
      ++pos_;
      auto right = factor(level);
      if (!right) return std::nullopt;
      *left = divide ? *left / *right : *left * *right;
    }
    return left;
  }

  std::optional<double> factor(int level) {
    if (level > notation_depth_limit || pos_ >= items_.size()) return std::nullopt;
    const Item& item = items_[pos_];
    if (item.is_value) {
      ++pos_;
      return item.value;
    }
    if (item.op == '(') {
      ++pos_;
      auto inner = expression(level + 1);
      if (!inner || !at_op(')')) return std::nullopt;
      ++pos_;
      return inner;
    }
    if (item.op == '+' || item.op == '-') {
      ++pos_;
      auto inner = factor(level + 1);
      if (!inner) return std::nullopt;
      return item.op == '-' ? -*inner : *inner;
    }
    return std::nullopt;
  }

  const std::vector<Item>& items_;
  std::size_t pos_ = 0;
};

double name_value(const NameLookup& lookup, std::string_view name) {
  const std::vector<std::string> texts = lookup(name);
  if (texts.empty()) return 0;
  return read_af_number(texts.front()).value_or(0);
}

std::vector<std::string> split_name_list(std::string_view list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string_view item = detail::trim_space(list.substr(start, comma - start));
    if (!item.empty()) names.emplace_back(item);
    start = comma + 1;
  }
  return names;
}

bool punct_at(const std::vector<ScriptToken>& tokens, std::size_t i, char c) {
  return i < tokens.size() && tokens[i].kind == ScriptTokenKind::Punct && tokens[i].punct == c;
}
bool string_at(const std::vector<ScriptToken>& tokens, std::size_t i) {
  return i < tokens.size() && tokens[i].kind == ScriptTokenKind::StringLiteral;
}
bool word_at(std::string_view script, const std::vector<ScriptToken>& tokens, std::size_t i,
             std::string_view word) {
  return i < tokens.size() && tokens[i].kind == ScriptTokenKind::Identifier &&
         token_text(script, tokens[i]) == word;
}

}  // namespace

std::string_view simple_calc_op_name(SimpleCalcOp op) {
  switch (op) {
    case SimpleCalcOp::Sum: return "SUM";
    case SimpleCalcOp::Product: return "PRD";
    case SimpleCalcOp::Average: return "AVG";
    case SimpleCalcOp::Minimum: return "MIN";
    case SimpleCalcOp::Maximum: return "MAX";
  }
  return "SUM";
}

std::vector<NotationToken> parse_simplified_field_notation(std::string_view text) {
  std::vector<NotationToken> tokens;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = detail::next_char(text, pos);
    if (detail::is_unicode_space(c)) continue;
    if (is_operator(c)) {
      tokens.push_back({NotationTokenKind::Operator, start, pos, static_cast<char>(c), {}, {}});
      continue;
    }
    if ((c >= '0' && c <= '9') || c == '.') {
      while (pos < text.size() && ((text[pos] >= '0' && text[pos] <= '9') || text[pos] == '.')) ++pos;
      tokens.push_back({NotationTokenKind::Number, start, pos, 0, {}, std::string(text.substr(start, pos - start))});
      continue;
    }
    std::string name;
    std::size_t at = start;
    while (at < text.size()) {
      std::size_t next = at;
      const char32_t d = detail::next_char(text, next);
      if (detail::is_unicode_space(d) || is_operator(d)) break;
      if (d == '\\' && next < text.size()) {
        std::size_t after = next;
        const char32_t literal = detail::next_char(text, after);
        detail::append_char(name, literal);
        at = after;
        continue;
      }
      detail::append_char(name, d);
      at = next;
    }
    pos = at;
    tokens.push_back({NotationTokenKind::Name, start, pos, 0, std::move(name), {}});
  }
  return tokens;
}

std::optional<double> read_af_number(std::string_view text) {
  std::string s;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = detail::next_char(text, pos);
    if (detail::is_unicode_space(c) || c == '$' || c == '%' || c == '\'' || c == 0xA3 || c == 0xA5 ||
        c == 0x20AC) {
      continue;
    }
    s.append(text.substr(start, pos - start));
  }
  if (s.empty()) return std::nullopt;
  const bool negate = s.front() == '(' && s.back() == ')';
  std::size_t first = s.find_first_not_of('(');
  if (first == std::string::npos) return std::nullopt;
  std::size_t last = s.find_last_not_of(')');
  s = s.substr(first, last + 1 - first);
  const std::size_t comma = s.rfind(',');
  const std::size_t stop = s.rfind('.');
  std::string cleaned;
  if (comma != std::string::npos && stop != std::string::npos && comma > stop) {
    for (char ch : s) {
      if (ch == '.') continue;
      cleaned.push_back(ch == ',' ? '.' : ch);
    }
  } else if (stop != std::string::npos) {
    for (char ch : s) {
      if (ch != ',') cleaned.push_back(ch);
    }
  } else if (comma != std::string::npos && s.size() - comma - 1 != 3) {
    for (char ch : s) cleaned.push_back(ch == ',' ? '.' : ch);
  } else {
    for (char ch : s) {
      if (ch != ',') cleaned.push_back(ch);
    }
  }
  const auto value = read_decimal(cleaned, true);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return negate ? -*value : *value;
}

std::optional<double> evaluate_notation(const std::vector<NotationToken>& tokens, const NameLookup& lookup) {
  if (tokens.empty()) return std::nullopt;
  std::vector<Item> items;
  items.reserve(tokens.size());
  for (const NotationToken& token : tokens) {
    switch (token.kind) {
      case NotationTokenKind::Operator:
        items.push_back({false, 0, token.op});
        break;
      case NotationTokenKind::Name:
        items.push_back({true, name_value(lookup, token.name), 0});
        break;
      case NotationTokenKind::Number: {
        const auto value = read_decimal(token.digits, false);
        if (!value) return std::nullopt;
        items.push_back({true, *value, 0});
        break;
      }
    }
  }
  return Parser(items).run();
}

std::string calculated_number_text(double value) {
  if (std::abs(value) < 1e15 && value == std::trunc(value)) {
    if (value == 0) return "0";
    return std::to_string(static_cast<std::int64_t>(value));
  }
  return plain_shortest_decimal(value);
}

std::optional<std::string> evaluate_simple_calculate(SimpleCalcOp op, const std::vector<std::string>& names,
                                                     const NameLookup& lookup) {
  double result = 0;
  switch (op) {
    case SimpleCalcOp::Product: result = 1; break;
    case SimpleCalcOp::Minimum: result = std::numeric_limits<double>::infinity(); break;
    case SimpleCalcOp::Maximum: result = -std::numeric_limits<double>::infinity(); break;
    default: break;
  }
  std::size_t count = 0;
  for (const std::string& name : names) {
    for (const std::string& text : lookup(name)) {
      if (++count > simple_calculate_value_limit) return std::nullopt;
      const double v = read_af_number(text).value_or(0);
      switch (op) {
        case SimpleCalcOp::Sum:
        case SimpleCalcOp::Average: result += v; break;
        case SimpleCalcOp::Product: result *= v; break;
        case SimpleCalcOp::Minimum: result = std::min(result, v); break;
        case SimpleCalcOp::Maximum: result = std::max(result, v); break;
      }
    }
  }
  if (op == SimpleCalcOp::Average) result = count == 0 ? 0 : result / static_cast<double>(count);
  if (op == SimpleCalcOp::Product && count == 0) return "0";
  if (!std::isfinite(result)) return "0";
  return calculated_number_text(result);
}

std::optional<std::pair<std::size_t, std::size_t>> find_bvcalc_notation(std::string_view script,
                                                                        const std::vector<CommentSpan>& comments) {
  for (const CommentSpan& comment : comments) {
    const std::string_view body = script.substr(comment.start, comment.end - comment.start);
    const std::size_t begin = body.find("BVCALC");
    if (begin == std::string_view::npos) continue;
    const std::size_t end = body.find("EVCALC", begin + 6);
    if (end == std::string_view::npos) continue;
    return std::pair{comment.start + begin + 6, comment.start + end};
  }
  return std::nullopt;
}

CalculateScript classify_calculate_script(std::string_view script) {
  if (script.find("BVCALC") != std::string_view::npos) {
    const ScriptLexResult lexed = tokenize_script(script);
    if (const auto range = find_bvcalc_notation(script, lexed.comments)) {
      const std::string_view notation = script.substr(range->first, range->second - range->first);
      const std::vector<NotationToken> tokens = parse_simplified_field_notation(notation);
      if (tokens.empty()) return NotationCalculation{};
      return NotationCalculation{
          std::string(notation.substr(tokens.front().start, tokens.back().end - tokens.front().start))};
    }
  }
  const auto args = find_call(script, "AFSimple_Calculate");
  if (!args || args->empty()) return CustomCalculation{};
  const auto op_name = arg_text((*args)[0]);
  if (!op_name) return CustomCalculation{};
  SimpleCalculation calc;
  if (*op_name == "SUM") calc.op = SimpleCalcOp::Sum;
  else if (*op_name == "PRD") calc.op = SimpleCalcOp::Product;
  else if (*op_name == "AVG") calc.op = SimpleCalcOp::Average;
  else if (*op_name == "MIN") calc.op = SimpleCalcOp::Minimum;
  else if (*op_name == "MAX") calc.op = SimpleCalcOp::Maximum;
  else return CustomCalculation{};
  if (args->size() < 2) return CustomCalculation{};
  const ScriptArg& list = (*args)[1];
  if (const std::string* s = std::get_if<std::string>(&list.value)) {
    calc.names = split_name_list(*s);
  } else if (const ScriptArgList* items = std::get_if<ScriptArgList>(&list.value)) {
    for (const ScriptArg& item : *items) {
      if (std::holds_alternative<bool>(item.value) || std::holds_alternative<ScriptArgList>(item.value)) continue;
      if (auto text = arg_text(item)) calc.names.push_back(std::move(*text));
    }
  } else {
    return CustomCalculation{};
  }
  return calc;
}

std::vector<ScriptFieldRef> collect_calculate_references(std::string_view script) {
  const ScriptLexResult lexed = tokenize_script(script);
  std::vector<ScriptFieldRef> refs;
  if (const auto range = find_bvcalc_notation(script, lexed.comments)) {
    const std::string_view notation = script.substr(range->first, range->second - range->first);
    for (const NotationToken& token : parse_simplified_field_notation(notation)) {
      if (token.kind != NotationTokenKind::Name) continue;
      refs.push_back({range->first + token.start, range->first + token.end, ScriptFieldRefKind::Notation, token.name});
    }
  }
  const std::vector<ScriptToken>& t = lexed.tokens;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (word_at(script, t, i, "getField") && punct_at(t, i + 1, '(')) {
      if (string_at(t, i + 2) && punct_at(t, i + 3, ')')) {
        refs.push_back({t[i + 2].start, t[i + 2].end, ScriptFieldRefKind::GetField, t[i + 2].value});
      } else {
        refs.push_back({t[i].start, t[i].end, ScriptFieldRefKind::Unresolved, {}});
      }
      continue;
    }
    if (!word_at(script, t, i, "AFSimple_Calculate") || !punct_at(t, i + 1, '(')) continue;
    const ScriptFieldRef unresolved{t[i].start, t[i].end, ScriptFieldRefKind::Unresolved, {}};
    if (!string_at(t, i + 2) || !punct_at(t, i + 3, ',')) {
      refs.push_back(unresolved);
      continue;
    }
    std::size_t j = i + 4;
    if (string_at(t, j) && (punct_at(t, j + 1, ')') || punct_at(t, j + 1, ','))) {
      refs.push_back({t[j].start, t[j].end, ScriptFieldRefKind::NameList, t[j].value});
      if (!punct_at(t, j + 1, ')')) refs.push_back(unresolved);
      continue;
    }
    char closing = 0;
    if (punct_at(t, j, '[')) {
      closing = ']';
      j += 1;
    } else if (word_at(script, t, j, "new") && word_at(script, t, j + 1, "Array") && punct_at(t, j + 2, '(')) {
      closing = ')';
      j += 3;
    } else {
      refs.push_back(unresolved);
      continue;
    }
    while (true) {
      if (string_at(t, j) && (punct_at(t, j + 1, ',') || punct_at(t, j + 1, closing))) {
        refs.push_back({t[j].start, t[j].end, ScriptFieldRefKind::GetField, t[j].value});
        ++j;
      } else if (punct_at(t, j, ',')) {
        ++j;
      } else if (punct_at(t, j, closing)) {
        if (!punct_at(t, j + 1, ')')) refs.push_back(unresolved);
        break;
      } else {
        refs.push_back(unresolved);
        break;
      }
    }
  }
  std::stable_sort(refs.begin(), refs.end(),
                   [](const ScriptFieldRef& a, const ScriptFieldRef& b) { return a.start < b.start; });
  return refs;
}

std::vector<std::string> names_of_reference(const ScriptFieldRef& reference) {
  switch (reference.kind) {
    case ScriptFieldRefKind::GetField:
    case ScriptFieldRefKind::Notation:
      return {reference.text};
    case ScriptFieldRefKind::NameList:
      return split_name_list(reference.text);
    case ScriptFieldRefKind::Unresolved:
      return {};
  }
  return {};
}

}  // namespace varnosta::forms
