// Netpbm: PBM, PGM and PPM (plain and raw), PAM and PFM, read from the
// borrowed file bytes with one forward-moving position.
#include "codecs/bytes_at.hpp"
#include "codecs/codec_routes.hpp"
#include "image-codecs/orientation.hpp"
#include "try_alloc.hpp"

#include "base/checked.hpp"
#include "base/utf8.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace varnosta::image {

namespace {

constexpr ImageFormat pnm = ImageFormat::Pnm;

ImageError malformed(std::string_view text) { return image_error_new(pnm, text); }

bool is_pnm_space(std::uint8_t b) { return b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' '; }

// Holds the borrowed file bytes and the next unread position, which begins after the two magic
// bytes. pos must not exceed data.size(), because left() subtracts unsigned values and would wrap
// to a huge count; readers test the bound before each advance.
struct PnmCursor {
  std::span<const std::uint8_t> data;
  std::size_t pos = 2;

  std::size_t left() const { return data.size() - pos; }
  std::span<const std::uint8_t> rest() const { return data.subspan(pos); }
};

// Moves to the next token byte or the end. A comment is skipped up to its line end but not through
// it; the next turn of the outer loop takes that line end as ordinary whitespace.
void pnm_skip_separators(PnmCursor& c) {
  while (c.pos < c.data.size()) {
    const std::uint8_t b = c.data[c.pos];
    if (is_pnm_space(b)) {
      ++c.pos;
    } else if (b == '#') {
      while (c.pos < c.data.size() && c.data[c.pos] != '\n' && c.data[c.pos] != '\r') ++c.pos;
    } else {
      break;
    }
  }
}

// Returns a view into the file bytes, valid as long as they are. The token ends at whitespace, at
// '#' or at the end, and pos is left on that terminator, so 12#note gives 12 and a raw raster
// reader still has its separator to consume.
std::expected<std::string_view, ImageError> pnm_read_token(PnmCursor& c) {
  pnm_skip_separators(c);
  const std::size_t start = c.pos;
  while (c.pos < c.data.size() && !is_pnm_space(c.data[c.pos]) && c.data[c.pos] != '#') ++c.pos;
  if (c.pos == start) return std::unexpected(malformed("unexpected end of header"));
  return std::string_view(reinterpret_cast<const char*>(c.data.data() + start), c.pos - start);
}

// Accepts decimal digits with at most one leading plus. An empty text, a lone plus, any other
// character or a value above 4294967295 gives nullopt.
std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto next = base::checked_mul<std::uint32_t>(value, 10);
    const auto sum = next ? base::checked_add<std::uint32_t>(*next, static_cast<std::uint32_t>(ch - '0')) : std::nullopt;
    if (!sum) return std::nullopt;
    value = *sum;
  }
  return value;
}

std::expected<std::uint32_t, ImageError> pnm_read_integer(PnmCursor& c) {
  auto token = pnm_read_token(c);
  if (!token) return std::unexpected(token.error());
  const auto value = parse_unsigned(*token);
  if (!value) return std::unexpected(malformed("invalid integer in header"));
  return *value;
}

// Takes exactly one whitespace byte between header and raw raster. Skipping more would eat pixel
// data, since a first sample of 10 or 32 looks like a newline or a space.
std::expected<void, ImageError> pnm_expect_whitespace(PnmCursor& c) {
  if (c.pos >= c.data.size() || !is_pnm_space(c.data[c.pos])) {
    return std::unexpected(malformed("missing whitespace after header"));
  }
  ++c.pos;
  return {};
}

// Consumes the rest of the ENDHDR line; the raster begins with the byte after its newline. Only
// blanks may come before that newline, and reaching the end of the data without one is an error.
std::expected<void, ImageError> pam_finish_endhdr(PnmCursor& c) {
  while (c.pos < c.data.size()) {
    const std::uint8_t b = c.data[c.pos++];
    if (b == '\n') return {};
    if (b != '\t' && b != '\f' && b != '\r' && b != ' ') {
      return std::unexpected(malformed("unexpected data after PAM ENDHDR"));
    }
  }
  return std::unexpected(malformed("unterminated PAM ENDHDR line"));
}

