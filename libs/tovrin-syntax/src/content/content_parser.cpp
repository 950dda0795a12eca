/*
 * Turns the bytes of a content stream into operations, one per call of parse_content_ops. Operands
 * gather on a stack until an operator token arrives, and dispatch checks them against a signature
 * table. An inline image's length is computed from its dictionary where possible; otherwise its
 * end is searched for, and a nested strict parser tries what follows a doubtful candidate. In a
 * partial chunk, a read that touches the end suspends instead of deciding, and the resume mark
 * tells the caller which bytes to keep.
 */
#include "tovrin-syntax/content_parser.hpp"

#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/object_reader.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tovrin::syntax {
namespace {

constexpr std::size_t max_operands = 256;
// Once one image has had this many EI candidates tested, the next is taken untested, which bounds
// the cost of data full of chance EI pairs.
constexpr std::size_t max_candidates = 256;
constexpr std::size_t max_occurrences = 256;
constexpr int test_operations = 21;
// How far past a "BI" the check for an inline dictionary reads.
constexpr std::size_t inline_dict_window = 4096;
// The most bytes a caller is made to hold for an image of computed length; beyond it the parser
// searches for EI instead of waiting.
constexpr std::uint64_t max_held_image = 0x10000000;
// How far past a candidate's EI its test parse reads. A parse that is
// still going when the window ends has not failed, and passes: without the
// window, 256 candidates could each read to the end of a long stream.
constexpr std::size_t test_parse_window = 1 << 20;

// An operator's operands, bottom to top: n number, N name, s string,
// a array, * anything, S the inline image stream; "#" every operand a
// number, "$" every operand a number or a name.
struct OperatorEntry {
  std::string_view name;
  SyntaxOpKind kind;
  std::string_view signature;
};

// Fixed signatures are matched against the top of the stack, so surplus operands below are
// ignored. A name longer than three bytes would also need the length test in find_operator
// changed.
constexpr OperatorEntry operators[] = {
    {"BX", SyntaxOpKind::BX, ""},         {"EX", SyntaxOpKind::EX, ""},
    {"q", SyntaxOpKind::q, ""},           {"Q", SyntaxOpKind::Q, ""},
    {"cm", SyntaxOpKind::cm, "nnnnnn"},   {"w", SyntaxOpKind::w, "n"},
    {"J", SyntaxOpKind::J, "n"},          {"j", SyntaxOpKind::j, "n"},
    {"M", SyntaxOpKind::M, "n"},          {"d", SyntaxOpKind::d, "an"},
    {"ri", SyntaxOpKind::ri, "N"},        {"i", SyntaxOpKind::i, "n"},
    {"gs", SyntaxOpKind::gs, "N"},        {"m", SyntaxOpKind::m, "nn"},
    {"l", SyntaxOpKind::l, "nn"},         {"c", SyntaxOpKind::c, "nnnnnn"},
    {"v", SyntaxOpKind::v, "nnnn"},       {"y", SyntaxOpKind::y, "nnnn"},
    {"h", SyntaxOpKind::h, ""},           {"re", SyntaxOpKind::re, "nnnn"},
    {"S", SyntaxOpKind::S, ""},           {"s", SyntaxOpKind::s, ""},
    {"f", SyntaxOpKind::f, ""},           {"F", SyntaxOpKind::F, ""},
    {"f*", SyntaxOpKind::f_star, ""},     {"B", SyntaxOpKind::B, ""},
    {"B*", SyntaxOpKind::B_star, ""},     {"b", SyntaxOpKind::b, ""},
    {"b*", SyntaxOpKind::b_star, ""},     {"n", SyntaxOpKind::n, ""},
    {"W", SyntaxOpKind::W, ""},           {"W*", SyntaxOpKind::W_star, ""},
    {"CS", SyntaxOpKind::CS, "N"},        {"cs", SyntaxOpKind::cs, "N"},
    {"SC", SyntaxOpKind::SC, "#"},        {"SCN", SyntaxOpKind::SCN, "$"},
    {"sc", SyntaxOpKind::sc, "#"},        {"scn", SyntaxOpKind::scn, "$"},
    {"G", SyntaxOpKind::G, "n"},          {"g", SyntaxOpKind::g, "n"},
    {"RG", SyntaxOpKind::RG, "nnn"},      {"rg", SyntaxOpKind::rg, "nnn"},
    {"K", SyntaxOpKind::K, "nnnn"},       {"k", SyntaxOpKind::k, "nnnn"},
    {"sh", SyntaxOpKind::sh, "N"},        {"Do", SyntaxOpKind::Do, "N"},
    {"BI", SyntaxOpKind::BI, "S"},        {"Tc", SyntaxOpKind::Tc, "n"},
    {"Tw", SyntaxOpKind::Tw, "n"},        {"Tz", SyntaxOpKind::Tz, "n"},
    {"TL", SyntaxOpKind::TL, "n"},        {"Tf", SyntaxOpKind::Tf, "Nn"},
    {"Tr", SyntaxOpKind::Tr, "n"},        {"Ts", SyntaxOpKind::Ts, "n"},
    {"BT", SyntaxOpKind::BT, ""},         {"ET", SyntaxOpKind::ET, ""},
    {"Td", SyntaxOpKind::Td, "nn"},       {"TD", SyntaxOpKind::TD, "nn"},
    {"Tm", SyntaxOpKind::Tm, "nnnnnn"},   {"T*", SyntaxOpKind::T_star, ""},
    {"Tj", SyntaxOpKind::Tj, "s"},        {"'", SyntaxOpKind::quote, "s"},
    {"\"", SyntaxOpKind::double_quote, "nns"}, {"TJ", SyntaxOpKind::TJ, "a"},
    {"d0", SyntaxOpKind::d0, "nn"},       {"d1", SyntaxOpKind::d1, "nnnnnn"},
    {"MP", SyntaxOpKind::MP, "N"},        {"DP", SyntaxOpKind::DP, "N*"},
    {"BMC", SyntaxOpKind::BMC, "N"},      {"BDC", SyntaxOpKind::BDC, "N*"},
    {"EMC", SyntaxOpKind::EMC, ""},
};

const OperatorEntry* find_operator(std::string_view token) {
  if (token.empty() || token.size() > 3) return nullptr;
  for (const OperatorEntry& e : operators) {
    if (e.name.size() == token.size() && e.name == token) return &e;
  }
  return nullptr;
}

bool matches(char type, const SyntaxObject& o) {
  switch (type) {
    case 'n': return o.kind() == SyntaxKind::Number;
    case 'N': return o.kind() == SyntaxKind::Name;
    case 's': return o.kind() == SyntaxKind::String;
    case 'a': return o.kind() == SyntaxKind::Array;
    case 'S': return o.kind() == SyntaxKind::Stream;
    default: return true;
  }
}

bool is_path_kind(SyntaxOpKind k) {
  switch (k) {
    case SyntaxOpKind::m: case SyntaxOpKind::l: case SyntaxOpKind::c: case SyntaxOpKind::v:
    case SyntaxOpKind::y: case SyntaxOpKind::h: case SyntaxOpKind::re:
      return true;
    default:
      return false;
  }
}

bool is_text_showing(SyntaxOpKind k) {
  return k == SyntaxOpKind::Tj || k == SyntaxOpKind::quote || k == SyntaxOpKind::double_quote ||
         k == SyntaxOpKind::TJ;
}

// memchr stops one byte short of the end so that the look at at + 1 stays in range. In "EEI" the
// hit at 0 fails, the search restarts at 1 and returns 1.
std::optional<std::size_t> find_two(ByteView d, std::size_t from, char a, char b) {
  while (from + 2 <= d.size()) {
    const void* hit = std::memchr(d.data() + from, a, d.size() - from - 1);
    if (hit == nullptr) return std::nullopt;
    const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - d.data());
    if (d[at + 1] == static_cast<std::uint8_t>(b)) return at;
    from = at + 1;
  }
  return std::nullopt;
}

