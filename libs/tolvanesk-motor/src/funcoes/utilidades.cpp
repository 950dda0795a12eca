#include "funcoes/utilidades.hpp"

#include "base/utf8.hpp"

#include <cmath>

namespace tolvanesk::motor {

bool char_is_whitespace_motor(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::string_view str_trim_motor(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t pos = start;
    if (!char_is_whitespace_motor(base::decode_utf8_lossy(text, pos))) break;
    start = pos;
  }
  std::size_t end = start;
  for (std::size_t pos = start; pos < text.size();) {
    if (!char_is_whitespace_motor(base::decode_utf8_lossy(text, pos))) end = pos;
  }
  return text.substr(start, end - start);
}

char32_t first_char(std::string_view text) {
  const std::string_view trimmed = str_trim_motor(text);
  if (trimmed.empty()) return 0;
  std::size_t pos = 0;
  return base::decode_utf8_lossy(trimmed, pos);
}

std::size_t utf16_length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) n += base::decode_utf8_lossy(text, pos) > 0xFFFF ? 2 : 1;
  return n;
}

std::string_view first_word(std::string_view text) {
  const std::string_view trimmed = str_trim_motor(text);
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const std::size_t start = pos;
    if (char_is_whitespace_motor(base::decode_utf8_lossy(trimmed, pos))) return trimmed.substr(0, start);
  }
  return trimmed;
}

std::string_view trim_end_white_space(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!char_is_whitespace_motor(base::decode_utf8_lossy(text, pos))) end = pos;
  }
  return text.substr(0, end);
}

std::vector<std::string> paragraph_line_texts(const std::vector<std::string_view>& texts, std::size_t first_index,
                                              double indent) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) {
    std::string t(str_trim_motor(texts[k]));
    if (k + first_index == 0 && indent > 0) t.insert(0, "\u2003");
    out.push_back(std::move(t));
  }
  return out;
}

std::size_t count_non_space_chars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) n += char_is_whitespace_motor(base::decode_utf8_lossy(text, pos)) ? 0 : 1;
  return n;
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  // An ASCII byte is its own character, white from tab to carriage return
  // and the space; a page's text is mostly ASCII, taken a run at a time.
  const auto ascii_word_byte = [](unsigned char b) {
    return b < 0x80 && !((b >= 0x09 && b <= 0x0d) || b == 0x20);
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (ascii_word_byte(byte)) {
      while (pos < text.size() && ascii_word_byte(static_cast<unsigned char>(text[pos]))) ++pos;
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(text.substr(start, pos - start));
      continue;
    }
    const bool white =
        byte < 0x80 ? (++pos, true) : base::is_white_space(base::decode_utf8_lossy(text, pos));
    if (white) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string digits_to_hash_mask(std::string_view text) {
  // A digit after a "#" already written, the mask's own or the text's, adds
  // nothing: "#12" masks to "#".
  std::string out;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit || !out.ends_with('#')) out.push_back(digit ? '#' : c);
  }
  return out;
}

double round_half_away(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

std::vector<std::size_t> index_buckets(long long first, long long last, double step, std::size_t count) {
  std::vector<std::size_t> out;
  if (last <= first || count == 0) return out;
  out.reserve(static_cast<std::size_t>(last - first));
  for (long long v = first; v < last; ++v) {
    const double q = std::floor(static_cast<double>(v) / step);
    // A NaN fails both tests and lands in bucket 0 with the negatives.
    std::size_t bucket = 0;
    if (q >= static_cast<double>(count - 1)) {
      bucket = count - 1;
    } else if (q > 0) {
      bucket = static_cast<std::size_t>(q);
    }
    out.push_back(bucket);
  }
  return out;
}

}  // namespace tolvanesk::motor
