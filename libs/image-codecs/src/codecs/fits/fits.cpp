// FITS: the first header-data unit that holds an image of two or more axes,
// its physical values mapped to 8-bit, 16-bit or float samples, its
// non-structural cards kept as text properties.
#include "codecs/bytes_at.hpp"
#include "codecs/codec_routes.hpp"
#include "image-codecs/orientation.hpp"

#include "base/checked.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnosta::image {

namespace {

constexpr ImageFormat fits = ImageFormat::Fits;
// Headers and data both fill whole blocks of this many bytes, so an offset computed here is
// rounded up to a multiple of it before the next part is read.
constexpr std::uint64_t block = 2880;

ImageError malformed(std::string_view text) { return image_error_new(fits, text); }

struct QuotedText {
  std::string text;
};
struct BareToken {
  std::string text;
};
using FitsValue = std::variant<std::monostate, QuotedText, BareToken>;

// A card has either a value or commentary. The value stays std::monostate when the card has no "=
// " after its keyword, and lookups treat such a card as absent. long_keyword marks a HIERARCH
// card, whose keyword is the text between that word and the equals sign.
struct FitsCard {
  std::string keyword;
  FitsValue value;
  std::string commentary;
  bool long_keyword = false;
};

// cards keeps file order and duplicates, for the text properties. index maps a keyword to its
// position in cards, for lookups. data_offset counts from the start of the file, not from the
// start of this header.
struct FitsHeader {
  std::vector<FitsCard> cards;
  std::map<std::string, std::size_t, std::less<>> index;
  std::uint64_t data_offset = 0;
};

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return trim_end(s);
}

// Turns the text after the equals sign into a value. A leading quote selects the string form, so a
// slash inside the quotes is text rather than the start of a comment. An empty field gives an
// empty BareToken, not std::monostate.
FitsValue fits_parse_value(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  if (!field.empty() && field.front() == '\'') {
    std::string text;
    std::size_t i = 1;
    while (i < field.size()) {
      if (field[i] == '\'') {
        // A doubled quote stands for one quote, so 'O''HARA  ' gives O'HARA once the padding is
        // trimmed. A single quote ends the string and the rest of the field is ignored. If no
        // closing quote comes, the string runs to the end of the field.
        if (i + 1 < field.size() && field[i + 1] == '\'') {
          text.push_back('\'');
          i += 2;
          continue;
        }
        break;
      }
      text.push_back(field[i++]);
    }
    // Only trailing spaces are padding; leading ones belong to the string and stay.
    return QuotedText{std::string(trim_end(text))};
  }
  const std::size_t slash = field.find('/');
  // Without a slash, find returns npos and substr takes the whole field.
  return BareToken{std::string(trim(field.substr(0, slash)))};
}

const QuotedText* quoted(const FitsValue& v) { return std::get_if<QuotedText>(&v); }