// The key, or its abbreviation when the key is absent.
std::optional<SyntaxObject> get_abbreviated(const SyntaxDict& dict, std::string_view full, std::string_view abbr) {
  // A full key that is present but does not read gives nothing; the abbreviation is not tried
  // then.
  if (syntax_dict_contains(dict, full)) return syntax_dict_get_typed<SyntaxObject>(dict, full);
  return syntax_dict_get_typed<SyntaxObject>(dict, abbr);
}

}  // namespace

std::string_view syntax_op_name(SyntaxOpKind kind) {
  for (const OperatorEntry& e : operators) {
    if (e.kind == kind) return e.name;
  }
  return {};
}

// Compares arrays, dictionaries and streams by their bytes as written, so a difference in spacing
// makes them unequal. An integer does not equal a real of the same value.
bool syntax_objects_equal(const SyntaxObject& a, const SyntaxObject& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case SyntaxKind::Null: return true;
    case SyntaxKind::Boolean: return *a.as_bool() == *b.as_bool();
    case SyntaxKind::Number: {
      const SyntaxNumber& x = *a.as_number();
      const SyntaxNumber& y = *b.as_number();
      if (x.is_integer() != y.is_integer()) return false;
      return x.is_integer() ? x.integer() == y.integer() : x.real() == y.real();
    }
    case SyntaxKind::String: return a.as_string()->bytes == b.as_string()->bytes;
    case SyntaxKind::Name: return a.as_name()->bytes == b.as_name()->bytes;
    case SyntaxKind::Array: return as_text(a.as_array()->body) == as_text(b.as_array()->body);
    case SyntaxKind::Dict: return as_text(a.as_dict()->bytes()) == as_text(b.as_dict()->bytes());
    case SyntaxKind::Stream:
      return as_text(a.as_stream()->dict.bytes()) == as_text(b.as_stream()->dict.bytes()) &&
             as_text(a.as_stream()->data) == as_text(b.as_stream()->data);
  }
  return false;
}

