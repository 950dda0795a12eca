/*
 * Parses a postfix program in braces into a list of CalcOp and runs it on a fixed-size stack of
 * numbers and booleans. The parser resolves names to operators and hangs each block on the if or
 * ifelse that follows it, so a parsed program is a tree and running it needs no text.
 * run_calculator walks that tree, recursing into the chosen block with the same stack and budget,
 * while Machine does the stack work and reports underflow and overflow. A failure at any depth
 * ends the whole parse or run. calculator_outputs then picks the results off the finished stack.
 */
#include "tovrin-interpret/calculator.hpp"

#include "tovrin-syntax/object_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

namespace tovrin::interpret {

namespace {

// Ties the spelling in the program text to its operator. Literals have no entry, as they are
// recognised by the number parser.
struct OperatorName {
  std::string_view name;
  CalcOperator op;
};

// The array size has to match the list: too many entries do not compile, and too few would leave
// entries with an empty name at the end.
constexpr std::array<OperatorName, 42> operator_names{{
    {"abs", CalcOperator::Abs},         {"add", CalcOperator::Add},     {"sub", CalcOperator::Sub},
    {"mul", CalcOperator::Mul},         {"div", CalcOperator::Div},     {"idiv", CalcOperator::Idiv},
    {"mod", CalcOperator::Mod},         {"neg", CalcOperator::Neg},     {"ceiling", CalcOperator::Ceiling},
    {"floor", CalcOperator::Floor},     {"round", CalcOperator::Round}, {"truncate", CalcOperator::Truncate},
    {"cvi", CalcOperator::Cvi},         {"cvr", CalcOperator::Cvr},     {"sqrt", CalcOperator::Sqrt},
    {"sin", CalcOperator::Sin},         {"cos", CalcOperator::Cos},     {"atan", CalcOperator::Atan},
    {"exp", CalcOperator::Exp},         {"ln", CalcOperator::Ln},       {"log", CalcOperator::Log},
    {"eq", CalcOperator::Eq},           {"ne", CalcOperator::Ne},       {"gt", CalcOperator::Gt},
    {"ge", CalcOperator::Ge},           {"lt", CalcOperator::Lt},       {"le", CalcOperator::Le},
    {"and", CalcOperator::And},         {"or", CalcOperator::Or},       {"xor", CalcOperator::Xor},
    {"not", CalcOperator::Not},         {"bitshift", CalcOperator::Bitshift},
    {"true", CalcOperator::True},       {"false", CalcOperator::False}, {"if", CalcOperator::If},
    {"ifelse", CalcOperator::IfElse},   {"pop", CalcOperator::Pop},     {"dup", CalcOperator::Dup},
    {"exch", CalcOperator::Exch},       {"copy", CalcOperator::Copy},   {"index", CalcOperator::Index},
    {"roll", CalcOperator::Roll},
}};

// Matches the exact spelling, case included. The linear search runs only while parsing; execution
// switches on the enum value.
std::optional<CalcOperator> operator_by_name(std::string_view name) {
  for (const auto& entry : operator_names) {
    if (entry.name == name) return entry.op;
  }
  return std::nullopt;
}

// The run of regular bytes at the reader; empty when none stands there.
std::string_view read_name_token(syntax::SyntaxReader& reader) {
  const std::size_t start = reader.position;
  while (auto b = reader.peek()) {
    if (!syntax::is_regular(*b)) break;
    ++reader.position;
  }
  // The text is a view into the reader's data, so it is usable only while those bytes exist.
  return syntax::as_text(reader.data.subspan(start, reader.position - start));
}

}  // namespace

// Expects an opening brace after optional blanks and comments, and leaves the reader just past the
// matching closing one. The budget is shared with nested blocks and pays for each number, name and
// inner block. For "{ dup 0 lt { neg } if }" it costs 6 and returns four operations, the last an
// if whose then_block holds neg.
std::optional<std::vector<CalcOp>> parse_calculator_program(syntax::SyntaxReader& reader, std::uint64_t& budget,
                                                            std::uint32_t depth) {
  if (depth > calc_max_depth) return std::nullopt;
  syntax::syntax_skip_whitespace_and_comments(reader);
  if (!reader.peek_is('{')) return std::nullopt;
  ++reader.position;

  std::vector<CalcOp> program;
  // Blocks read but not yet taken by an if or ifelse, oldest first.
  std::vector<std::vector<CalcOp>> pending;
  for (;;) {
    syntax::syntax_skip_whitespace_and_comments(reader);
    auto b = reader.peek();
    // Data that ends before the closing brace makes the program invalid.
    if (!b) return std::nullopt;
    if (*b == '}') {
      ++reader.position;
      return program;
    }
    if (budget == 0) return std::nullopt;
    --budget;
    if (*b == '{') {
      auto block = parse_calculator_program(reader, budget, depth + 1);
      // No operator takes more than two blocks, so a third one waiting is an error.
      if (!block || pending.size() == 2) return std::nullopt;
      pending.push_back(std::move(*block));
      continue;
    }
    if (auto number = syntax::syntax_parse_number(reader)) {
      CalcOp op;
      // op.op is left at its default, which has to be CalcOperator::Number for the run loop to
      // push this literal.
      op.literal = *number;
      program.push_back(std::move(op));
      continue;
    }
    const std::string_view name = read_name_token(reader);
    // A byte that starts neither a number nor a name, such as an opening parenthesis, gives an
    // empty token. Without this exit the reader would not move on.
    if (name.empty()) return std::nullopt;
    auto kind = operator_by_name(name);
    if (!kind) return std::nullopt;
    CalcOp op;
    op.op = *kind;
    // A plain if takes the block read last. Nothing is taken when no block is waiting, and the
    // program is rejected.
    if (*kind == CalcOperator::If) {
      if (pending.empty()) return std::nullopt;
      op.then_block = std::move(pending.back());
      pending.pop_back();
    } else if (*kind == CalcOperator::IfElse) {
      if (pending.size() < 2) return std::nullopt;
      // The else block stands last in the text, so it comes off first and the then block after it.
      op.else_block = std::move(pending.back());
      pending.pop_back();
      op.then_block = std::move(pending.back());
      pending.pop_back();
    }
    program.push_back(std::move(op));
  }
}

namespace {

// A boolean counts as 1 or 0 wherever an operator wants a number.
float as_number(const CalcValue& v) { return v.is_bool ? (v.boolean ? 1.0F : 0.0F) : v.real; }

// Any number except zero counts as true, NaN included.
bool as_condition(const CalcValue& v) { return v.is_bool ? v.boolean : v.real != 0.0F || std::isnan(v.real); }

// Drops the fraction, so -2.7 gives -2, and saturates at the ends of the range because an
// out-of-range cast is undefined behaviour. The upper test uses >= since 2147483647 as a float
// rounds up to 2147483648, which does not fit.
std::int32_t as_int32(float v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0F) return std::numeric_limits<std::int32_t>::min();
  if (v >= 2147483647.0F) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// Negative and NaN counts become 0. The limit 4294967040 is the largest float below 2 to the power
// 32, so larger values saturate instead of being cast.
std::uint32_t as_count(float v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v > 4294967040.0F) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

CalcValue real(float v) { return CalcValue{false, false, v}; }
CalcValue boolean(bool b) { return CalcValue{true, b, 0}; }

// The stack operations with their failures.
struct Machine {
  // Held by reference, so nested blocks work on the same entries as their parent. Operands already
  // popped are not put back when an operation fails; the run ends there, so the stack is then of
  // no further use.
  CalcStack& stack;