// Values up to 255 give one byte per sample and 256 to 65535 give two. Rejecting 0 here also keeps
// PnmSampleSink::push from dividing by zero.
std::expected<SampleType, ImageError> pnm_maxval_sample_type(std::uint32_t maxval) {
  if (maxval >= 1 && maxval <= 255) return SampleType::U8;
  if (maxval >= 256 && maxval <= 65535) return SampleType::U16;
  return std::unexpected(malformed(fmt::format("invalid maxval {}", maxval)));
}

std::expected<std::uint64_t, ImageError> pnm_sample_count(std::uint32_t width, std::uint32_t height,
                                                          std::uint32_t channels) {
  const auto n = base::checked_mul<std::uint64_t>(std::uint64_t{width} * height, channels);
  if (!n) return std::unexpected(image_error_limit(fmt::format("{}x{}x{} samples do not fit in memory", width, height, channels)));
  return *n;
}

// Collects samples and stretches them from 0..maxval to the full 8-bit or 16-bit range. create
// reserves the space, push appends one sample and take hands over the bytes, after which the sink
// is spent.
class PnmSampleSink {
 public:
  static std::expected<PnmSampleSink, ImageError> create(std::uint64_t n, std::uint32_t maxval) {
    PnmSampleSink sink;
    sink.maxval_ = maxval;
    // This threshold has to agree with pnm_maxval_sample_type, because the decoders label the
    // finished buffer with that type.
    sink.wide_ = maxval >= 256;
    const auto bytes = base::checked_mul<std::uint64_t>(n, sink.wide_ ? 2 : 1);
    if (!bytes || *bytes > SIZE_MAX) return std::unexpected(image_error_limit(fmt::format("{} samples do not fit in memory", n)));
    // Only capacity is set; the size stays 0 and grows with push. A count lower than the real one
    // does not change the result, which lets decode_graymap_pixmap pass an estimate for plain
    // files.
    if (!try_reserve(sink.out_, static_cast<std::size_t>(*bytes))) {
      return std::unexpected(image_error_limit(fmt::format("cannot allocate {} bytes for the image", *bytes)));
    }
    return sink;
  }

  std::expected<void, ImageError> push(std::uint32_t value) {
    if (value > maxval_) return std::unexpected(malformed("sample exceeds maxval"));
    const std::uint64_t v = value, m = maxval_;
    if (!wide_) {
      // Adding m / 2 before the division rounds to nearest: with maxval 100, a sample of 50 gives
      // (12750 + 50) / 100 = 128. At maxval 255 the sample already has the right scale.
      out_.push_back(static_cast<std::uint8_t>(m == 255 ? v : (v * 255 + m / 2) / m));
    } else {
      const auto s = static_cast<std::uint16_t>(m == 65535 ? v : (v * 65535 + m / 2) / m);
      std::uint8_t two[2];
      bytes_at::put_u16(two, s);
      out_.insert(out_.end(), two, two + 2);
    }
    return {};
  }

  std::vector<std::uint8_t> take() && { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
  std::uint32_t maxval_ = 0;
  bool wide_ = false;
};

std::expected<std::vector<std::uint8_t>, ImageError> pnm_read_binary_samples(std::span<const std::uint8_t> rest,
                                                                             std::uint64_t n, std::uint32_t maxval) {
  const bool wide = maxval >= 256;
  // The raster is measured against the file before the output is reserved.
  const std::uint64_t need = wide ? (n > UINT64_MAX / 2 ? UINT64_MAX : 2 * n) : n;
  if (rest.size() < need) return std::unexpected(malformed("truncated raster"));
  auto sink = PnmSampleSink::create(n, maxval);
  if (!sink) return std::unexpected(sink.error());
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint32_t v = wide ? bytes_at::be16(rest.data() + 2 * i) : rest[i];
    if (auto ok = sink->push(v); !ok) return std::unexpected(ok.error());
  }
  return std::move(*sink).take();
}

std::expected<std::vector<std::uint8_t>, ImageError> reserve_output(std::uint64_t bytes) {
  std::vector<std::uint8_t> out;
  if (bytes > SIZE_MAX || !try_reserve(out, static_cast<std::size_t>(bytes))) {
    return std::unexpected(image_error_limit(fmt::format("cannot allocate {} bytes for the image", bytes)));
  }
  return out;
}