// Takes the run of regular bytes at the position. A run that reaches the end of the data sets
// hit_end through the last peek, which tells the caller that the token may be cut. On failure the
// position is put back, but hit_end stays set.
std::optional<SyntaxBytes> read_operator_token(SyntaxReader& reader) {
  const std::size_t start = reader.position;
  while (auto c = reader.peek()) {
    if (!is_regular(*c)) break;
    ++reader.position;
  }
  if (reader.position == start) return std::nullopt;
  auto decoded = syntax_decode_name_bytes(reader.data.subspan(start, reader.position - start));
  if (!decoded) {
    reader.position = start;
    return std::nullopt;
  }
  return decoded;
}

// The parser keeps a view of the data, so the buffer must outlive it. Strict is the mode of test
// parses: a malformed token ends the parse instead of being skipped, and an image's first EI is
// taken untested.
SyntaxContentParser::SyntaxContentParser(ByteView data, bool input_complete, bool strict)
    : reader_(data), input_complete_(input_complete), strict_(strict) {}

std::optional<std::string_view> SyntaxContentParser::operator_token() const {
  if (!operator_) return std::nullopt;
  return operator_->text();
}

SyntaxOperation SyntaxContentParser::end_result() { return SyntaxOperation{}; }

SyntaxOperation SyntaxContentParser::suspend_or_end() {
  if (!input_complete_) suspended_ = true;
  return end_result();
}

void SyntaxContentParser::clear_operands() {
  operands_.clear();
  overwrite_ = 0;
  wrapped_ = false;
}