// Reads 80-byte cards from start until END, then sets data_offset and builds the index. Running
// out of bytes before END is an error, so a returned header is complete. start has to be a
// multiple of the block size for the rounding below to land on a real block boundary, which holds
// for 0 and for what next_hdu returns.
std::expected<FitsHeader, ImageError> parse_fits_header(std::span<const std::uint8_t> file, std::uint64_t start) {
  FitsHeader header;
  std::uint64_t offset = start;
  for (;;) {
    const auto end = base::checked_add<std::uint64_t>(offset, 80);
    if (!end) return std::unexpected(malformed("header too long"));
    // Comparing offset with the size first keeps the subtraction from wrapping.
    if (offset > file.size() || file.size() - offset < 80) return std::unexpected(malformed("header ends before END"));
    const std::uint8_t* raw = file.data() + offset;
    if (std::memcmp(raw, "END", 3) == 0 &&
        std::all_of(raw + 3, raw + 80, [](std::uint8_t b) { return b == ' '; })) {
      // The outer modulo adds nothing when the header already ends on a boundary. With END as card
      // 36, end is 2880 and stays so; with END as card 37, end is 2960 and 2800 is added to give
      // 5760.
      const auto rounded = base::checked_add<std::uint64_t>(*end, (block - *end % block) % block);
      if (!rounded) return std::unexpected(malformed("header too long"));
      header.data_offset = *rounded;
      for (std::size_t i = 0; i < header.cards.size(); ++i) {
        // emplace keeps the first card of a repeated keyword, so later duplicates do not change
        // lookups. HIERARCH names stay out of the index, so one that happens to be called BITPIX
        // cannot stand in for the real card.
        if (!header.cards[i].long_keyword) header.index.emplace(header.cards[i].keyword, i);
      }
      return header;
    }
    // Bytes outside printable ASCII become question marks, one for one, so the column positions
    // used below still hold.
    std::string text(80, '?');
    for (std::size_t i = 0; i < 80; ++i) {
      if (raw[i] >= 0x20 && raw[i] <= 0x7E) text[i] = static_cast<char>(raw[i]);
    }
    offset = *end;
    FitsCard card;
    card.keyword = std::string(trim_end(std::string_view(text).substr(0, 8)));
    bool done = false;
    if (card.keyword == "HIERARCH") {
      // Searching from column 9 keeps eq - 9 from going below zero. "HIERARCH ESO DET NAME = 5"
      // gets the keyword "ESO DET NAME". Without an equals sign the card falls through and is
      // handled like any other.
      const std::size_t eq = text.find('=', 9);
      if (eq != std::string::npos) {
        card.keyword = std::string(trim(std::string_view(text).substr(9, eq - 9)));
        card.value = fits_parse_value(std::string_view(text).substr(eq + 1));
        card.long_keyword = true;
        done = true;
      }
    }
    if (!done) {
      if (text.compare(8, 2, "= ") == 0) {
        card.value = fits_parse_value(std::string_view(text).substr(10));
      } else {
        card.commentary = std::string(trim_end(std::string_view(text).substr(8)));
      }
    }
    // A long string continues on CONTINUE cards while it ends with "&".
    if (card.keyword == "CONTINUE" && std::holds_alternative<std::monostate>(card.value) &&
        card.commentary.starts_with("  ") && !header.cards.empty()) {
      auto* last = std::get_if<QuotedText>(&header.cards.back().value);
      if (last != nullptr && !last->text.empty() && last->text.back() == '&') {
        const FitsValue more = fits_parse_value(card.commentary);
        if (const auto* q = quoted(more)) {
          last->text.pop_back();
          last->text += q->text;
          continue;
        }
      }
    }
    header.cards.push_back(std::move(card));
  }
}

// Returns null both for a missing keyword and for a card without a value. The pointer refers into
// h.cards, so it is valid only while the header stays in place and unchanged.
const FitsValue* fits_header_value(const FitsHeader& h, std::string_view keyword) {
  const auto it = h.index.find(keyword);
  if (it == h.index.end()) return nullptr;
  const FitsValue& v = h.cards[it->second].value;
  return std::holds_alternative<std::monostate>(v) ? nullptr : &v;
}

