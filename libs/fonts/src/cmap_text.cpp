#include "fonts/cmap_text.hpp"

#include "fonts/glyph_names.hpp"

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

constexpr std::size_t max_code_space_ranges = 65535;
constexpr std::size_t max_cid_entries = 65536;

}  // namespace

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
    if (i >= text.size()) {
      pos = text.size();
      token.kind = CmapToken::BadHexString;
      return token;
    }
    pos = i + 1;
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
  std::size_t i = pos + 1;
  while (i < text.size() && !is_white(text[i]) && !is_delimiter(text[i])) ++i;
  return word(i);
}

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

std::optional<std::uint32_t> cmap_cid_number(const CmapToken& token) {
  if (token.kind != CmapToken::Word) return std::nullopt;
  std::string_view s = token.word;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 4294967295u) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t hex_code_value(std::string_view bytes) {
  std::uint32_t value = 0;
  for (char b : bytes) value = value << 8 | static_cast<std::uint8_t>(b);
  return value;
}

CidCmap read_cid_cmap(std::string_view text) {
  CidCmap cmap;
  std::size_t pos = 0;
  std::string_view previous;
  while (true) {
    const CmapToken token = next_cmap_token(text, pos);
    if (token.kind == CmapToken::End) break;
    if (token.kind != CmapToken::Word) {
      previous = {};
      continue;
    }
    const std::string_view before = std::exchange(previous, token.word);
    if (token.word == "usecmap") {
      if (before.size() > 1 && before.front() == '/') cmap.parent = std::string(before.substr(1));
    } else if (token.word == "begincodespacerange") {
      while (auto group = read_cmap_group(text, pos, 2, "endcodespacerange")) {
        const CmapToken& lo = (*group)[0];
        const CmapToken& hi = (*group)[1];
        if (lo.kind == CmapToken::HexString && hi.kind == CmapToken::HexString &&
            lo.bytes.size() == hi.bytes.size() && cmap.code_space.size() < max_code_space_ranges) {
          cmap.code_space.push_back(
              {lo.bytes, hi.bytes, static_cast<std::uint32_t>(lo.bytes.size())});
        }
      }
    } else if (token.word == "begincidchar") {
      while (auto group = read_cmap_group(text, pos, 2, "endcidchar")) {
        const auto cid = cmap_cid_number((*group)[1]);
        if ((*group)[0].kind == CmapToken::HexString && cid &&
            cmap.cid_ranges.size() < max_cid_entries) {
          const std::uint32_t code = hex_code_value((*group)[0].bytes);
          cmap.cid_ranges.push_back({code, code, *cid});
        }
      }
    } else if (token.word == "begincidrange") {
      while (auto group = read_cmap_group(text, pos, 3, "endcidrange")) {
        const auto cid = cmap_cid_number((*group)[2]);
        if ((*group)[0].kind == CmapToken::HexString && (*group)[1].kind == CmapToken::HexString &&
            cid && cmap.cid_ranges.size() < max_cid_entries) {
          cmap.cid_ranges.push_back(
              {hex_code_value((*group)[0].bytes), hex_code_value((*group)[1].bytes), *cid});
        }
      }
    }
  }
  std::stable_sort(cmap.code_space.begin(), cmap.code_space.end(),
                   [](const CodeSpaceRange& a, const CodeSpaceRange& b) {
                     return a.byte_count < b.byte_count;
                   });
  return cmap;
}

}  // namespace varnosta::fonts