void SyntaxContentParser::push(SyntaxObject object) {
  if (operands_.size() < max_operands) {
    operands_.push_back(std::move(object));
    return;
  }
  // The full stack is a ring, and overwrite_ is the slot of its oldest operand. After 258 pushes,
  // slots 0 and 1 hold operands 257 and 258, and overwrite_ is 2.
  operands_[overwrite_] = std::move(object);
  overwrite_ = (overwrite_ + 1) % max_operands;
  wrapped_ = true;
}

// Must run before dispatch, which counts from the top of the stack. After 258 pushes the rotation
// brings slot 2 to the front, leaving operands 3 to 258 in order.
void SyntaxContentParser::restore_order() {
  if (!wrapped_) return;
  std::rotate(operands_.begin(), operands_.begin() + overwrite_, operands_.end());
  overwrite_ = 0;
  wrapped_ = false;
}

// Steps over one malformed item and the white space after it. The result says whether the position
// moved, without which the calling loop could not end.
bool SyntaxContentParser::skip_bad_token() {
  const std::size_t start = reader_.position;
  auto c = reader_.peek();
  if (!c) return false;
  if (is_whitespace(*c) || *c == '%') {
    syntax_skip_whitespace_and_comments(reader_);
  } else if (*c == '/') {
    ++reader_.position;
    while (auto r = reader_.peek()) {
      if (!is_regular(*r)) break;
      ++reader_.position;
    }
  } else if (is_regular(*c)) {
    while (auto r = reader_.peek()) {
      if (!is_regular(*r)) break;
      ++reader_.position;
    }
  } else {
    ++reader_.position;
  }
  syntax_skip_whitespace_and_comments(reader_);
  return reader_.position != start;
}

// An unknown name or unfit operands give Unrecognized. The operands and the pattern of the result
// point into the stack, so they hold until the next parse_content_ops call clears it.
SyntaxOperation SyntaxContentParser::dispatch() {
  const OperatorEntry* entry = find_operator(operator_->text());
  SyntaxOperation op;
  op.kind = SyntaxOpKind::Unrecognized;
  if (entry == nullptr) return op;
  const std::span<const SyntaxObject> all(operands_.data(), operands_.size());
  const std::string_view sig = entry->signature;
  if (sig == "#" || sig == "$") {
    // These signatures take the whole stack, even an empty one. One misfit voids the numbers
    // gathered so far, and with "$" the last name becomes the pattern.
    for (const SyntaxObject& o : all) {
      if (const SyntaxNumber* n = o.as_number()) {
        op.numbers.push_back(*n);
      } else if (sig == "$" && o.as_name() != nullptr) {
        op.pattern = o.as_name();
      } else {
        op.numbers.clear();
        op.pattern = nullptr;
        return op;
      }
    }
    op.kind = entry->kind;
    op.operands = all;
    return op;
  }
  const std::size_t k = sig.size();
  bool ok = all.size() >= k;
  // For RG with 9 1 0 0 on the stack, k is 3 and the comparison starts at index 1, so the 9 is
  // left out.
  for (std::size_t i = 0; ok && i < k; ++i) ok = matches(sig[i], all[all.size() - k + i]);
  if (!ok) {
    // In a test parse, a path operator with unfit operands is a sign of image data. Moving to the
    // end makes later calls end too.
    if (strict_ && is_path_kind(entry->kind)) {
      op.kind = SyntaxOpKind::End;
      reader_.position = reader_.data.size();
    }
    return op;
  }
  op.kind = entry->kind;
  op.operands = all.subspan(all.size() - k);
  return op;
}

