// X PixMap, XPM3 (C source) and XPM2 (plain lines), always decoded to RGBA.
#include "codecs/codec_routes.hpp"
#include "codecs/xpm/xpm_colours.hpp"
#include "try_alloc.hpp"

#include "base/checked.hpp"
#include "base/siphash.hpp"
#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnosta::image {

namespace {

constexpr ImageFormat xpm = ImageFormat::Xpm;
// Bounds the text that is copied into strings before the header has given any size.
constexpr std::uint64_t source_cap = 268435456;

ImageError malformed(std::string_view text) { return image_error_new(xpm, text); }

// Vertical tab does not count as a space here, and the locale has no influence.
bool ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// The words are views into the text, which must outlive them. A run of spaces separates only once,
// so no word is empty.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && ascii_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !ascii_space(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Does not parse C: it gathers the string literals in file order and ignores all text between
// them. An array with "2 1 1 1", "a c red" and "aa" gives those three strings. Comments are
// skipped as units so that a quote inside one does not open a string.
std::expected<std::vector<std::string>, ImageError> collect_xpm3_strings(std::span<const std::uint8_t> src) {
  std::vector<std::string> strings;
  std::size_t i = 0;
  const std::size_t n = src.size();
  while (i < n) {
    const std::uint8_t b = src[i];
    if (b == '/' && i + 1 < n && src[i + 1] == '*') {
      std::size_t j = i + 2;
      while (j + 1 < n && !(src[j] == '*' && src[j + 1] == '/')) ++j;
      // The search stopped without finding the closing pair.
      if (j + 1 >= n) return std::unexpected(malformed("unterminated C comment"));
      i = j + 2;
    } else if (b == '/' && i + 1 < n && src[i + 1] == '/') {
      while (i < n && src[i] != '\n') ++i;
    } else if (b == '"') {
      std::string s;
      ++i;
      for (;;) {
        if (i >= n) return std::unexpected(malformed("unterminated XPM string"));
        const std::uint8_t c = src[i++];
        if (c == '"') break;
        // Taking the next byte together with the backslash keeps an escaped quote from ending the
        // string. Apart from n, t, r and 0, an escaped byte stands for itself.
        if (c == '\\') {
          if (i >= n) return std::unexpected(malformed("truncated C escape"));
          const std::uint8_t e = src[i++];
          s.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == '0' ? '\0' : static_cast<char>(e));
        } else {
          s.push_back(static_cast<char>(c));
        }
      }
      strings.push_back(std::move(s));
    } else {
      ++i;
    }
  }
  return strings;
}

// Gives one string per line, without line ends. After a final newline the last string is empty,
// which does no harm because decode_xpm accepts surplus strings.
std::vector<std::string> collect_xpm2_lines(std::span<const std::uint8_t> src) {
  std::vector<std::string> lines;
  const std::string_view text(reinterpret_cast<const char*>(src.data()), src.size());
  // Steps over the signature line; text without a second line gives no strings.
  std::size_t pos = text.find('\n');
  if (pos == std::string_view::npos) return lines;
  ++pos;
  for (;;) {
    const std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines and lines starting with '!' are skipped only until the header is found. After
    // that each line is kept, because '!' may be a palette key and dropping a line would shift the
    // rows.
    if (!lines.empty() || !(line.empty() || line.front() == '!')) lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return lines;
}

// Reads an unsigned decimal number; the name only serves the error text. A null token means the
// header has too few words.
std::expected<std::uint64_t, ImageError> parse_xpm_header_number(std::string_view name,
                                                                 const std::string_view* token) {
  if (token == nullptr) return std::unexpected(malformed(fmt::format("missing {}", name)));
  std::string_view t = *token;
  // One leading plus is allowed: "+12" reads as 12, while "+" alone is invalid.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::unexpected(malformed(fmt::format("invalid {}", name)));
  std::uint64_t v = 0;
  for (const char c : t) {
    const auto next = base::checked_mul<std::uint64_t>(v, 10);
    // The sum is formed before the digit test on the next line, which discards it for any other
    // character. A value beyond 64 bits leaves it empty and is invalid too.
    const auto sum = next ? base::checked_add<std::uint64_t>(*next, static_cast<std::uint64_t>(c - '0')) : std::nullopt;
    if (c < '0' || c > '9' || !sum) return std::unexpected(malformed(fmt::format("invalid {}", name)));
    v = *sum;
  }
  return v;
}

using Rgba = std::array<std::uint8_t, 4>;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects 3, 6 or 12 digits, as parse_xpm_colour ensures; with none, m would be 0 and the division
// below would fail.
std::optional<Rgba> xpm_hex_channels(std::string_view digits) {
  const std::size_t d = digits.size() / 3;
  // The largest value of one channel: 15, 255 or 65535 for 1, 2 or 4 digits.
  const std::uint32_t m = (1U << (4 * d)) - 1;
  Rgba out{0, 0, 0, 255};
  for (std::size_t k = 0; k < 3; ++k) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < d; ++i) {
      const int h = hex_digit(digits[k * d + i]);
      if (h < 0) return std::nullopt;
      v = v << 4 | static_cast<std::uint32_t>(h);
    }
    // Scales to 8 bits with rounding: "f80" gives 255, 136 and 0. Even the largest four-digit
    // value times 255 fits in 32 bits.
    out[k] = static_cast<std::uint8_t>((v * 255 + m / 2) / m);
  }
  return out;
}

}  // namespace