// Parses a bare token as a finite number. A quoted string, trailing characters, infinity or NaN
// gives nothing, which callers replace with a default or report as missing.
std::optional<double> fits_float(const FitsHeader& h, std::string_view keyword) {
  const FitsValue* v = fits_header_value(h, keyword);
  const auto* bare = v != nullptr ? std::get_if<BareToken>(v) : nullptr;
  if (bare == nullptr) return std::nullopt;
  std::string text = bare->text;
  for (char& c : text) {
    // Fortran-style exponents such as 1.5D3 are accepted by turning the D into the E that
    // from_chars understands.
    if (c == 'D' || c == 'd') c = 'E';
  }
  std::string_view t = text;
  // from_chars rejects a leading plus, so it is removed here. The second check stops "+-5" from
  // then passing as -5.
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Tries exact integer digits first, then falls back to fits_float, so that "16.0" or "1.6E1" also
// reads as 16.
std::optional<std::int64_t> fits_int(const FitsHeader& h, std::string_view keyword) {
  const FitsValue* v = fits_header_value(h, keyword);
  const auto* bare = v != nullptr ? std::get_if<BareToken>(v) : nullptr;
  if (bare == nullptr) return std::nullopt;
  std::string_view t = bare->text;
  const bool negative = !t.empty() && t.front() == '-';
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
  if (!t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::int64_t value = 0;
    bool overflow = false;
    for (const char c : t) {
      const auto m = base::checked_mul<std::int64_t>(value, 10);
      // Negative numbers are built downwards, since the smallest int64 has no positive
      // counterpart: "-12" goes 0, -1, -12.
      const auto s = m ? (negative ? base::checked_sub<std::int64_t>(*m, c - '0') : base::checked_add<std::int64_t>(*m, c - '0'))
                       : std::nullopt;
      if (!s) {
        overflow = true;
        break;
      }
      value = *s;
    }
    if (!overflow) return value;
  }
  const auto f = fits_float(h, keyword);
  // Below 9e15 a double holds every integer exactly, so the conversion loses nothing. A digit
  // string that overflowed above also ends here and is refused by this limit.
  if (!f || std::trunc(*f) != *f || std::fabs(*f) >= 9e15) return std::nullopt;
  return static_cast<std::int64_t>(*f);
}

std::optional<std::string> fits_text(const FitsHeader& h, std::string_view keyword) {
  const FitsValue* v = fits_header_value(h, keyword);
  const auto* q = v != nullptr ? quoted(*v) : nullptr;
  if (q == nullptr) return std::nullopt;
  return std::string(trim(q->text));
}

bool fits_is_tile_compressed(const FitsHeader& h) {
  const FitsValue* v = fits_header_value(h, "ZIMAGE");
  const auto* bare = v != nullptr ? std::get_if<BareToken>(v) : nullptr;
  return bare != nullptr && bare->text == "T";
}

// Returns the axis lengths in file order, the fastest-varying one first. NAXIS of 0 gives an empty
// list, which is valid for a header without data. An axis length of 0 is accepted here and sorted
// out by is_image.
std::expected<std::vector<std::uint64_t>, ImageError> fits_axes(const FitsHeader& h) {
  const auto naxis = fits_int(h, "NAXIS");
  if (!naxis) return std::unexpected(malformed("missing NAXIS"));
  // The upper bound also limits how many keywords the loop below looks up.
  if (*naxis < 0 || *naxis >= 1000) return std::unexpected(malformed(fmt::format("invalid NAXIS {}", *naxis)));
  std::vector<std::uint64_t> axes;
  for (std::int64_t n = 1; n <= *naxis; ++n) {
    const auto len = fits_int(h, fmt::format("NAXIS{}", n));
    if (!len || *len < 0) return std::unexpected(malformed(fmt::format("missing or negative NAXIS{}", n)));
    axes.push_back(static_cast<std::uint64_t>(*len));
  }
  return axes;
}

// Computes the unpadded byte count as (product of axes + PCOUNT) * GCOUNT * bytes per sample. A
// 100 by 50 image with BITPIX -32 and default counts gives 5000 * 4 = 20000. An overflow at any
// step empties the optional and carries through to the one check at the end.
std::expected<std::uint64_t, ImageError> fits_data_size(const FitsHeader& h, std::int64_t bitpix) {
  auto axes = fits_axes(h);
  if (!axes) return std::unexpected(axes.error());
  // An empty product would be 1, so a header without axes has to be answered before the
  // multiplication.
  if (axes->empty()) return 0;
  const std::int64_t pcount = fits_int(h, "PCOUNT").value_or(0), gcount = fits_int(h, "GCOUNT").value_or(1);
  if (pcount < 0) return std::unexpected(malformed("negative PCOUNT"));
  if (gcount < 0) return std::unexpected(malformed("negative GCOUNT"));
  std::optional<std::uint64_t> product = 1;
  for (const std::uint64_t a : *axes) product = product ? base::checked_mul(*product, a) : std::nullopt;
  const auto sum = product ? base::checked_add(*product, static_cast<std::uint64_t>(pcount)) : std::nullopt;
  const auto groups = sum ? base::checked_mul(*sum, static_cast<std::uint64_t>(gcount)) : std::nullopt;
  const std::uint64_t width = static_cast<std::uint64_t>(bitpix < 0 ? -bitpix : bitpix) / 8;
  const auto size = groups ? base::checked_mul(*groups, width) : std::nullopt;
  if (!size) return std::unexpected(malformed("data size overflows"));
  return *size;
}

// Finds the offset of the next header by padding the data to a whole block: 20000 bytes take up
// 20160.
std::expected<std::uint64_t, ImageError> next_hdu(const FitsHeader& h) {
  auto size = fits_data_size(h, fits_int(h, "BITPIX").value_or(8));
  if (!size) return std::unexpected(size.error());
  const auto rounded = base::checked_add<std::uint64_t>(*size, (block - *size % block) % block);
  // If rounding overflows, the maximum is used instead; adding the data offset, which is at least
  // one block, then overflows as well and gives the error below.
  const std::uint64_t padded = rounded ? *rounded : std::numeric_limits<std::uint64_t>::max();
  const auto next = base::checked_add(h.data_offset, padded);
  if (!next) return std::unexpected(malformed("data size overflows"));
  return *next;
}

// A zero-length axis means no samples, so such a unit is passed over. decode_fits also relies on
// this check for a non-zero width and height when it divides by them.
bool is_image(const std::vector<std::uint64_t>& axes) {
  return axes.size() >= 2 && std::none_of(axes.begin(), axes.end(), [](std::uint64_t a) { return a == 0; });
}

bool fits_keyword_is_axis(std::string_view k) {
  return k.size() > 5 && k.starts_with("NAXIS") &&
         std::all_of(k.begin() + 5, k.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Appends to out in card order, going through cards rather than the index so that repeated COMMENT
// or HISTORY lines all survive. Keywords that describe the data layout are left out, because they
// would no longer match the decoded samples.
void append_text_properties(const FitsHeader& h, std::vector<std::pair<std::string, std::string>>& out) {
  static constexpr std::string_view structural[] = {"SIMPLE", "BITPIX",   "NAXIS",   "EXTEND",  "BZERO",   "BSCALE",
                                                    "BLANK",  "END",      "XTENSION", "PCOUNT", "GCOUNT",  "ROWORDER",
                                                    "CHECKSUM", "DATASUM", "DATAMIN", "DATAMAX", "ZIMAGE"};
  for (const FitsCard& card : h.cards) {
    // A HIERARCH keyword is kept even if it spells a structural name, since it did not influence
    // decoding.
    if (!card.long_keyword &&
        (std::find(std::begin(structural), std::end(structural), card.keyword) != std::end(structural) ||
         fits_keyword_is_axis(card.keyword))) {
      continue;
    }
    if (const auto* q = quoted(card.value)) {
      out.emplace_back(card.keyword, q->text);
    } else if (const auto* b = std::get_if<BareToken>(&card.value)) {
      out.emplace_back(card.keyword, b->text);
    } else if (card.keyword.empty()) {
      // Cards with a blank keyword are filed as COMMENT, and entirely blank ones, often used as
      // spacing, are dropped.
      const std::string text(trim(card.commentary));
      if (!text.empty()) out.emplace_back("COMMENT", text);
    } else {
      out.emplace_back(card.keyword, std::string(trim(card.commentary)));
    }
  }
}

// Reads big-endian samples by index. bitpix must be one of the six values decode_fits accepts,
// because the switch treats anything else as a 64-bit float. data must cover each index asked for;
// no bounds are checked here.
struct SampleReader {
  const std::uint8_t* data = nullptr;
  std::int64_t bitpix = 0;
  double scale = 1, zero = 0;
  std::optional<std::int64_t> blank;

  // The physical value of sample i, or nothing when it is blank.
  std::optional<double> physical(std::uint64_t i) const {
    const std::uint8_t* p = data + i * static_cast<std::uint64_t>(bitpix < 0 ? -bitpix : bitpix) / 8;
    std::int64_t raw = 0;
    double value = 0;
    switch (bitpix) {
      case 8: raw = *p; break;
      case 16: raw = static_cast<std::int16_t>(bytes_at::be16(p)); break;
      case 32: raw = static_cast<std::int32_t>(bytes_at::be32(p)); break;
      case 64: raw = static_cast<std::int64_t>(bytes_at::be64(p)); break;
      case -32: value = static_cast<double>(std::bit_cast<float>(bytes_at::be32(p))); break;
      default: value = std::bit_cast<double>(bytes_at::be64(p)); break;
    }
    if (bitpix > 0) {
      // BLANK is compared with the stored integer, before scale and zero are applied.
      if (blank && raw == *blank) return std::nullopt;
      value = static_cast<double>(raw);
    }
    value = value * scale + zero;
    // Float data marks missing samples with NaN, so a non-finite result counts as blank.
    if (bitpix < 0 && !std::isfinite(value)) return std::nullopt;
    return value;
  }
};

}  // namespace

// Chooses the image unit, picks an output type from BITPIX, BSCALE and BZERO, checks limits and
// data length, then converts the samples. The primary unit is used if it holds an image; otherwise
// the first IMAGE extension with two or more non-empty axes is. A malformed header met on the way
// there fails the whole decode.
DecodeResult decode_fits(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  auto primary = parse_fits_header(bytes, 0);
  if (!primary) return std::unexpected(primary.error());
  if (fits_header_value(*primary, "SIMPLE") == nullptr) return std::unexpected(malformed("missing SIMPLE"));
  auto primary_axes = fits_axes(*primary);
  if (!primary_axes) return std::unexpected(primary_axes.error());
  std::optional<FitsHeader> extension;
  if (!is_image(*primary_axes)) {
    bool tile_compressed = false;
    const FitsHeader* current = &*primary;
    // Holds the header just passed, so that current has something to point to after h goes out of
    // scope.
    FitsHeader walking;
    auto next = next_hdu(*current);
    if (!next) return std::unexpected(next.error());
    // The count bounds the walk through a file made of very many small units.
    for (int count = 0; *next < bytes.size() && count < 1000; ++count) {
      auto h = parse_fits_header(bytes, *next);
      if (!h) return std::unexpected(h.error());
      const std::string xtension = fits_text(*h, "XTENSION").value_or("");
      if (xtension == "IMAGE") {
        auto axes = fits_axes(*h);
        if (!axes) return std::unexpected(axes.error());
        if (is_image(*axes)) {
          extension = std::move(*h);
          break;
        }
      } else if (xtension == "BINTABLE" && fits_is_tile_compressed(*h)) {
        // Only remembered, because a plain image may still follow; it picks the error message if
        // none does.
        tile_compressed = true;
      }
      walking = std::move(*h);
      current = &walking;
      next = next_hdu(*current);
      if (!next) return std::unexpected(next.error());
    }
    if (!extension) {
      if (tile_compressed) {
        return std::unexpected(image_error_unsupported(
            fits, "tile-compressed FITS (fpack) is not supported; decompress it with funpack first"));
      }
      return std::unexpected(malformed("the file holds no image"));
    }
  }
  const FitsHeader& h = extension ? *extension : *primary;
  const auto bitpix = fits_int(h, "BITPIX");
  if (!bitpix) return std::unexpected(malformed("missing BITPIX"));
  if (*bitpix != 8 && *bitpix != 16 && *bitpix != 32 && *bitpix != 64 && *bitpix != -32 && *bitpix != -64) {
    return std::unexpected(malformed(fmt::format("invalid BITPIX {}", *bitpix)));
  }
  auto axes = fits_axes(h);
  if (!axes) return std::unexpected(axes.error());
  if (axes->size() < 2) return std::unexpected(malformed("the image has fewer than two axes"));
  // Both lengths are checked before narrowing to 32 bits, which would otherwise cut off the high
  // part unnoticed.
  if ((*axes)[0] > 0xFFFFFFFFULL) return std::unexpected(image_error_limit(fmt::format("width {}", (*axes)[0])));
  if ((*axes)[1] > 0xFFFFFFFFULL) return std::unexpected(image_error_limit(fmt::format("height {}", (*axes)[1])));
  const auto width = static_cast<std::uint32_t>((*axes)[0]), height = static_cast<std::uint32_t>((*axes)[1]);
  std::optional<std::uint64_t> planes = 1;
  for (std::size_t i = 2; i < axes->size(); ++i) planes = planes ? base::checked_mul(*planes, (*axes)[i]) : std::nullopt;
  if (!planes) return std::unexpected(malformed("too many planes"));
  // Colour needs a third axis of 3 and no further planes. 100x50x3 is RGB, while 100x50x3x2 has 6
  // planes and is decoded as its first plane in grey, with a note added at the end.
  const bool rgb = axes->size() >= 3 && (*axes)[2] == 3 && *planes == 3;
  const ChannelLayout layout = rgb ? ChannelLayout::Rgb : ChannelLayout::Gray;
  const std::uint32_t channels = rgb ? 3 : 1;

  SampleReader reader;
  reader.bitpix = *bitpix;
  reader.scale = fits_float(h, "BSCALE").value_or(1.0);
  reader.zero = fits_float(h, "BZERO").value_or(0.0);
  if (*bitpix > 0) reader.blank = fits_int(h, "BLANK");
  // Integer output is chosen only where it keeps values exact. BITPIX 16 with BZERO 32768, the
  // usual way to store unsigned data, maps -32768..32767 to 0..65535 and fits U16. Scaled, 32-bit,
  // 64-bit and float data become F32.
  SampleType type = SampleType::F32;
  if (reader.scale == 1.0 && *bitpix == 8 && reader.zero == 0) {
    type = SampleType::U8;
  } else if (reader.scale == 1.0 && reader.zero - std::trunc(reader.zero) == 0 &&
             (*bitpix == 16 || (*bitpix == 8 && reader.zero != 0))) {
    type = SampleType::U16;
  }
  if (auto ok = check_decode_limits(limits, width, height, layout, type); !ok) return std::unexpected(ok.error());
  // Counts only the samples that are decoded, so the length check below does not require later
  // planes to be present.
  const auto n = base::checked_mul<std::uint64_t>(std::uint64_t{width} * height, channels);
  if (!n) return std::unexpected(image_error_limit("image does not fit in memory"));
  const std::uint64_t sample_width = static_cast<std::uint64_t>(*bitpix < 0 ? -*bitpix : *bitpix) / 8;
  const auto data_bytes = base::checked_mul(*n, sample_width);
  const auto data_end = data_bytes ? base::checked_add(h.data_offset, *data_bytes) : std::nullopt;
  if (!data_end) return std::unexpected(malformed("data size overflows"));
  if (*data_end > bytes.size()) return std::unexpected(malformed("truncated data"));
  reader.data = bytes.data() + h.data_offset;

  const auto order = fits_text(h, "ROWORDER");
  const bool top_down = order && order->size() == 8 &&
                        std::equal(order->begin(), order->end(), "TOP-DOWN", [](char a, char b) {
                          return (a >= 'a' && a <= 'z' ? a - 32 : a) == b;
                        });
  const std::uint64_t plane_size = std::uint64_t{width} * height;
  // Maps a stored sample, kept plane by plane, to its place in interleaved, top-down output. For
  // 4x2 RGB, sample 9 is plane 1, stored row 0, column 1; bottom-up order makes that row 1, so it
  // lands at (1 * 4 + 1) * 3 + 1 = 16.
  auto target = [&](std::uint64_t i) {
    const std::uint64_t p = i / plane_size, within = i % plane_size;
    const std::uint64_t r = within / width, x = within % width;
    const std::uint64_t row = top_down ? r : height - 1 - r;
    return (row * width + x) * channels + p;
  };

  std::vector<std::uint8_t> pixels;
  if (type == SampleType::U16) {
    auto buffer = alloc_image_buffer(static_cast<std::size_t>(*n * 2));
    if (!buffer) return std::unexpected(buffer.error());
    bool in_range = true;
    for (std::uint64_t i = 0; i < *n && in_range; ++i) {
      const double v = reader.physical(i).value_or(0.0);
      // A value outside 16 bits, such as a stored -5 with BZERO 0, abandons this attempt. The
      // partly filled buffer is discarded and the image is converted again as F32.
      if (v < 0 || v > 65535) {
        in_range = false;
        break;
      }
      bytes_at::put_u16(buffer->data() + 2 * target(i), static_cast<std::uint16_t>(v));
    }
    if (in_range) {
      pixels = std::move(*buffer);
    } else {
      type = SampleType::F32;
    }
  }
  // This starts a new if rather than an else, because the U16 branch may just have changed type to
  // F32.
  if (type == SampleType::U8) {
    auto buffer = alloc_image_buffer(static_cast<std::size_t>(*n));
    if (!buffer) return std::unexpected(buffer.error());
    for (std::uint64_t i = 0; i < *n; ++i) {
      const auto v = reader.physical(i);
      (*buffer)[target(i)] = v ? static_cast<std::uint8_t>(std::clamp(*v, 0.0, 255.0)) : 0;
    }
    pixels = std::move(*buffer);
  } else if (type == SampleType::F32) {
    // Checked again because after a fallback from U16 the earlier check was made for a smaller
    // sample type.
    if (auto ok = check_decode_limits(limits, width, height, layout, type); !ok) return std::unexpected(ok.error());
    double largest = 0;
    for (std::uint64_t i = 0; i < *n; ++i) {
      const auto v = reader.physical(i);
      if (v && *v > largest) largest = *v;
    }
    // Data up to 2 is taken as already normalised and left alone. A peak of 4000 is divided by
    // 65535, giving about 0.061, and a peak of 100000 is divided by itself, giving 1. Negative
    // samples keep their sign, and blanks are written as 0.
    const double divisor = largest <= 2 ? 1.0 : largest <= 65535 ? 65535.0 : largest;
    auto buffer = alloc_image_buffer(static_cast<std::size_t>(*n * 4));
    if (!buffer) return std::unexpected(buffer.error());
    for (std::uint64_t i = 0; i < *n; ++i) {
      const auto v = reader.physical(i);
      bytes_at::put_f32(buffer->data() + 4 * target(i), v ? static_cast<float>(*v / divisor) : 0.0F);
    }
    pixels = std::move(*buffer);
  }
  auto image = check_image_size(width, height, layout, type, std::move(pixels));
  if (!image) return image;
  if (*planes > channels) {
    // The second number is the plane count; if it does not fit in 32 bits it is capped and the
    // first number is 0 instead of 1.
    const bool fits32 = *planes <= 0xFFFFFFFFULL;
    image->notes.push_back(FidelityNote{FidelityNoteKind::OneImageOnly, fits,
                                        {fits32 ? 1U : 0U, fits32 ? static_cast<std::uint32_t>(*planes) : 0xFFFFFFFFU, 0, 0}});
  }
  // For an extension image the primary header's properties come first, so a keyword found in both
  // headers appears twice.
  if (extension) append_text_properties(*primary, image->metadata.text_properties);
  append_text_properties(h, image->metadata.text_properties);
  return image;
}

}  // namespace varnosta::image