SyntaxOperation SyntaxContentParser::parse_content_ops() {
  clear_operands();
  operator_.reset();
  reader_.hit_end = false;
  suspended_ = false;
  const SyntaxContext context = SyntaxContext::for_content_stream();
  // White space and comments before the operation.
  for (;;) {
    syntax_skip_whitespace(reader_);
    if (!reader_.peek_is('%')) break;
    const std::size_t comment = reader_.position;
    syntax_skip_comments(reader_);
    if (reader_.position >= reader_.data.size()) {
      // The mark goes back to the "%": the comment may go on in the next chunk, where its rest
      // would otherwise be read as operators.
      if (!input_complete_) resume_mark_ = comment;
      return suspend_or_end();
    }
  }
  // A suspension from here on keeps the whole operation, operands included. With "1 0 0 RG 5"
  // held, RG is delivered, the mark moves to index 9, and the 5 waits there for possible further
  // digits.
  if (!input_complete_) resume_mark_ = reader_.position;
  while (reader_.position < reader_.data.size()) {
    const std::uint8_t b = reader_.data[reader_.position];
    const bool operand = b == '(' || b == '+' || b == '-' || b == '.' || b == '/' || b == '<' || b == '[' ||
                         is_digit(b);
    if (operand) {
      const std::size_t start = reader_.position;
      auto object = syntax_read_object(reader_, context);
      if (object) {
        if (!input_complete_ && reader_.hit_end) return suspend_or_end();
        push(std::move(*object));
        syntax_skip_whitespace_and_comments(reader_);
        continue;
      }
      reader_.position = start;
      // Bytes that do not read as an object may still form a token, which is dropped together with
      // the operands before it.
      if (read_operator_token(reader_)) {
        if (!input_complete_ && reader_.hit_end) return suspend_or_end();
        clear_operands();
        syntax_skip_whitespace_and_comments(reader_);
        continue;
      }
      if (!input_complete_ && reader_.hit_end) return suspend_or_end();
      if (strict_) return end_result();
      // A bad name can be stepped over, but a string, array or dictionary that does not read has
      // no known end, so it ends the parse.
      if (b == '/' && skip_bad_token()) {
        clear_operands();
        continue;
      }
      return end_result();
    }
    auto token = read_operator_token(reader_);
    if (!token) {
      if (!input_complete_ && reader_.hit_end) return suspend_or_end();
      if (strict_ || !skip_bad_token()) {
        reader_.position = reader_.data.size();
        return end_result();
      }
      clear_operands();
      continue;
    }
    if (!input_complete_ && reader_.hit_end) return suspend_or_end();
    if (token->text() == "BI") return inline_image();
    operator_ = std::move(token);
    resume_mark_ = reader_.position;
    restore_order();
    return dispatch();
  }
  // The loop can end without a look past the data. test_candidate needs the flag to tell running
  // out of bytes from a failed parse.
  reader_.hit_end = true;
  return suspend_or_end();
}

// --- Inline images ----------------------------------------------------------------------

SyntaxOperation SyntaxContentParser::finish_image(const SyntaxDict& dict, std::size_t data_start,
                                                  std::size_t data_end, std::size_t after) {
  // As the top operand the image meets the signature "S" of BI in dispatch. Its data is a view of
  // the parser's buffer.
  push(SyntaxObject{SyntaxStream{dict, reader_.data.subspan(data_start, data_end - data_start)}});
  reader_.position = after;
  syntax_skip_whitespace(reader_);
  operator_ = SyntaxBytes::owned(as_bytes("BI"));
  resume_mark_ = reader_.position;
  restore_order();
  return dispatch();
}

SyntaxOperation SyntaxContentParser::inline_image() {
  const std::size_t start = reader_.position;
  auto dict = syntax_read_dict(reader_, SyntaxContext::for_content_stream(), DictForm::InlineImage);
  if (!dict) {
    reader_.position = start;
    return (!input_complete_ && reader_.hit_end) ? suspend_or_end() : end_result();
  }
  auto c = reader_.peek();
  if (!c || !is_whitespace(*c)) return (!input_complete_ && reader_.hit_end) ? suspend_or_end() : end_result();
  ++reader_.position;
  // CR LF counts as one separator. If a partial chunk ends after the CR, no data is available yet
  // and the image suspends, so the pair is seen whole next time.
  if (*c == '\r' && reader_.peek_is('\n')) ++reader_.position;
  const std::size_t data_start = reader_.position;
  std::uint64_t length = 0;
  std::size_t consumed = 0;
  switch (inline_length(*dict, data_start, length, consumed)) {
    case InlineVerdict::Accepted:
      return finish_image(*dict, data_start, data_start + static_cast<std::size_t>(length), data_start + consumed);
    case InlineVerdict::Suspend:
      return suspend_or_end();
    case InlineVerdict::Search:
      break;
  }
  return search_image_end(*dict, data_start);
}

