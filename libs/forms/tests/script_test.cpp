/*
 * Checks how form scripts are read, from tokens and string literals up to recognised formats,
 * range checks, calculations and button actions. Most tests walk a table of inputs and print the
 * failing input; an empty optional in a table means the reader must decline that input. The later
 * tests lean on the layers checked first: arguments found by find_call go into
 * read_range_validate, and parsed notation goes into evaluate_notation. No state is shared between
 * tests, so they can run in any order.
 */
#include "forms/af_calls.hpp"
#include "forms/button_action.hpp"
#include "forms/field_scripts.hpp"
#include "forms/notation.hpp"
#include "forms/script_lexer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

namespace forms = varnosta::forms;
using forms::ScriptTokenKind;

// Copies each token's source spelling, quotes and escapes included, into owned strings that
// compare directly with a list. The loop may iterate over the temporary result because tokens is a
// data member, which keeps the whole result alive until the loop ends.
std::vector<std::string> texts(std::string_view script) {
  std::vector<std::string> out;
  for (const forms::ScriptToken& t : forms::tokenize_script(script).tokens) out.emplace_back(forms::token_text(script, t));
  return out;
}

std::vector<ScriptTokenKind> kinds(std::string_view script) {
  std::vector<ScriptTokenKind> out;
  for (const forms::ScriptToken& t : forms::tokenize_script(script).tokens) out.push_back(t.kind);
  return out;
}

TEST(ScriptLexer, TokensOfACall) {
  const std::string script = "AFNumber_Format(2, 0, 0, 0, '$', true);";
  const auto lexed = forms::tokenize_script(script);
  // Spaces give no token but commas do: the name is 0, the parenthesis 1, the six arguments sit at
  // even indexes 2 to 12, then come the closing parenthesis and the semicolon. The assertion stops
  // the test before a shorter list is indexed.
  ASSERT_EQ(lexed.tokens.size(), 15u);
  EXPECT_EQ(lexed.tokens[0].kind, ScriptTokenKind::Identifier);
  EXPECT_EQ(lexed.tokens[1].punct, '(');
  EXPECT_EQ(lexed.tokens[2].kind, ScriptTokenKind::Other);
  EXPECT_EQ(lexed.tokens[10].kind, ScriptTokenKind::StringLiteral);
  // The value is the literal's content without its quotes, whereas token_text returns the source
  // spelling.
  EXPECT_EQ(lexed.tokens[10].value, "$");
  EXPECT_EQ(forms::token_text(script, lexed.tokens[12]), "true");
  EXPECT_EQ(lexed.tokens[14].punct, ';');
}