// Bitmaps carry no maxval, so the header ends after the height. A set bit or digit 1 means black
// and becomes 0, while 0 becomes 255; both forms end up as one U8 gray byte per pixel.
DecodeResult decode_pbm(PnmCursor& c, bool plain, const DecodeLimits& limits) {
  auto width = pnm_read_integer(c);
  if (!width) return std::unexpected(width.error());
  auto height = pnm_read_integer(c);
  if (!height) return std::unexpected(height.error());
  if (auto ok = check_alloc(limits, *width, *height, 1); !ok) return std::unexpected(ok.error());
  auto n = pnm_sample_count(*width, *height, 1);
  if (!n) return std::unexpected(n.error());
  std::vector<std::uint8_t> pixels;
  if (plain) {
    // Each digit takes at least one byte, so the bytes left cap the reservation and a short file
    // with huge dimensions cannot claim memory for them.
    auto out = reserve_output(std::min<std::uint64_t>(*n, c.left()));
    if (!out) return std::unexpected(out.error());
    pixels = std::move(*out);
    for (std::uint64_t i = 0; i < *n; ++i) {
      // Digits need no separator, hence one byte at a time and not pnm_read_token: 101 is three
      // pixels.
      pnm_skip_separators(c);
      if (c.pos >= c.data.size()) return std::unexpected(malformed("truncated raster"));
      const std::uint8_t b = c.data[c.pos++];
      if (b != '0' && b != '1') return std::unexpected(malformed("invalid PBM digit"));
      pixels.push_back(b == '0' ? 255 : 0);
    }
  } else {
    if (auto ok = pnm_expect_whitespace(c); !ok) return std::unexpected(ok.error());
    const std::uint64_t row_bytes = (std::uint64_t{*width} + 7) / 8;
    // Counts the complete padded rows left: a width of 10 needs 2 bytes per row, so 5 bytes hold 5
    // / 2 = 2 rows, which fails for a height of 3. It runs before the output, up to eight times
    // larger than the raster, is reserved.
    if (c.left() / row_bytes < *height) return std::unexpected(malformed("truncated raster"));
    auto out = reserve_output(*n);
    if (!out) return std::unexpected(out.error());
    pixels = std::move(*out);
    pixels.resize(static_cast<std::size_t>(*n));
    const std::uint8_t* src = c.data.data() + c.pos;
    std::uint8_t* dst = pixels.data();
    for (std::uint32_t y = 0; y < *height; ++y, src += row_bytes) {
      // The leftmost pixel sits in the highest bit: x = 9 reads byte 1 with mask 0x80 >> 1 = 0x40.
      for (std::uint32_t x = 0; x < *width; ++x) {
        *dst++ = (src[x >> 3] & (0x80 >> (x & 7))) != 0 ? 0 : 255;
      }
    }
  }
  return check_image_size(*width, *height, ChannelLayout::Gray, SampleType::U8, std::move(pixels));
}

// Serves four subtypes: 2 and 5 are gray, 3 and 6 are RGB, and of these 2 and 3 are written as
// decimal text. The sample type comes from maxval, so it must be read before the limits can be
// checked.
DecodeResult decode_graymap_pixmap(PnmCursor& c, std::uint8_t subtype, const DecodeLimits& limits) {
  auto width = pnm_read_integer(c);
  if (!width) return std::unexpected(width.error());
  auto height = pnm_read_integer(c);
  if (!height) return std::unexpected(height.error());
  auto maxval = pnm_read_integer(c);
  if (!maxval) return std::unexpected(maxval.error());
  auto type = pnm_maxval_sample_type(*maxval);
  if (!type) return std::unexpected(type.error());
  const bool gray = subtype == '2' || subtype == '5';
  const ChannelLayout layout = gray ? ChannelLayout::Gray : ChannelLayout::Rgb;
  if (auto ok = check_decode_limits(limits, *width, *height, layout, *type); !ok) return std::unexpected(ok.error());
  auto n = pnm_sample_count(*width, *height, gray ? 1 : 3);
  if (!n) return std::unexpected(n.error());
  std::vector<std::uint8_t> samples;
  if (subtype == '2' || subtype == '3') {
    // A plain raster cannot hold more samples than half its bytes, plus one.
    auto sink = PnmSampleSink::create(std::min<std::uint64_t>(*n, c.left() / 2 + 1), *maxval);
    if (!sink) return std::unexpected(sink.error());
    for (std::uint64_t i = 0; i < *n; ++i) {
      auto v = pnm_read_integer(c);
      if (!v) return std::unexpected(v.error());
      if (auto ok = sink->push(*v); !ok) return std::unexpected(ok.error());
    }
    samples = std::move(*sink).take();
  } else {
    if (auto ok = pnm_expect_whitespace(c); !ok) return std::unexpected(ok.error());
    auto read = pnm_read_binary_samples(c.rest(), *n, *maxval);
    if (!read) return std::unexpected(read.error());
    samples = std::move(*read);
  }
  return check_image_size(*width, *height, layout, *type, std::move(samples));
}