// Matches exactly, so the name must already be folded to lower case without separators, as
// parse_xpm_colour does.
std::optional<std::array<std::uint8_t, 3>> xpm_named_colour(std::string_view name) {
  const auto table = xpm_colour_table();
  // The binary search depends on the table being sorted in the order of string_view's less-than.
  const auto it = std::lower_bound(table.begin(), table.end(), name,
                                   [](const XpmNamedColour& c, std::string_view key) { return c.name < key; });
  if (it != table.end() && it->name == name) return std::array<std::uint8_t, 3>{it->r, it->g, it->b};
  static constexpr XpmNamedColour extra[] = {
      {"teal", 0, 128, 128}, {"olive", 128, 128, 0}, {"silver", 192, 192, 192}, {"fuchsia", 255, 0, 255}};
  for (const auto& c : extra) {
    if (c.name == name) return std::array<std::uint8_t, 3>{c.r, c.g, c.b};
  }
  return std::nullopt;
}

std::optional<std::array<std::uint8_t, 4>> parse_xpm_colour(std::string_view text) {
  // Setting bit 0x20 turns an upper case letter into lower case, so "none" matches in any mix of
  // cases. It gives transparent black.
  if (text.size() == 4 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'o' && (text[2] | 0x20) == 'n' &&
      (text[3] | 0x20) == 'e') {
    return Rgba{0, 0, 0, 0};
  }
  if (!text.empty() && text.front() == '#') {
    // The lengths include the '#'. Nine digits, three per channel, are refused.
    if (text.size() != 4 && text.size() != 7 && text.size() != 13) return std::nullopt;
    return xpm_hex_channels(text.substr(1));
  }
  // Folds the spelling to that of the table: "Light Sky-Blue" becomes "lightskyblue".
  std::string folded;
  for (const char c : text) {
    if (c == ' ' || c == '-' || c == '_') continue;
    folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  const auto rgb = xpm_named_colour(folded);
  if (!rgb) return std::nullopt;
  return Rgba{(*rgb)[0], (*rgb)[1], (*rgb)[2], 255};
}

namespace {

// The colour of a palette entry's text after its key: the highest-ranking
// of the c, g, g4 and m keys (s, the symbolic name, is never used).
std::expected<Rgba, ImageError> palette_colour(std::string_view text) {
  const auto words = split_words(text);
  // A word ranked -1 is no key and so belongs to the value of the key before it.
  auto rank = [](std::string_view w) -> int {
    if (w == "c") return 4;
    if (w == "g") return 3;
    if (w == "g4") return 2;
    if (w == "m") return 1;
    if (w == "s") return 0;
    return -1;
  };
  int best_rank = -1;
  std::string best;
  for (std::size_t i = 0; i < words.size();) {
    const int r = rank(words[i]);
    if (r < 0) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::string value;
    // The value runs up to the next key, which allows names of several words: "c light blue m
    // white" gives "light blue" for c and "white" for m.
    while (j < words.size() && rank(words[j]) < 0) {
      if (!value.empty()) value.push_back(' ');
      value.append(words[j]);
      ++j;
    }
    // The strict comparison keeps the first value when a key is repeated, and a key without a
    // value cannot displace another.
    if (!value.empty() && r > 0 && r > best_rank) {
      best_rank = r;
      best = std::move(value);
    }
    i = j;
  }
  if (best_rank < 0) return std::unexpected(malformed("unsupported or missing XPM colour"));
  // Only the best-ranked value is tried: when it cannot be read, the entry fails even if a lower
  // key holds a usable colour.
  const auto colour = parse_xpm_colour(best);
  if (!colour) return std::unexpected(malformed("unsupported or missing XPM colour"));
  return *colour;
}

}  // namespace

// Both variants are reduced to one list of strings: the header first, then one per palette colour,
// then one per row. Sizes, palette and row lengths are checked before the pixel buffer is
// allocated; strings after the last row are ignored.
DecodeResult decode_xpm(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  if (bytes.size() > source_cap) return std::unexpected(image_error_limit("XPM source exceeds 256 MiB"));
  std::vector<std::string> strings;
  // The signature has to stand at the very first byte.
  if (starts_with(bytes, "/* XPM */")) {
    auto collected = collect_xpm3_strings(bytes);
    if (!collected) return std::unexpected(collected.error());
    strings = std::move(*collected);
  } else if (starts_with(bytes, "! XPM2\n") || starts_with(bytes, "! XPM2\r\n")) {
    strings = collect_xpm2_lines(bytes);
  } else {
    return std::unexpected(malformed("not an XPM2/XPM3 image"));
  }
  if (strings.empty()) return std::unexpected(malformed("missing image header"));
  if (!base::is_valid_utf8(strings[0])) return std::unexpected(malformed("non-UTF-8 XPM header"));
  // The tokens are views into strings[0], so the list must stay unchanged while they are used.
  // Words after the fourth are ignored.
  const auto tokens = split_words(strings[0]);
  auto token = [&](std::size_t i) { return i < tokens.size() ? &tokens[i] : nullptr; };
  auto width = parse_xpm_header_number("width", token(0));
  if (!width) return std::unexpected(width.error());
  auto height = parse_xpm_header_number("height", token(1));
  if (!height) return std::unexpected(height.error());
  auto ncolors = parse_xpm_header_number("palette size", token(2));
  if (!ncolors) return std::unexpected(ncolors.error());
  auto cpp = parse_xpm_header_number("chars per pixel", token(3));
  if (!cpp) return std::unexpected(cpp.error());
  // These bounds also keep the palette's initial size and the key length small.
  if (*width < 1 || *height < 1 || *ncolors < 1 || *ncolors > 65536 || *cpp < 1 || *cpp > 8) {
    return std::unexpected(malformed("invalid XPM dimensions, palette size or chars per pixel"));
  }
  if (*width >= (std::uint64_t{1} << 32)) return std::unexpected(malformed("width overflow"));
  if (*height >= (std::uint64_t{1} << 32)) return std::unexpected(malformed("height overflow"));
  const auto w = static_cast<std::uint32_t>(*width), h = static_cast<std::uint32_t>(*height);
  if (auto ok = check_alloc(limits, w, h, 4); !ok) return std::unexpected(ok.error());
  // An image 3 rows high with 4 colours needs 1 + 4 + 3 = 8 strings.
  const auto rows_needed = base::checked_add<std::uint64_t>(1 + *ncolors, *height);
  if (!rows_needed) return std::unexpected(malformed("row count overflow"));
  if (strings.size() < *rows_needed) return std::unexpected(malformed("truncated palette or image rows"));

  const auto key_length = static_cast<std::size_t>(*cpp);
  // The palette keys come from the file; hashing them with a random key keeps the file from
  // settling which of them share a bucket.
  std::unordered_map<std::string, Rgba, base::SipHasher> palette(static_cast<std::size_t>(*ncolors),
                                                                 base::SipHasher{base::random_sip_key()});
  for (std::size_t i = 1; i <= *ncolors; ++i) {
    const std::string& entry = strings[i];
    if (entry.size() < key_length) return std::unexpected(malformed("truncated colour key"));
    // The key is cut off by length and not by words, because a space is a valid key character.
    // Only the text after it has to be UTF-8.
    const std::string_view rest = std::string_view(entry).substr(key_length);
    if (!base::is_valid_utf8(rest)) return std::unexpected(malformed("invalid colour name"));
    auto colour = palette_colour(rest);
    if (!colour) return std::unexpected(colour.error());
    // emplace leaves an existing key alone and reports false, so a repeated key is an error and
    // not an override.
    if (!palette.emplace(entry.substr(0, key_length), *colour).second) {
      return std::unexpected(malformed("duplicate XPM palette key"));
    }
  }

  const auto row_bytes = base::checked_mul<std::uint64_t>(*width, *cpp);
  if (!row_bytes) return std::unexpected(malformed("row byte count overflow"));
  const std::size_t first_row = static_cast<std::size_t>(1 + *ncolors);
  for (std::size_t r = 0; r < h; ++r) {
    // With the exact length known, the pixel loop can cut keys without checking bounds: 3 pixels
    // of 2 characters need 6 bytes.
    if (strings[first_row + r].size() != *row_bytes) return std::unexpected(malformed("XPM row has the wrong width"));
  }
  const auto pixel_bytes = base::checked_mul<std::uint64_t>(std::uint64_t{w} * h, 4);
  if (!pixel_bytes || *pixel_bytes >= (std::uint64_t{1} << 62)) return std::unexpected(malformed("pixel size overflow"));
  auto pixels = try_zeroed(static_cast<std::size_t>(*pixel_bytes));
  if (!pixels) return std::unexpected(malformed("XPM pixel buffer is too large"));
  std::uint8_t* out = pixels->data();
  // One string is reused for the lookups, so no new key is built for each pixel.
  std::string key(key_length, '\0');
  for (std::size_t r = 0; r < h; ++r) {
    const std::string& row = strings[first_row + r];
    for (std::size_t x = 0; x < w; ++x, out += 4) {
      // With 2 characters per pixel, pixel 3 takes its key from offset 6.
      key.assign(row, x * key_length, key_length);
      const auto it = palette.find(key);
      // A single unknown key fails the whole image.
      if (it == palette.end()) return std::unexpected(malformed("unknown palette key"));
      std::memcpy(out, it->second.data(), 4);
    }
  }
  return check_image_size(w, h, ChannelLayout::Rgba, SampleType::U8, std::move(*pixels));
}

}  // namespace varnosta::image
