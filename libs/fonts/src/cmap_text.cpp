/*
 * Splits CMap text into tokens and reads the code ranges, CID ranges and parent name out of a
 * whole CMap. next_cmap_token moves a caller's position through the text, and read_cmap_group
 * builds fixed-size groups on top of it. read_cid_cmap doesn't use these: it collects its entries
 * through the callback of the shared CMap reader.
 */
#include "fonts/cmap_text.hpp"

#include "fonts/glyph_names.hpp"
#include "tovrin-cmap/cmap.hpp"

#include <algorithm>
#include <utility>

namespace varnosta::fonts {
namespace {

bool is_white(char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_delimiter(char c) {
  switch (c) {
    case '%': case '(': case ')': case '/': case '<': case '>':
    case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Leaves pos just after the token, so repeated calls walk the text. White space and comments
// before the token are skipped.
CmapToken next_cmap_token(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    if (is_white(text[pos])) {
      ++pos;
    } else if (text[pos] == '%') {
      while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r') ++pos;
    } else {
      break;
    }
  }
  CmapToken token;
  if (pos >= text.size()) return token;
  const std::size_t start = pos;
  const char c = text[pos];
  const auto word = [&](std::size_t end) {
    pos = end;
    token.kind = CmapToken::Word;
    token.word = text.substr(start, end - start);
    return token;
  };
  if (c == '(') {
    int depth = 1;
    std::size_t i = pos + 1;
    while (i < text.size() && depth > 0) {
      if (text[i] == '\\') {
        // A backslash hides the next character, so an escaped parenthesis doesn't change the
        // depth. The step of two can pass the end of the text, hence the min below.
        i += 2;
        continue;
      }
      if (text[i] == '(') ++depth;
      if (text[i] == ')') --depth;
      ++i;
    }
    return word(std::min(i, text.size()));
  }
  if (c == '<') {
    // Looked at before hex digits, or a dictionary opening would be read as a broken string.
    if (pos + 1 < text.size() && text[pos + 1] == '<') return word(pos + 2);
    std::vector<std::uint8_t> digits;
    bool bad = false;
    std::size_t i = pos + 1;
    while (i < text.size() && text[i] != '>') {
      const int d = hex_digit(text[i]);
      if (d >= 0) {
        digits.push_back(static_cast<std::uint8_t>(d));
      } else if (!is_white(text[i])) {
        bad = true;
      }
      ++i;
    }
    // With no closing bracket the rest of the text is used up, so the next call finds the end.
    if (i >= text.size()) {
      pos = text.size();
      token.kind = CmapToken::BadHexString;
      return token;
    }
    pos = i + 1;
    // Each byte needs two digits. <00 41> passes, as white space is ignored, while <004> and <>
    // are bad; an odd digit is not padded.
    if (bad || digits.empty() || digits.size() % 2 != 0) {
      token.kind = CmapToken::BadHexString;
      return token;
    }
    token.kind = CmapToken::HexString;
    token.bytes = pack_hex_digits(digits);
    return token;
  }
  if (c == '>') return word(pos + 1 < text.size() && text[pos + 1] == '>' ? pos + 2 : pos + 1);
  if (c == '[') {
    ++pos;
    token.kind = CmapToken::ArrayStart;
    return token;
  }
  if (c == ']') {
    ++pos;
    token.kind = CmapToken::ArrayEnd;
    return token;
  }
  if (c == ')' || c == '{' || c == '}') return word(pos + 1);
  // Starts after the first character, so a name keeps its slash: /Foo is one word.
  std::size_t i = pos + 1;
  while (i < text.size() && !is_white(text[i]) && !is_delimiter(text[i])) ++i;
  return word(i);
}

// The size must be at least 1, because it is compared after a token is added. When the end keyword
// comes first, pos is already past it and a partly filled group is dropped.
std::optional<std::vector<CmapToken>> read_cmap_group(std::string_view text, std::size_t& pos,
                                                      std::size_t size,
                                                      std::string_view end_keyword) {
  std::vector<CmapToken> group;
  group.reserve(size);
  while (true) {
    CmapToken token = next_cmap_token(text, pos);
    if (token.kind == CmapToken::End) return std::nullopt;
    if (token.kind == CmapToken::Word && token.word == end_keyword) return std::nullopt;
    group.push_back(std::move(token));
    if (group.size() == size) return group;
  }
}

// Takes digits with an optional plus sign: +12 is 12, while -1 and 1.0 give none.
std::optional<std::uint32_t> cmap_cid_number(const CmapToken& token) {
  if (token.kind != CmapToken::Word) return std::nullopt;
  std::string_view s = token.word;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value can't overflow however long the word is.
    if (value > 4294967295u) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The first byte is the highest: 01 02 is 258. Beyond four bytes only the last four count.
std::uint32_t hex_code_value(std::string_view bytes) {
  std::uint32_t value = 0;
  for (char b : bytes) value = value << 8 | static_cast<std::uint8_t>(b);
  return value;
}

// The reverse of hex_code_value: 258 with length 2 gives 01 02, and with length 3 a leading zero
// byte. The length may be at most 4, the width of the value.
std::string cmap_code_bytes(std::uint32_t value, std::uint32_t length) {
  std::string out;
  for (std::uint32_t k = length; k > 0; --k) out.push_back(static_cast<char>(value >> (8 * (k - 1))));
  return out;
}

CidCmap read_cid_cmap(std::string_view text) {
  namespace cmap = tovrin::cmap;
  CidCmap out;
  auto add = [&](const cmap::CMapTextEntry& e) {
    using Kind = cmap::CMapTextEntry::Kind;
    if (e.kind == Kind::Codespace) {
      out.code_space.push_back({cmap_code_bytes(e.first, e.length), cmap_code_bytes(e.last, e.length), e.length});
    } else if (e.kind == Kind::Cid && e.whole_cid) {
      out.cid_ranges.push_back({e.first, e.last, e.cid});
    } else if (e.kind == Kind::UseCMap && !e.bytes.empty()) {
      // assign replaces the name, so the last parent named in the text wins.
      out.parent.assign(e.bytes.begin(), e.bytes.end());
    }
    return cmap::CMapTextStep::Next;
  };
  cmap::read_cmap_text(cmap::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), add);
  // Puts shorter codes first; the stable sort keeps ranges of equal length in the order of the
  // text.
  std::stable_sort(out.code_space.begin(), out.code_space.end(),
                   [](const CodeSpaceRange& a, const CodeSpaceRange& b) { return a.byte_count < b.byte_count; });
  return out;
}

}  // namespace varnosta::fonts