// Without a tuple type the depth alone chooses among 1 to 4 channels. CMYK must be named, since a
// bare depth of 4 means RGBA, and depth 5 is accepted only as CMYK_ALPHA.
std::expected<ChannelLayout, ImageError> pam_layout(std::uint32_t depth, const std::string& tuple) {
  const bool none = tuple.empty();
  switch (depth) {
    case 1:
      if (none || tuple == "GRAYSCALE" || tuple == "BLACKANDWHITE") return ChannelLayout::Gray;
      break;
    case 2:
      if (none || tuple == "GRAYSCALE_ALPHA" || tuple == "BLACKANDWHITE_ALPHA") return ChannelLayout::GrayA;
      break;
    case 3:
      if (none || tuple == "RGB") return ChannelLayout::Rgb;
      break;
    case 4:
      if (none || tuple == "RGB_ALPHA") return ChannelLayout::Rgba;
      if (tuple == "CMYK") return ChannelLayout::Cmyk;
      break;
    case 5:
      if (tuple == "CMYK_ALPHA") return ChannelLayout::CmykA;
      break;
    default: break;
  }
  return std::unexpected(image_error_unsupported(pnm, fmt::format("PAM tuple type {} with depth {}", tuple, depth)));
}

// Header fields may come in any order until ENDHDR, and a repeated numeric field keeps its last
// value. TUPLTYPE may be absent, the four numbers may not.
DecodeResult decode_pam(PnmCursor& c, const DecodeLimits& limits) {
  std::optional<std::uint32_t> width, height, depth, maxval;
  std::string tuple;
  bool have_tuple = false;
  for (;;) {
    auto token = pnm_read_token(c);
    if (!token) return std::unexpected(token.error());
    std::optional<std::uint32_t>* field = nullptr;
    if (*token == "WIDTH") field = &width;
    else if (*token == "HEIGHT") field = &height;
    else if (*token == "DEPTH") field = &depth;
    else if (*token == "MAXVAL") field = &maxval;
    if (field != nullptr) {
      auto v = pnm_read_integer(c);
      if (!v) return std::unexpected(v.error());
      *field = *v;
    } else if (*token == "TUPLTYPE") {
      auto value = pnm_read_token(c);
      if (!value) return std::unexpected(value.error());
      if (!base::is_valid_utf8(*value)) return std::unexpected(malformed("bad TUPLTYPE"));
      // Repeated TUPLTYPE lines are joined with a space, so RGB given twice becomes RGB RGB and
      // pam_layout refuses it.
      if (have_tuple) tuple.push_back(' ');
      tuple.append(*value);
      have_tuple = true;
    } else if (*token == "ENDHDR") {
      if (auto ok = pam_finish_endhdr(c); !ok) return std::unexpected(ok.error());
      break;
    } else {
      return std::unexpected(malformed("unknown PAM header field"));
    }
  }
  if (!width || !height || !depth || !maxval) return std::unexpected(malformed("incomplete PAM header"));
  auto layout = pam_layout(*depth, tuple);
  if (!layout) return std::unexpected(layout.error());
  auto type = pnm_maxval_sample_type(*maxval);
  if (!type) return std::unexpected(type.error());
  if (auto ok = check_decode_limits(limits, *width, *height, *layout, *type); !ok) return std::unexpected(ok.error());
  auto n = pnm_sample_count(*width, *height, channel_count(*layout));
  if (!n) return std::unexpected(n.error());
  // No pnm_expect_whitespace is needed here, because pam_finish_endhdr has already consumed the
  // newline before the raster.
  auto samples = pnm_read_binary_samples(c.rest(), *n, *maxval);
  if (!samples) return std::unexpected(samples.error());
  return check_image_size(*width, *height, *layout, *type, std::move(*samples));
}