// Computes the size of unfiltered data and accepts it when EI stands where that size says. Search
// means the size is unknown or does not fit, Suspend that the chunk is too short to check. The two
// outputs are set on Accepted alone.
SyntaxContentParser::InlineVerdict SyntaxContentParser::inline_length(const SyntaxDict& dict, std::size_t data_start,
                                                                      std::uint64_t& length,
                                                                      std::size_t& consumed) {
  const ByteView data = reader_.data;
  const std::uint64_t available = data.size() - data_start;
  // The bytes from the operation's start to the image data, which stay held during a suspension.
  const std::uint64_t distance = data_start - std::min(resume_mark_, data_start);
  for (std::string_view key : {"Filter", "F"}) {
    auto value = syntax_dict_get_typed<SyntaxObject>(dict, key);
    if (!value || value->is_null()) continue;
    if (const SyntaxArray* a = value->as_array()) {
      SyntaxArrayIter it(*a);
      // An empty filter array counts as no filter. With a filter the encoded length cannot be
      // computed, so the end is searched for.
      if (it.at_end()) continue;
    }
    return InlineVerdict::Search;
  }
  static constexpr std::pair<std::string_view, std::string_view> pairs[] = {
      {"Width", "W"}, {"Height", "H"}, {"ColorSpace", "CS"}, {"BitsPerComponent", "BPC"}, {"ImageMask", "IM"}};
  for (const auto& [full, abbr] : pairs) {
    auto a = syntax_dict_get_typed<SyntaxObject>(dict, full);
    auto b = syntax_dict_get_typed<SyntaxObject>(dict, abbr);
    if (syntax_dict_contains(dict, full) && syntax_dict_contains(dict, abbr)) {
      // Two spellings that disagree, or one that does not read, leave the size in doubt.
      if (!a || !b || !syntax_objects_equal(*a, *b)) return InlineVerdict::Search;
    }
  }
  auto dimension = [&](std::string_view full, std::string_view abbr) -> std::optional<std::uint64_t> {
    auto v = get_abbreviated(dict, full, abbr);
    if (!v || !v->as_number() || !v->as_number()->is_integer()) return std::nullopt;
    const std::int64_t x = v->as_number()->integer();
    if (x < 1 || x > 2147483647) return std::nullopt;
    return static_cast<std::uint64_t>(x);
  };
  auto width = dimension("Width", "W");
  auto height = dimension("Height", "H");
  if (!width || !height) return InlineVerdict::Search;
  bool mask = false;
  if (auto im = get_abbreviated(dict, "ImageMask", "IM"); im && !im->is_null()) {
    if (!im->as_bool()) return InlineVerdict::Search;
    mask = *im->as_bool();
  }
  std::optional<std::int64_t> bpc;
  if (auto v = get_abbreviated(dict, "BitsPerComponent", "BPC"); v && !v->is_null()) {
    if (!v->as_number() || !v->as_number()->is_integer()) return InlineVerdict::Search;
    const std::int64_t x = v->as_number()->integer();
    if (x < INT32_MIN || x > INT32_MAX) return InlineVerdict::Search;
    bpc = x;
  }
  std::uint64_t components = 1;
  std::uint64_t bits = 1;
  if (mask) {
    // A mask has one bit per sample; its depth may be left out but not differ.
    if (bpc && *bpc != 1) return InlineVerdict::Search;
  } else {
    auto cs = get_abbreviated(dict, "ColorSpace", "CS");
    if (!cs) return InlineVerdict::Search;
    bool indexed = false;
    if (const SyntaxName* n = cs->as_name()) {
      const std::string_view t = n->text();
      if (t == "G" || t == "DeviceGray") {
        components = 1;
      } else if (t == "RGB" || t == "DeviceRGB") {
        components = 3;
      } else if (t == "CMYK" || t == "DeviceCMYK") {
        components = 4;
      } else {
        return InlineVerdict::Search;
      }
    } else if (const SyntaxArray* a = cs->as_array()) {
      SyntaxArrayIter it(*a);
      auto first = syntax_array_next_typed<SyntaxName>(it);
      if (!first || (first->text() != "I" && first->text() != "Indexed")) return InlineVerdict::Search;
      int rest = 0;
      while (!it.at_end()) {
        if (!syntax_read_object(it.reader, a->context)) return InlineVerdict::Search;
        ++rest;
      }
      // The name must be followed by exactly three elements. Each sample is one index, so
      // components stays 1.
      if (rest != 3) return InlineVerdict::Search;
      indexed = true;
    } else {
      return InlineVerdict::Search;
    }
    if (!bpc) return InlineVerdict::Search;
    const std::int64_t x = *bpc;
    if (x != 1 && x != 2 && x != 4 && x != 8 && x != 16) return InlineVerdict::Search;
    if (indexed && x > 8) return InlineVerdict::Search;
    bits = static_cast<std::uint64_t>(x);
  }
  std::uint64_t row_bits = 0;
  std::uint64_t total = 0;
  if (__builtin_mul_overflow(*width, components, &row_bits) || __builtin_mul_overflow(row_bits, bits, &row_bits)) {
    return InlineVerdict::Search;
  }
  // Rows are padded to whole bytes: 10 RGB pixels at 1 bit are 30 bits, so 4 bytes, and 5 such
  // rows make 20.
  const std::uint64_t row_bytes = row_bits / 8 + (row_bits % 8 != 0 ? 1 : 0);
  if (__builtin_mul_overflow(row_bytes, *height, &total)) return InlineVerdict::Search;
  auto short_verdict = [&]() {
    if (input_complete_) return InlineVerdict::Search;
    std::uint64_t need = 0;
    // After the data come at least one white-space byte, EI and the byte behind it, hence 4.
    // available + 1 asks for progress when white space has used those up. With total 100,
    // available 60 and distance 30, need is 104 + 30 = 134.
    const std::uint64_t held = std::max(total + 4 < total ? UINT64_MAX : total + 4, available + 1);
    if (total + 4 < total || __builtin_add_overflow(held, distance, &need) || need > max_held_image) {
      return InlineVerdict::Search;
    }
    return InlineVerdict::Suspend;
  };
  if (total >= available) return short_verdict();
  std::size_t at = data_start + static_cast<std::size_t>(total);
  if (!is_whitespace(data[at])) return InlineVerdict::Search;
  while (at < data.size() && is_whitespace(data[at])) ++at;
  if (at >= data.size()) return short_verdict();
  if (data[at] != 'E') return InlineVerdict::Search;
  if (at + 1 >= data.size()) return short_verdict();
  if (data[at + 1] != 'I') return InlineVerdict::Search;
  // At the end of complete input EI stands as it is; in a partial chunk the next byte could still
  // make it a longer token.
  if (at + 2 >= data.size()) {
    if (!input_complete_) return short_verdict();
  } else if (is_regular(data[at + 2])) {
    return InlineVerdict::Search;
  }
  length = total;
  // Covers the data, the white space and EI: 20 bytes of data and one LF give 23.
  consumed = at + 2 - data_start;
  return InlineVerdict::Accepted;
}