  bool pop(CalcValue& out) {
    if (stack.count == 0) return false;
    out = stack.entries[--stack.count];
    return true;
  }
  bool pop_number(float& out) {
    CalcValue v;
    if (!pop(v)) return false;
    out = as_number(v);
    return true;
  }
  bool push(CalcValue v) {
    // The capacity is fixed, and a push onto a full stack fails instead of growing it.
    if (stack.count == CalcStack::capacity) return false;
    stack.entries[stack.count++] = v;
    return true;
  }
  template <typename F>
  bool unary(F f) {
    float a = 0;
    return pop_number(a) && push(real(f(a)));
  }
  template <typename F>
  bool binary(F f) {
    float a = 0;
    float b = 0;
    // The top of the stack is the second operand, so it is popped first: "5 3 sub" computes 5 - 3.
    // The chain stops at the first missing operand.
    return pop_number(b) && pop_number(a) && push(real(f(a, b)));
  }
  template <typename F>
  bool compare(F f) {
    // Both sides are compared as floats, with booleans read as 1 or 0. The result is the number 1
    // or 0, which as_condition reads when an if follows.
    return binary([&](float a, float b) { return f(a, b) ? 1.0F : 0.0F; });
  }
  // and, or and xor: booleans stay booleans, two numbers work on their bits.
  template <typename F>
  bool logical(F f) {
    CalcValue a;
    CalcValue b;
    if (!pop(b) || !pop(a)) return false;
    // One boolean operand is enough to make this a truth test, with a number on the other side
    // counting as true when nonzero.
    if (a.is_bool || b.is_bool) return push(boolean(f(as_condition(a), as_condition(b))));
    const auto ia = static_cast<std::uint32_t>(as_int32(a.real));
    const auto ib = static_cast<std::uint32_t>(as_int32(b.real));
    std::uint32_t bits = 0;
    // Applying f to each bit pair lets one truth function serve both booleans and integers. For 6
    // and 3, "and" gives 2 and "xor" gives 5.
    for (int k = 0; k < 32; ++k) {
      if (f(((ia >> k) & 1U) != 0, ((ib >> k) & 1U) != 0)) bits |= 1U << k;
    }
    // The bits are read back as a signed value, so a result with all 32 set becomes -1.
    return push(real(static_cast<float>(static_cast<std::int32_t>(bits))));
  }