// std::from_chars takes a minus but no leading plus, so one plus is stripped by hand; the second
// test then stops +-1 from passing as -1. The number must fill the whole token, so 1.0x is
// refused.
std::optional<float> parse_pfm_scale(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The scale's sign selects the byte order, and its magnitude is checked but not applied to the
// samples. The output keeps the floats bit for bit in host byte order.
DecodeResult decode_pfm(PnmCursor& c, bool colour, const DecodeLimits& limits) {
  auto width = pnm_read_integer(c);
  if (!width) return std::unexpected(width.error());
  auto height = pnm_read_integer(c);
  if (!height) return std::unexpected(height.error());
  auto token = pnm_read_token(c);
  if (!token) return std::unexpected(token.error());
  const auto scale = base::is_valid_utf8(*token) ? parse_pfm_scale(*token) : std::nullopt;
  // from_chars also parses inf and nan, so finiteness is tested separately, and zero is refused
  // along with them.
  if (!scale || !std::isfinite(*scale) || *scale == 0.0F) return std::unexpected(malformed("invalid PFM scale"));
  if (auto ok = pnm_expect_whitespace(c); !ok) return std::unexpected(ok.error());
  const ChannelLayout layout = colour ? ChannelLayout::Rgb : ChannelLayout::Gray;
  if (auto ok = check_decode_limits(limits, *width, *height, layout, SampleType::F32); !ok) {
    return std::unexpected(ok.error());
  }
  auto n = pnm_sample_count(*width, *height, colour ? 3 : 1);
  if (!n) return std::unexpected(n.error());
  // Dividing the bytes left avoids overflow in *n * 4, and passing this test proves that the
  // product below fits in size_t.
  if (c.left() / 4 < *n) return std::unexpected(malformed("truncated raster"));
  auto out = alloc_image_buffer(static_cast<std::size_t>(*n * 4));
  if (!out) return std::unexpected(out.error());
  const bool little = *scale < 0;
  const std::size_t row_samples = static_cast<std::size_t>(*width) * (colour ? 3 : 1);
  const std::uint8_t* src = c.data.data() + c.pos;
  for (std::uint32_t r = 0; r < *height; ++r) {
    // The file stores the bottom row first.
    std::uint8_t* dst = out->data() + (static_cast<std::size_t>(*height - 1 - r) * row_samples * 4);
    for (std::size_t i = 0; i < row_samples; ++i, src += 4, dst += 4) {
      const std::uint32_t bits = little ? bytes_at::le32(src) : bytes_at::be32(src);
      std::memcpy(dst, &bits, 4);
    }
  }
  return check_image_size(*width, *height, layout, SampleType::F32, std::move(*out));
}

}  // namespace

// Picks the decoder from the second magic byte; each one gets the cursor just past it and reads
// its own header. Lowercase f is gray PFM and uppercase F is RGB.
DecodeResult decode_pnm(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  if (bytes.size() < 2 || bytes[0] != 'P') return std::unexpected(malformed("not a Netpbm file"));
  PnmCursor c{bytes, 2};
  switch (bytes[1]) {
    case '1': return decode_pbm(c, true, limits);
    case '4': return decode_pbm(c, false, limits);
    case '2':
    case '3':
    case '5':
    case '6': return decode_graymap_pixmap(c, bytes[1], limits);
    case '7': return decode_pam(c, limits);
    case 'f': return decode_pfm(c, false, limits);
    case 'F': return decode_pfm(c, true, limits);
    default: return std::unexpected(malformed("unknown Netpbm subtype"));
  }
}

}  // namespace varnosta::image