// Judges an EI by what follows. A readable BI dictionary before the next EI, or no further EI,
// speaks for it; when another EI comes first, a test parse decides. touched_end reports that the
// judging reached the end of the data, so more bytes could change the verdict.
bool SyntaxContentParser::test_candidate(std::size_t after_ei, bool& touched_end) {
  const ByteView rest = reader_.data.subspan(after_ei);
  std::optional<bool> parse_passed;
  std::size_t at = 0;
  for (std::size_t seen = 0; seen < max_occurrences; ++seen) {
    auto ei = find_two(rest, at, 'E', 'I');
    auto bi = find_two(rest, at, 'B', 'I');
    if (!ei && !bi) {
      if (!input_complete_) touched_end = true;
      return true;
    }
    if (bi && (!ei || *bi < *ei)) {
      const std::size_t dict_start = *bi + 2;
      const std::size_t window_end = std::min(rest.size(), dict_start + inline_dict_window);
      SyntaxReader probe(rest.first(window_end), dict_start);
      const bool readable =
          syntax_read_dict(probe, SyntaxContext::for_content_stream(), DictForm::InlineImage).has_value();
      // Stopping at the window's own edge is no lack of input; stopping at the data's end is.
      if (probe.hit_end && window_end == rest.size()) touched_end = true;
      if (readable) return true;
      at = *bi + 2;
      continue;
    }
    if (!parse_passed) {
      const bool windowed = rest.size() > test_parse_window;
      // A windowed parse is told that its input is complete, so that it ends at the window's edge
      // instead of suspending. Strict mode stops the nesting, since the inner parser does not test
      // candidates itself.
      SyntaxContentParser test(windowed ? rest.first(test_parse_window) : rest, windowed || input_complete_, true);
      bool passed = false;
      for (int count = 1; count <= test_operations; ++count) {
        const SyntaxOperation op = test.parse_content_ops();
        // A test that stopped for lack of bytes decided nothing.
        if ((test.reader_.hit_end || test.suspended_) && !windowed) touched_end = true;
        if (op.kind == SyntaxOpKind::End) {
          // An end before enough operations is a failure unless the window cut the parse short.
          passed = windowed && test.reader_.hit_end;
          break;
        }
        if (count == test_operations || is_text_showing(op.kind)) {
          passed = true;
          break;
        }
      }
      // The parse starts at the same place for each later EI, so one result serves them all.
      parse_passed = passed;
    }
    if (!*parse_passed) return false;
    at = *ei + 2;
  }
  return true;
}