  bool idiv() {
    float fa = 0;
    float fb = 0;
    if (!pop_number(fb) || !pop_number(fa)) return false;
    const std::int32_t a = as_int32(fa);
    const std::int32_t b = as_int32(fb);
    // Both cases are undefined in integer division: a zero divisor, and the lowest value divided
    // by -1, whose result does not fit. Otherwise the quotient is cut toward zero, so "-7 2 idiv"
    // gives -3.
    if (b == 0 || (a == std::numeric_limits<std::int32_t>::min() && b == -1)) return false;
    return push(real(static_cast<float>(a / b)));
  }
  bool bitshift() {
    float fa = 0;
    float fs = 0;
    if (!pop_number(fs) || !pop_number(fa)) return false;
    const auto a = static_cast<std::uint32_t>(as_int32(fa));
    // A positive shift moves left and a negative one right: "1 3 bitshift" gives 8 and "16 -2
    // bitshift" gives 4. Distances of 32 or more leave 0, because shifting a 32-bit value that far
    // is undefined. The value is unsigned, so a right shift brings in zeros.
    const std::int64_t s = as_int32(fs);
    std::uint32_t r = 0;
    if (s >= 0 && s < 32) r = a << s;
    if (s < 0 && s > -32) r = a >> -s;
    return push(real(static_cast<float>(static_cast<std::int32_t>(r))));
  }
  bool not_op() {
    CalcValue a;
    if (!pop(a)) return false;
    if (a.is_bool) return push(boolean(!a.boolean));
    return push(real(static_cast<float>(~as_int32(a.real))));
  }
  bool copy() {
    float fn = 0;
    if (!pop_number(fn)) return false;
    const std::uint32_t n = as_count(fn);
    // The count itself has already been popped, so n is measured against the values beneath it.
    if (n > stack.count) return false;
    const std::size_t from = stack.count - n;
    for (std::size_t k = 0; k < n; ++k) {
      // The pushes land above the copied run, so the source entries stay intact while they are
      // read. "1 2 2 copy" leaves 1 2 1 2.
      if (!push(stack.entries[from + k])) return false;
    }
    return true;
  }
  bool index() {
    float fn = 0;
    if (!pop_number(fn)) return false;
    const std::uint32_t n = as_count(fn);
    if (n >= stack.count) return false;
    // Counts down from the top, with 0 meaning the top itself: after 10 20 30, "2 index" pushes
    // 10.
    return push(stack.entries[stack.count - 1 - n]);
  }
  bool roll() {
    float fj = 0;
    float fn = 0;
    if (!pop_number(fj) || !pop_number(fn)) return false;
    const std::uint32_t n = as_count(fn);
    if (n > stack.count) return false;
    // Nothing to turn, and the remainder below would divide by zero.
    if (n == 0) return true;
    // Held in 64 signed bits so that the remainder with the unsigned n is computed signed and
    // negative turns work.
    const std::int64_t j = as_int32(fj);
    // Brings any turn into 0 to n - 1. For n 3 and j -1 the shift is 2, which turns 1 2 3 into 2 3
    // 1; for j 1 it turns them into 3 1 2.
    const auto shift = static_cast<std::size_t>(((j % n) + n) % n);
    CalcValue* first = stack.entries + (stack.count - n);
    // Entries turn toward the top: the last `shift` come round to the bottom.
    std::rotate(first, first + (n - shift), stack.entries + stack.count);
    return true;
  }
};

float degrees_to_radians(float a) { return a * 0.017453292F; }

// num is the lower operand and den the top one. atan2 covers -180 to 180 degrees, so negative
// angles are moved up by a full turn: num -1 with den 0 gives 270.
float atan_degrees(float num, float den) {
  float r = std::fmod(std::atan2(num, den) * 57.29578F, 360.0F);
  if (r < 0) r += 360.0F;
  return r;
}

}  // namespace

// Every executed operation costs one unit of the shared budget, including those inside blocks.
// After a false result the stack holds whatever was there at the failure.
bool run_calculator(std::span<const CalcOp> program, CalcStack& stack, std::uint64_t& budget, std::uint32_t depth) {
  if (depth > calc_max_depth) return false;
  Machine m{stack};
  for (const CalcOp& op : program) {
    if (budget == 0) return false;
    --budget;
    bool ok = true;
    switch (op.op) {
      case CalcOperator::Number: {
        const float v = op.literal.is_integer() ? static_cast<float>(static_cast<double>(op.literal.integer()))
                                                : static_cast<float>(op.literal.real());
        ok = m.push(real(v));
        break;
      }
      case CalcOperator::Abs: ok = m.unary([](float a) { return std::fabs(a); }); break;
      case CalcOperator::Add: ok = m.binary([](float a, float b) { return a + b; }); break;
      case CalcOperator::Sub: ok = m.binary([](float a, float b) { return a - b; }); break;
      case CalcOperator::Mul: ok = m.binary([](float a, float b) { return a * b; }); break;
      // Float arithmetic does not fail: division by zero gives an infinity or NaN and the run goes
      // on, unlike idiv. The same holds for mod by zero, the root of a negative number and its
      // logarithm.
      case CalcOperator::Div: ok = m.binary([](float a, float b) { return a / b; }); break;
      case CalcOperator::Idiv: ok = m.idiv(); break;
      // The result takes the sign of the dividend, so "-7 3 mod" gives -1.
      case CalcOperator::Mod: ok = m.binary([](float a, float b) { return std::fmod(a, b); }); break;
      case CalcOperator::Neg: ok = m.unary([](float a) { return -a; }); break;
      case CalcOperator::Ceiling: ok = m.unary([](float a) { return std::ceil(a); }); break;
      case CalcOperator::Floor: ok = m.unary([](float a) { return std::floor(a); }); break;
      // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
      case CalcOperator::Round: ok = m.unary([](float a) { return std::round(a); }); break;
      // Numbers are held as floats throughout, so converting to an integer only drops the
      // fraction, the same as truncate.
      case CalcOperator::Truncate:
      case CalcOperator::Cvi: ok = m.unary([](float a) { return std::trunc(a); }); break;
      // The value of a number is unchanged, but a boolean becomes 1 or 0 and an empty stack still
      // fails.
      case CalcOperator::Cvr: ok = m.unary([](float a) { return a; }); break;
      case CalcOperator::Sqrt: ok = m.unary([](float a) { return std::sqrt(a); }); break;
      case CalcOperator::Sin: ok = m.unary([](float a) { return std::sin(degrees_to_radians(a)); }); break;
      case CalcOperator::Cos: ok = m.unary([](float a) { return std::cos(degrees_to_radians(a)); }); break;
      case CalcOperator::Atan: ok = m.binary(atan_degrees); break;
      case CalcOperator::Exp: ok = m.binary([](float a, float b) { return std::pow(a, b); }); break;
      case CalcOperator::Ln: ok = m.unary([](float a) { return std::log(a); }); break;
      case CalcOperator::Log: ok = m.unary([](float a) { return std::log10(a); }); break;
      case CalcOperator::Eq: ok = m.compare([](float a, float b) { return a == b; }); break;
      case CalcOperator::Ne: ok = m.compare([](float a, float b) { return a != b; }); break;
      case CalcOperator::Gt: ok = m.compare([](float a, float b) { return a > b; }); break;
      case CalcOperator::Ge: ok = m.compare([](float a, float b) { return a >= b; }); break;
      case CalcOperator::Lt: ok = m.compare([](float a, float b) { return a < b; }); break;
      case CalcOperator::Le: ok = m.compare([](float a, float b) { return a <= b; }); break;
      case CalcOperator::And: ok = m.logical([](bool a, bool b) { return a && b; }); break;
      case CalcOperator::Or: ok = m.logical([](bool a, bool b) { return a || b; }); break;
      case CalcOperator::Xor: ok = m.logical([](bool a, bool b) { return a != b; }); break;
      case CalcOperator::Not: ok = m.not_op(); break;
      case CalcOperator::Bitshift: ok = m.bitshift(); break;
      case CalcOperator::True: ok = m.push(boolean(true)); break;
      case CalcOperator::False: ok = m.push(boolean(false)); break;
      case CalcOperator::If:
      case CalcOperator::IfElse: {
        CalcValue c;
        // The condition is removed before the block runs, so the block sees only the values
        // beneath it.
        if (!m.pop(c)) return false;
        if (as_condition(c)) {
          ok = run_calculator(op.then_block, stack, budget, depth + 1);
        } else if (op.op == CalcOperator::IfElse) {
          ok = run_calculator(op.else_block, stack, budget, depth + 1);
        }
        break;
      }
      case CalcOperator::Pop: {
        CalcValue v;
        ok = m.pop(v);
        break;
      }
      case CalcOperator::Dup: {
        CalcValue v;
        // Going through pop and push checks both limits, an empty stack and one with no room for
        // the second copy.
        ok = m.pop(v) && m.push(v) && m.push(v);
        break;
      }
      case CalcOperator::Exch: {
        CalcValue a;
        CalcValue b;
        // b was on top, so pushing it first leaves a on top.
        ok = m.pop(b) && m.pop(a) && m.push(b) && m.push(a);
        break;
      }
      case CalcOperator::Copy: ok = m.copy(); break;
      case CalcOperator::Index: ok = m.index(); break;
      case CalcOperator::Roll: ok = m.roll(); break;
    }
    if (!ok) return false;
  }
  return true;
}

// Returns the topmost values in order from bottom to top: with five on the stack and three wanted,
// it skips the first two. A stack holding fewer yields just those, so callers must not count on
// getting the wanted number. The span points into the stack, which has to stay alive and unchanged
// while it is read.
std::span<const CalcValue> calculator_outputs(const CalcStack& stack, std::optional<std::size_t> wanted) {
  const std::size_t count = std::min(stack.count, CalcStack::capacity);
  const std::size_t first = wanted && count > *wanted ? count - *wanted : 0;
  return std::span<const CalcValue>(stack.entries + first, count - first);
}

}  // namespace tovrin::interpret
