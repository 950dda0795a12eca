// Radiance RGBE: flat or run-length scan lines in the "-Y N +X M" layout,
// to 32-bit float RGB as stored (no exposure applied).
#include "codecs/bytes_at.hpp"
#include "codecs/general/image_backend.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace varnosta::image::backend {

namespace {

// Accepts only a whole field of decimal digits that fits 32 bits; a sign, a space, a trailing
// carriage return or an overflow gives false. out may already be changed when trailing characters
// cause the refusal, so use it only on success.
bool parse_count(std::string_view text, std::uint32_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Decodes from a view of the file starting at data_at, the byte after the resolution line, so the
// file's bytes must outlive it. Each read_pixels call starts again from there.
class HdrDecoder final : public BackendDecoder {
 public:
  HdrDecoder(std::span<const std::uint8_t> bytes, std::size_t data_at, std::uint32_t w, std::uint32_t h)
      : b_(bytes), data_at_(data_at), width_(w), height_(h) {}

  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  ColourType colour_type() const override { return ColourType::Rgb32F; }

  BackendResult<void> read_pixels(std::span<std::uint8_t> out) override {
    std::vector<std::uint8_t> line(std::size_t{width_} * 4);
    // One position runs through all scan lines, since a line's encoded length is known only once
    // it has been read.
    std::size_t pos = data_at_;
    for (std::uint32_t y = 0; y < height_; ++y) {
      if (auto ok = read_line(pos, line); !ok) return ok;
      std::uint8_t* o = out.data() + std::size_t{y} * width_ * 12;
      for (std::uint32_t x = 0; x < width_; ++x, o += 12) {
        const std::uint8_t* p = line.data() + 4 * std::size_t{x};
        // The fourth byte is an exponent shared by the three colours, biased by 128, with 8 more
        // for the mantissa bits. Bytes (128, 128, 128, 129) give 128 * 2^-7 = 1.0. Exponent zero
        // means black.
        const float f = p[3] == 0 ? 0.0F : std::ldexp(1.0F, int{p[3]} - (128 + 8));
        for (int c = 0; c < 3; ++c) bytes_at::put_f32(o + 4 * c, static_cast<float>(p[c]) * f);
      }
    }
    return {};
  }

 private:
  // Fills line with four bytes per pixel and moves pos past the data used. The encoding is chosen
  // anew for each line, so one file may mix both kinds.
  BackendResult<void> read_line(std::size_t& pos, std::vector<std::uint8_t>& line) const {
    const auto truncated = [] { return std::unexpected(backend_other("the scan line data ends early")); };
    const std::size_t w = width_;
    // Two bytes of 2 and a clear top bit mark a run-length line, a form that exists only for
    // widths from 8 to 32767. Anything else is read as flat pixels.
    if (w >= 8 && w < 32768 && pos + 4 <= b_.size() && b_[pos] == 2 && b_[pos + 1] == 2 && (b_[pos + 2] & 0x80) == 0) {
      // The marker repeats the width, high byte first: 3 and 232 stand for 1000.
      if ((std::size_t{b_[pos + 2]} << 8 | b_[pos + 3]) != w) {
        return std::unexpected(backend_other("a run-length scan line has the wrong width"));
      }
      pos += 4;
      // The components are stored one after another, all reds of the line first and the exponents
      // last, and are interleaved here.
      for (std::size_t c = 0; c < 4; ++c) {
        for (std::size_t x = 0; x < w;) {
          if (pos >= b_.size()) return truncated();
          std::size_t count = b_[pos++];
          // Above 128 the count is a run of one value: 131 repeats the next byte three times. From
          // 1 to 128 it is the number of literal bytes that follow.
          if (count > 128) {
            count -= 128;
            if (pos >= b_.size()) return truncated();
            if (count > w - x) return std::unexpected(backend_other("a run crosses the end of the scan line"));
            for (std::size_t i = 0; i < count; ++i) line[4 * (x + i) + c] = b_[pos];
            ++pos;
          } else {
            if (count == 0 || count > w - x) return std::unexpected(backend_other("a run crosses the end of the scan line"));
            if (pos + count > b_.size()) return truncated();
            for (std::size_t i = 0; i < count; ++i) line[4 * (x + i) + c] = b_[pos + i];
            pos += count;
          }
          x += count;
        }
      }
      return {};
    }
    // Flat pixels, where (1, 1, 1, n) repeats the previous pixel.
    int shift = 0;
    for (std::size_t x = 0; x < w;) {
      if (pos + 4 > b_.size()) return truncated();
      const std::uint8_t* p = b_.data() + pos;
      pos += 4;
      if (p[0] == 1 && p[1] == 1 && p[2] == 1) {
        if (x == 0) return std::unexpected(backend_other("a repeat at the start of a scan line"));
        // Consecutive repeat markers form one longer count, lowest byte first: a marker with 2 and
        // then one with 1 repeat 2 + 256 pixels. A fourth in a row gets the full width, which is
        // always refused because x is already above zero.
        const std::size_t count = shift < 24 ? std::size_t{p[3]} << shift : w;
        if (count > w - x) return std::unexpected(backend_other("a run crosses the end of the scan line"));
        for (std::size_t i = 0; i < count; ++i, ++x) std::memcpy(&line[4 * x], &line[4 * (x - 1)], 4);
        shift += 8;
      } else {
        std::memcpy(&line[4 * x], p, 4);
        ++x;
        shift = 0;
      }
    }
    return {};
  }

  std::span<const std::uint8_t> b_;
  std::size_t data_at_;
  std::uint32_t width_, height_;
};

}  // namespace

BackendResult<DecoderPtr> open_hdr(std::span<const std::uint8_t> bytes, const BackendLimits& limits) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!text.starts_with("#?")) return std::unexpected(backend_other("not a Radiance file"));
  std::size_t pos = 0;
  // Yields the next line without its newline, or nothing when no newline is left, so an
  // unterminated last line counts as truncated.
  auto next_line = [&]() -> std::optional<std::string_view> {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    return line;
  };
  if (!next_line()) return std::unexpected(backend_other("truncated header"));
  for (;;) {
    const auto line = next_line();
    if (!line) return std::unexpected(backend_other("truncated header"));
    if (line->empty()) break;
    // A header without a FORMAT line is accepted, and other header lines are skipped unread.
    if (line->starts_with("FORMAT=") && *line != "FORMAT=32-bit_rle_rgbe") {
      return std::unexpected(backend_unsupported(fmt::format("pixel format {}", line->substr(7))));
    }
  }
  const auto size_line = next_line();
  if (!size_line) return std::unexpected(backend_other("truncated header"));
  std::string_view s = *size_line;
  // For "-Y 480 +X 640" the spaces are at 2, 6 and 9. A failed search makes the next one start
  // again at 0, so third may be found although second was not; that is why all three are tested.
  const auto first = s.find(' '), second = s.find(' ', first + 1), third = s.find(' ', second + 1);
  std::uint32_t h = 0, w = 0;
  if (first == std::string_view::npos || second == std::string_view::npos || third == std::string_view::npos) {
    return std::unexpected(backend_other("invalid resolution line"));
  }
  const std::string_view y_axis = s.substr(0, first), x_axis = s.substr(second + 1, third - second - 1);
  const bool counts = parse_count(s.substr(first + 1, second - first - 1), h) && parse_count(s.substr(third + 1), w);
  if (!counts) return std::unexpected(backend_other("invalid resolution line"));
  if (y_axis != "-Y" || x_axis != "+X") {
    return std::unexpected(backend_unsupported(fmt::format("image orientation {} {}", y_axis, x_axis)));
  }
  if (w == 0 || h == 0) return std::unexpected(backend_other("the image has no pixels"));
  // Twelve bytes per pixel are the three output floats.
  if (auto ok = check_backend_size(limits, w, h, 12); !ok) return std::unexpected(ok.error());
  return std::make_unique<HdrDecoder>(bytes, pos, w, h);
}

}  // namespace varnosta::image::backend