SyntaxOperation SyntaxContentParser::search_image_end(const SyntaxDict& dict, std::size_t data_start) {
  const ByteView data = reader_.data;
  std::size_t candidates = 0;
  // Not reset between candidates: a rejection that reached the end of a partial chunk might turn
  // out otherwise with more bytes, so it also holds back a later acceptance.
  bool touched_end = false;
  reader_.position = data_start;
  for (;;) {
    auto found = find_two(data, reader_.position, 'E', 'I');
    if (!found) {
      if (!input_complete_) return suspend_or_end();
      // No end: BI comes back without its image, and the bytes are read as
      // content.
      operator_ = SyntaxBytes::owned(as_bytes("BI"));
      resume_mark_ = reader_.position;
      restore_order();
      // With no stream pushed, dispatch reports BI as Unrecognized.
      return dispatch();
    }
    const std::size_t p = *found;
    // EI must end its token, so "EIx" is passed over. White space before it is not required.
    if (p + 2 < data.size() && is_regular(data[p + 2])) {
      reader_.position = p + 3;
      continue;
    }
    ++candidates;
    bool accept = true;
    if (!strict_ && candidates <= max_candidates) accept = test_candidate(p + 2, touched_end);
    if (!accept) {
      reader_.position = p + 2;
      continue;
    }
    if (!input_complete_ && (touched_end || p + 2 >= data.size())) return suspend_or_end();
    // The data runs right up to EI, so a line end before it stays in the image, unlike with a
    // computed length.
    return finish_image(dict, data_start, p, p + 2);
  }
}

}  // namespace tovrin::syntax