TEST(ScriptLexer, SlashesTemplatesAndIncrements) {
  struct Case {
    const char* script;
    std::vector<std::string> tokens;
  };
  // A slash divides after a value and opens a regular expression where an operand is expected. So
  // the parenthesis closing an if or for header is followed by a regular expression, the one
  // closing a call by a division, and return counts as a name after a dot. The increment is one
  // token only when it follows its operand on the same line; otherwise it is two plus signs. A
  // slash with no closing partner stays a single token, and an unterminated string or template
  // ends the list, keeping what came before.
  const Case cases[] = {
      {"x = a / b / c", {"x", "=", "a", "/", "b", "/", "c"}},
      {"x = /a\\/b[/]c/gi.test(s)", {"x", "=", "/a\\/b[/]c/gi", ".", "test", "(", "s", ")"}},
      {"if (x) /re/.test(y)", {"if", "(", "x", ")", "/re/", ".", "test", "(", "y", ")"}},
      {"f(x) / 2", {"f", "(", "x", ")", "/", "2"}},
      {"a++ / 2", {"a", "++", "/", "2"}},
      {"++a", {"+", "+", "a"}},
      {"a\n++b", {"a", "+", "+", "b"}},
      {"x = `a ${b} \\` c` + 1", {"x", "=", "`a ${b} \\` c`", "+", "1"}},
      {"1.5e3 1e+5", {"1.5e3", "1e", "+", "5"}},
      {"for (const of of xs) /r/.t()", {"for", "(", "const", "of", "of", "xs", ")", "/r/", ".", "t", "(", ")"}},
      {"return /x/", {"return", "/x/"}},
      {"a.return / 2 / 3", {"a", ".", "return", "/", "2", "/", "3"}},
      {"x = / y", {"x", "=", "/", "y"}},
      {"'abc", {}},
      {"a 'abc", {"a"}},
      {"a `x", {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(c.script), c.tokens) << c.script;
  EXPECT_EQ(kinds("x = /a/g")[2], ScriptTokenKind::Other);
}

TEST(ScriptLexer, CommentsHideCalls) {
  const std::string script = "/* getField('x') */ a = 'getField(x)'; // tail\nb";
  const auto lexed = forms::tokenize_script(script);
  ASSERT_EQ(lexed.comments.size(), 2u);
  // The range covers only the text between the comment marks, and a line comment's range stops
  // before the newline.
  EXPECT_EQ(script.substr(lexed.comments[0].start, lexed.comments[0].end - lexed.comments[0].start), " getField('x') ");
  EXPECT_EQ(script.substr(lexed.comments[1].start, lexed.comments[1].end - lexed.comments[1].start), " tail");
  EXPECT_EQ(texts(script), (std::vector<std::string>{"a", "=", "'getField(x)'", ";", "b"}));
  // An unclosed comment is still recorded, and the token before it survives.
  const auto open = forms::tokenize_script("a /* never closed");
  ASSERT_EQ(open.comments.size(), 1u);
  EXPECT_EQ(open.tokens.size(), 1u);
}

TEST(ScriptLexer, StringEscapes) {
  struct Case {
    const char* literal;
    std::optional<std::string> value;
  };
  // Escapes are decoded to UTF-8. A surrogate pair joins into one code point, while a lone
  // surrogate or an invalid byte becomes U+FFFD, the bytes EF BF BD. Malformed escapes fail the
  // whole literal: too few hex digits, empty braces, or a value above 10FFFF. Octal 343 is hex E3,
  // which is C3 A3 in UTF-8, and an escaped line break, CR LF included, adds nothing to the value.
  const Case cases[] = {
      {"'\\u0041\\x42\\u{43}'", "ABC"},
      {"'\\uD83D\\uDE00'", "\xF0\x9F\x98\x80"},
      {"'\\uD83D'", "\xEF\xBF\xBD"},
      {"'\\x4'", std::nullopt},
      {"'\\u{110000}'", std::nullopt},
      {"'\\u{}'", std::nullopt},
      {"'a\\'b\\\\'", "a'b\\"},
      {"\"\\n\\t\\0\"", std::string("\n\t\0", 3)},
      {"'\xFF'", "\xEF\xBF\xBD"},
      {"'abc", std::nullopt},
      // Legacy octal escapes and line continuations, as a script reads them.
      {"'Jo\\343o'", "Jo\xC3\xA3o"},
      {"'a\\\nb\\\r\nc'", "abc"},
      {"'\\101\\60'", "A0"},
  };
  for (const Case& c : cases) {
    const auto read = forms::read_script_string(c.literal, 0);
    if (!c.value) {
      EXPECT_FALSE(read) << c.literal;
    } else {
      ASSERT_TRUE(read) << c.literal;
      EXPECT_EQ(read->first, *c.value) << c.literal;
    }
  }
}

TEST(ScriptLexer, QuoteScriptString) {
  EXPECT_EQ(forms::quote_script_string("a\"b"), "\"a\\\"b\"");
  // Characters outside ASCII come out as UTF-16 escapes: the bytes C3 A9 are U+00E9, and the
  // four-byte character in the last check needs a surrogate pair.
  EXPECT_EQ(forms::quote_script_string("\xC3\xA9"), "\"\\u00E9\"");
  EXPECT_EQ(forms::quote_script_string(""), "\"\"");
  EXPECT_EQ(forms::quote_script_string("\xF0\x9F\x98\x80\t\\"), "\"\\uD83D\\uDE00\\t\\\\\"");
}

TEST(FindCall, Qualification) {
  EXPECT_TRUE(forms::find_call("AFNumber_Format (2, 0, 0, 0, '', true)", "AFNumber_Format"));
  // A name must match with its whole qualification: a leading object that was not asked for, or a
  // longer identifier, is no match.
  EXPECT_FALSE(forms::find_call("this.AFNumber_Format(2,0,0,0,'',true)", "AFNumber_Format"));
  EXPECT_FALSE(forms::find_call("AFNumber_FormatX(2)", "AFNumber_Format"));
  EXPECT_FALSE(forms::find_call("doc.this.resetForm()", "this.resetForm"));
  EXPECT_TRUE(forms::find_call("x = this.resetForm()", "this.resetForm"));
  // Space is allowed between the name and its parenthesis, but not around the dots of a qualified
  // name.
  EXPECT_FALSE(forms::find_call("this . resetForm()", "this.resetForm"));
  EXPECT_TRUE(forms::find_call("resetForm\n()", "resetForm"));
  // The first occurrence decides, even when its arguments don't read.
  EXPECT_FALSE(forms::find_call("AFRange_Validate(x); AFRange_Validate(true, 1)", "AFRange_Validate"));
  const auto empty = forms::find_call("f()", "f");
  // A call without arguments is found and yields an empty list, which callers must keep apart from
  // a call that was not found.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // The trailing comma adds no fourth argument, and the nested array and constructor count as one.
  EXPECT_EQ(forms::find_call("f(1, 'a', [true, new Array(2)], )", "f")->size(), 3u);
  EXPECT_FALSE(forms::find_call("AFPercent_Format(1 0)", "AFPercent_Format"));
  EXPECT_TRUE(forms::find_call("AFPercent_Format(1, 0, )", "AFPercent_Format"));
  // Lists may nest 64 deep inside the call's own parentheses; one level more makes the whole call
  // unreadable.
  std::string deep = "f(" + std::string(65, '[') + std::string(65, ']') + ")";
  EXPECT_FALSE(forms::find_call(deep, "f"));
  std::string allowed = "f(" + std::string(64, '[') + std::string(64, ']') + ")";
  EXPECT_TRUE(forms::find_call(allowed, "f"));
}

TEST(AfFormat, Recognition) {
  using forms::AfFormat;
  struct Case {
    const char* script;
    std::optional<AfFormat> format;
  };
  // The fourth argument of the number call has no field in the result, so the fifth and sixth
  // become the symbol and the last flag. Numbers are cut to whole values and clamped: 2.9, -1, 300
  // gives 2, 0, 255. A missing symbol is empty and a missing flag is true, but an empty list as
  // the flag is false. Date and time indexes out of range are refused, while the special index is
  // clamped, 7 to 3. The number call wins even when a date call stands before it.
  const Case cases[] = {
      {"AFNumber_Format(2, 0, 0, 0, '$', true);", forms::AfNumberFormat{2, 0, 0, "$", true}},
      {"AFNumber_Format(2,1,3,0,'\xE2\x82\xAC',false)", forms::AfNumberFormat{2, 1, 3, "\xE2\x82\xAC", false}},
      {"AFNumber_Format(2.9, -1, 300)", forms::AfNumberFormat{2, 0, 255, "", true}},
      {"AFNumber_Format (2, 0, 0, 0, '', true)", forms::AfNumberFormat{2, 0, 0, "", true}},
      {"this.AFNumber_Format(2,0,0,0,'',true)", std::nullopt},
      {"AFNumber_FormatX(2)", std::nullopt},
      {"AFDate_FormatEx('dd.mm.yyyy');", forms::AfDateFormat{"dd.mm.yyyy"}},
      {"AFDate_Format(2)", forms::AfDateFormat{"mm/dd/yy"}},
      {"AFDate_Format(14)", std::nullopt},
      {"AFDate_Format('3')", forms::AfDateFormat{"mm/yy"}},
      {"AFTime_Format(4)", std::nullopt},
      {"AFTime_Format(1)", forms::AfTimeFormat{"h:MM tt"}},
      {"AFSpecial_Format(7)", forms::AfSpecialFormat{3}},
      {"AFSpecial_Format()", forms::AfSpecialFormat{0}},
      {"AFSpecial_KeystrokeEx('999')", forms::AfSpecialMask{"999"}},
      {"AFPercent_Format(1, 0, )", forms::AfPercentFormat{1, 0}},
      {"AFPercent_Format(1 0)", std::nullopt},
      {"AFDate_Format(1); AFNumber_Format(2,0,0,0,'',true)", forms::AfNumberFormat{2, 0, 0, "", true}},
      {"AFNumber_Format(1,0,0,0,'x',[1])", forms::AfNumberFormat{1, 0, 0, "x", true}},
      {"AFNumber_Format(1,0,0,0,'x',[])", forms::AfNumberFormat{1, 0, 0, "x", false}},
  };
  for (const Case& c : cases) EXPECT_EQ(forms::recognise_af_format(c.script), c.format) << c.script;
}

TEST(AfArguments, Conversions) {
  const forms::ScriptArg text{std::string(" 2.5 ")};
  const forms::ScriptArg list{forms::ScriptArgList{}};
  EXPECT_EQ(forms::arg_number(&text), 2.5);
  // A list, like a missing argument, converts to zero instead of failing.
  EXPECT_EQ(forms::arg_number(&list), 0);
  EXPECT_EQ(forms::arg_number(nullptr), 0);
  const forms::ScriptArg yes{true};
  EXPECT_EQ(forms::arg_code(&yes), 1);
  EXPECT_EQ(forms::arg_text(forms::ScriptArg{1.0}), "1");
  EXPECT_EQ(forms::arg_text(forms::ScriptArg{2.5}), "2.5");
  // Numbers are written out in full without an exponent, unlike a script's own conversion, which
  // gives 1e+21 here.
  EXPECT_EQ(forms::arg_text(forms::ScriptArg{1e21}), "1000000000000000000000");
  EXPECT_EQ(forms::arg_text(forms::ScriptArg{1e-7}), "0.0000001");
  EXPECT_FALSE(forms::arg_text(yes));
}

TEST(RangeValidate, Arguments) {
  struct Case {
    const char* script;
    std::optional<forms::AfRange> range;
  };
  // Arguments come in pairs, a switch and its bound. A switched-on bound must convert to a number,
  // so text, a missing value or a list there refuses the whole call; a missing bound that is
  // switched off reads as 0. Non-empty text counts as a switch turned on, and true and false
  // convert to 1 and 0 as bounds.
  const Case cases[] = {
      {"AFRange_Validate(true, 'abc', false, 0)", std::nullopt},
      {"AFRange_Validate(false, 0, true, ' 12.5 ')", forms::AfRange{false, 0, true, 12.5}},
      {"AFRange_Validate(true)", std::nullopt},
      {"AFRange_Validate()", forms::AfRange{}},
      {"AFRange_Validate(1, 3, 0)", forms::AfRange{true, 3, false, 0}},
      {"AFRange_Validate(true, [1])", std::nullopt},
      {"AFRange_Validate('x', true, 'y', false)", forms::AfRange{true, 1, true, 0}},
  };
  for (const Case& c : cases) {
    const auto args = forms::find_call(c.script, "AFRange_Validate");
    // The call has to be found in every row, so an empty expected range tests the reading of the
    // arguments and not the search.
    ASSERT_TRUE(args) << c.script;
    EXPECT_EQ(forms::read_range_validate(*args), c.range) << c.script;
  }
}

std::vector<std::string> name_texts(const std::vector<forms::NotationToken>& tokens) {
  std::vector<std::string> out;
  for (const auto& t : tokens) {
    if (t.kind == forms::NotationTokenKind::Name) out.push_back(t.name);
  }
  return out;
}

TEST(Notation, Tokens) {
  // A backslash takes the next character literally, which lets a name hold a space, an operator or
  // a backslash.
  EXPECT_EQ(name_texts(forms::parse_simplified_field_notation("Net\\ Total + a\\+b * x\\\\y")),
            (std::vector<std::string>{"Net Total", "a+b", "x\\y"}));
  // Digits end where letters begin, so 3abc is a number and a name. The bytes C2 A0, a no-break
  // space, separate tokens, several dots stay within one number, and a final backslash with
  // nothing to escape is kept in the name.
  const auto tokens = forms::parse_simplified_field_notation("3abc\xC2\xA0Text1 Order.Total 1.2.3 trail\\");
  ASSERT_EQ(tokens.size(), 6u);
  EXPECT_EQ(tokens[0].kind, forms::NotationTokenKind::Number);
  EXPECT_EQ(tokens[1].name, "abc");
  EXPECT_EQ(tokens[2].name, "Text1");
  EXPECT_EQ(tokens[3].name, "Order.Total");
  EXPECT_EQ(tokens[4].digits, "1.2.3");
  EXPECT_EQ(tokens[5].name, "trail\\");
  EXPECT_TRUE(forms::parse_simplified_field_notation(" \t ").empty());
}

TEST(Notation, Evaluation) {
  const std::map<std::string, std::vector<std::string>> values = {
      {"Price", {"2"}}, {"Qty", {"3"}}, {"Shipping", {"1.50"}}, {"a", {"5"}}, {"b", {"0"}}, {"e", {}}, {"t", {"x"}}};
  // An unknown name gives an empty list, the same as the known field e, so both count as zero in a
  // sum and as a zero divisor. The map is captured by reference and must outlive the lookup.
  const forms::NameLookup lookup = [&](std::string_view name) {
    const auto found = values.find(std::string(name));
    return found == values.end() ? std::vector<std::string>{} : found->second;
  };
  struct Case {
    std::string notation;
    std::optional<double> result;
  };
  // Operators of equal rank group from the left, so 10 - 2 - 3 is 5 and not 11. Text that is no
  // number counts as zero, but division by zero, leftover or missing operands and a result too
  // large for a double give nothing. Parentheses and signs may each nest 64 deep; 64 minus signs
  // cancel out to 1.
  const std::vector<Case> cases = {
      {"Price * Qty + Shipping", 7.5},
      {"a / b", std::nullopt},
      {"a / e", std::nullopt},
      {"-(a)", -5},
      {"2 * (3", std::nullopt},
      {"2 3", std::nullopt},
      {"", std::nullopt},
      {"missing + 1", 1},
      {"t + 1", 1},
      {"1 +", std::nullopt},
      {"5. + .5", 5.5},
      {". + 1", std::nullopt},
      {"10 - 2 - 3", 5},
      {"+-+a", -5},
      {std::string(64, '(') + "1" + std::string(64, ')'), 1},
      {std::string(65, '(') + "1" + std::string(65, ')'), std::nullopt},
      {std::string(64, '-') + "1", 1},
      {std::string(65, '-') + "1", std::nullopt},
      {"1e308 * 10", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forms::evaluate_notation(forms::parse_simplified_field_notation(c.notation), lookup), c.result)
        << c.notation;
  }
}

TEST(Notation, ReadAfNumber) {
  // When both separators occur, the later one is the decimal mark. A lone comma followed by
  // exactly three digits groups thousands, so 1,234 is 1234 while 12,5 is 12.5 and 1,2345 is
  // 1.2345. Parentheses negate, a percent sign does not divide by 100, and the words for infinity
  // and not-a-number are refused.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"$1,234.50", 1234.5}, {"(1,234.50)", -1234.5}, {"1.234,56", 1234.56}, {"12,5", 12.5},
      {"1,2345", 1.2345},    {"1,234", 1234},         {"1,234,567", 1234567}, {"50%", 50},
      {"", std::nullopt},    {"abc", std::nullopt},   {"inf", std::nullopt}, {"nan", std::nullopt},
      {"\xE2\x82\xAC 3", 3}, {"-2e3", -2000},         {"+4", 4},              {"()", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(forms::read_af_number(text), value) << text;
}

TEST(Notation, CalculatedNumberText) {
  // The text keeps enough digits to read back as the same double, which is why the rounding error
  // of the sum shows.
  EXPECT_EQ(forms::calculated_number_text(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(forms::calculated_number_text(1e15), "1000000000000000");
  EXPECT_EQ(forms::calculated_number_text(3.0), "3");
  // Negative zero loses its sign.
  EXPECT_EQ(forms::calculated_number_text(-0.0), "0");
  EXPECT_EQ(forms::calculated_number_text(2.5), "2.5");
  EXPECT_EQ(forms::calculated_number_text(-42), "-42");
  EXPECT_EQ(forms::calculated_number_text(1.5e20), "150000000000000000000");
}

TEST(Notation, SimpleCalculate) {
  const std::map<std::string, std::vector<std::string>> values = {{"a", {"2"}}, {"b", {"x"}}, {"c", {"4"}}};
  const forms::NameLookup lookup = [&](std::string_view name) {
    const auto found = values.find(std::string(name));
    return found == values.end() ? std::vector<std::string>{} : found->second;
  };
  using Op = forms::SimpleCalcOp;
  // The unreadable value of b counts as zero and still takes part in the divisor: (2 + 0 + 4) / 3
  // is 2, where skipping it would give 3.
  EXPECT_EQ(forms::evaluate_simple_calculate(Op::Average, {"a", "b", "c"}, lookup), "2");
  // A name without values gives zero, not the 1 of an empty product.
  EXPECT_EQ(forms::evaluate_simple_calculate(Op::Product, {"none"}, lookup), "0");
  EXPECT_EQ(forms::evaluate_simple_calculate(Op::Sum, {"none"}, lookup), "0");
  EXPECT_EQ(forms::evaluate_simple_calculate(Op::Minimum, {"none"}, lookup), "0");
  EXPECT_EQ(forms::evaluate_simple_calculate(Op::Maximum, {"a", "c"}, lookup), "4");
  EXPECT_EQ(forms::evaluate_simple_calculate(Op::Product, {"a", "c"}, lookup), "8");
}

TEST(Notation, ClassifyCalculateScript) {
  using forms::CalculateScript;
  struct Case {
    const char* script;
    CalculateScript result;
  };
  // Names come from an array or from comma-separated text, which is trimmed and loses its empty
  // entries. In an array a number becomes its text and a boolean is dropped. The operation name is
  // case-sensitive, and a missing or numeric name list makes the script custom. Notation wins over
  // a simple call, but only when both of its markers stand in the same comment; inside a string
  // they mean nothing.
  const Case cases[] = {
      {"AFSimple_Calculate(\"SUM\", new Array(\"a\", \"b\"));", forms::SimpleCalculation{forms::SimpleCalcOp::Sum, {"a", "b"}}},
      {"AFSimple_Calculate('AVG', 'a, b,, c ')", forms::SimpleCalculation{forms::SimpleCalcOp::Average, {"a", "b", "c"}}},
      {"AFSimple_Calculate('MAX', ['a', 3, true])", forms::SimpleCalculation{forms::SimpleCalcOp::Maximum, {"a", "3"}}},
      {"AFSimple_Calculate('sum', 'a')", forms::CustomCalculation{}},
      {"AFSimple_Calculate('SUM')", forms::CustomCalculation{}},
      {"AFSimple_Calculate('SUM', 3)", forms::CustomCalculation{}},
      {"/** BVCALC a+b EVCALC **/ AFSimple_Calculate('SUM', 'a')", forms::NotationCalculation{"a+b"}},
      {"/* BVCALC a */ /* EVCALC */ x", forms::CustomCalculation{}},
      {"x = 'BVCALC a EVCALC'", forms::CustomCalculation{}},
      {"event.value = 1", forms::CustomCalculation{}},
  };
  for (const Case& c : cases) EXPECT_EQ(forms::classify_calculate_script(c.script), c.result) << c.script;
}

TEST(Notation, CalculateReferences) {
  using K = forms::ScriptFieldRefKind;
  const std::string script =
      "/* BVCALC Net\\ Total + b EVCALC */ var v = this.getField(\"x\").value + getField(name).value;"
      " AFSimple_Calculate('SUM', ['p', 'q']); AFSimple_Calculate('SUM', 'r, s', 1);";
  const auto refs = forms::collect_calculate_references(script);
  std::vector<std::pair<K, std::string>> got;
  for (const auto& r : refs) got.emplace_back(r.kind, r.text);
  // A getField call whose argument is not a literal is reported as unresolved with empty text
  // instead of being left out. Names in an array become one reference each, while comma-separated
  // text stays a single reference until names_of_reference splits it.
  const std::vector<std::pair<K, std::string>> expected = {
      {K::Notation, "Net Total"}, {K::Notation, "b"},  {K::GetField, "x"},        {K::Unresolved, ""},
      {K::GetField, "p"},         {K::GetField, "q"},  {K::Unresolved, ""},        {K::NameList, "r, s"}};
  EXPECT_EQ(got, expected);
  // Ranges point at the source spelling, with the backslash of a notation name or the quotes of a
  // literal, while the text is already decoded. Whatever replaces a range must therefore be
  // escaped or quoted again.
  EXPECT_EQ(script.substr(refs[0].start, refs[0].end - refs[0].start), "Net\\ Total");
  EXPECT_EQ(script.substr(refs[2].start, refs[2].end - refs[2].start), "\"x\"");
  EXPECT_EQ(forms::names_of_reference(refs[7]), (std::vector<std::string>{"r", "s"}));
}

TEST(ButtonScripts, Recognition) {
  struct Case {
    const char* script;
    forms::FieldAction action;
  };
  // A script that matches no known action falls back to a JavaScript action holding its trimmed
  // text. Known calls may follow other statements, a single reset name becomes a list of one, and
  // extra arguments such as the second one of launchURL are ignored. A number is accepted as alert
  // text but a boolean is not, in line with arg_text.
  const Case cases[] = {
      {"   this.print({bUI: true})", forms::NamedAction{"Print"}},
      {"var a = 1;this.print()", forms::NamedAction{"Print"}},
      {"this.resetForm(['a', 'b'])", forms::ResetFormAction{{"a", "b"}, false}},
      {"this.resetForm()", forms::ResetFormAction{{}, false}},
      {"resetForm('one')", forms::ResetFormAction{{"one"}, false}},
      {"app.alert(42)", forms::AlertAction{"42"}},
      {"app.alert(true)", forms::JavaScriptAction{"app.alert(true)"}},
      {"app.launchURL('https://example.org', true)", forms::UriAction{"https://example.org"}},
      {"this.pageNum ++ ;;", forms::NamedAction{"NextPage"}},
      {"pageNum--", forms::NamedAction{"PrevPage"}},
      {"this.pageNum = 0;", forms::NamedAction{"FirstPage"}},
      {"event.target.buttonImportIcon();", forms::ImportIconAction{}},
      {"  doSomething(); ", forms::JavaScriptAction{"doSomething();"}},
  };
  for (const Case& c : cases) EXPECT_EQ(forms::recognise_button_script(c.script), c.action) << c.script;
}

}  // namespace
