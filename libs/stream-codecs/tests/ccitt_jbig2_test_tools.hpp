/*
 * Everything here turns on Image, a packed 1-bit picture that the codec tests generate, encode and
 * compare. Results of outside programs come back to it through files: a helper writes its input
 * into a temporary folder, deletes any earlier output, runs the tool and parses the PBM or PGM it
 * leaves. For tools that read PDF, one_image_pdf first wraps the encoded stream in a minimal
 * document. The library's CCITT decoder reaches Image through PackedRows, a sink that also counts
 * broken run rules. Two small parsers split JBIG2 streams and TIFF files so that tests can look at
 * their parts.
 */
#pragma once

#include <base_testing/read_file.hpp>
#include <base_testing/temp_dir.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stream-codecs/ccitt_decoder.hpp"

// Helpers of the bilevel codec tests: 1-bit images, PBM files, temporary
// folders, outside tools, a one-image PDF and a minimal TIFF strip reader.
namespace varnosta::codecs::bilevel_test {

using Bytes = std::vector<std::uint8_t>;

// A 1-bit image in the sample convention: rows of ceil(width / 8) bytes,
// most significant bit first, 0 black and 1 white.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes data;

  // The width is widened before 7 is added, so the sum cannot wrap in 32 bits. A width of 10 gives
  // 17 / 8 = 2 bytes.
  std::size_t row_bytes() const { return (std::size_t{width} + 7) / 8; }
  static Image white(std::uint32_t w, std::uint32_t h) {
    Image im{w, h, {}};
    // Filling whole bytes with ones makes the padding bits white too.
    im.data.assign(im.row_bytes() * h, 0xFF);
    return im;
  }
  bool black(std::uint32_t x, std::uint32_t y) const {
    // Coordinates are not checked here or in set_black, so x and y must lie inside the image. For
    // x = 10 the pixel is in byte 1 of the row, shifted down by 7 - 2 = 5.
    return ((data[y * row_bytes() + x / 8] >> (7 - x % 8)) & 1) == 0;
  }
  void set_black(std::uint32_t x, std::uint32_t y, bool b = true) {
    std::uint8_t& byte = data[y * row_bytes() + x / 8];
    const auto bit = static_cast<std::uint8_t>(0x80u >> (x % 8));
    // Black clears the bit and white sets it. With b false the function therefore erases a pixel.
    byte = b ? static_cast<std::uint8_t>(byte & ~bit) : static_cast<std::uint8_t>(byte | bit);
  }
  void fill_black(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    // The rectangle is clipped at the right and bottom edges, so callers may let it hang over: in
    // a 10-wide image, x = 8 with w = 5 paints only columns 8 and 9.
    for (std::uint32_t j = y; j < y + h && j < height; ++j) {
      for (std::uint32_t i = x; i < x + w && i < width; ++i) set_black(i, j);
    }
  }
  // Padding bits set to `bit`, so that images compare by their pixels.
  Image with_padding(bool bit) const {
    Image out = *this;
    const unsigned used = width % 8;
    if (used == 0) return out;
    // The mask covers the unused low bits of a row's last byte. Width 10 uses 2 bits there, so the
    // mask is 0xFF >> 2 = 0x3F. Widths divisible by 8 have no padding and returned above.
    const auto mask = static_cast<std::uint8_t>(0xFFu >> used);
    for (std::uint32_t y = 0; y < height; ++y) {
      std::uint8_t& last = out.data[y * row_bytes() + row_bytes() - 1];
      last = bit ? static_cast<std::uint8_t>(last | mask) : static_cast<std::uint8_t>(last & ~mask);
    }
    return out;
  }
  bool same_pixels(const Image& o) const {
    // Sizes are compared first because differing widths can pack into equally many bytes. Both
    // sides then get the same padding, which leaves only real pixels to differ.
    return width == o.width && height == o.height &&
           with_padding(true).data == o.with_padding(true).data;
  }
};

// Scattered shapes: rectangles, lines and noise, seeded.
inline Image pattern_image(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Image im = Image::white(w, h);
  // The number of shapes grows with the area: 300 x 200 gives 3 + 60000 / 400 = 153 rectangles,
  // followed by 612 single pixels. Both sides must be at least 1, since they serve as divisors for
  // the random positions.
  const std::uint32_t shapes = 3 + (w * h) / 400;
  for (std::uint32_t i = 0; i < shapes; ++i) {
    const std::uint32_t x = rng() % w;
    const std::uint32_t y = rng() % h;
    // Sides run from 1 to 1 + w / 6 and 1 + h / 6, so a rectangle is never empty. Those that pass
    // an edge are clipped by fill_black.
    im.fill_black(x, y, 1 + rng() % (1 + w / 6), 1 + rng() % (1 + h / 6));
  }
  // The noise writes white as well as black, so it also punches holes into the rectangles.
  for (std::uint32_t i = 0; i < shapes * 4; ++i) im.set_black(rng() % w, rng() % h, rng() % 2 == 0);
  return im;
}

inline Bytes read_file(const std::filesystem::path& p) { return base_testing::read_file_bytes(p); }

inline void write_file(const std::filesystem::path& p, std::span<const std::uint8_t> bytes) {
  // Opening for output truncates an existing file, so a name can be reused within one folder.
  // Binary mode keeps line-end bytes unchanged.
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_file(const std::filesystem::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

using base_testing::TempDir;

// Runs a shell command under a time limit; true when it exits with 0.
inline bool run_tool(const std::string& command, int seconds = 120) {
  // The command's own redirections win over the silenced defaults.
  const std::string line =
      "exec >/dev/null 2>&1; timeout " + std::to_string(seconds) + " " + command;
  // timeout exits with a non-zero status when the limit passes, so a hanging tool counts as a
  // failure like any other. The command goes through a shell, which is why callers put their paths
  // in single quotes.
  return std::system(line.c_str()) == 0;
}

// PBM (P4): 1 is black. Reads the first image of a file.
inline std::optional<Image> read_pbm(const Bytes& file) {
  std::size_t pos = 0;
  // White space and comments may alternate, so the loop starts again after each comment and stops
  // at the first other byte or at the end of the file.
  auto skip_space = [&] {
    for (;;) {
      while (pos < file.size() && std::isspace(file[pos]) != 0) ++pos;
      if (pos < file.size() && file[pos] == '#') {
        while (pos < file.size() && file[pos] != '\n') ++pos;
        continue;
      }
      return;
    }
  };
  auto number = [&]() -> std::optional<std::uint32_t> {
    skip_space();
    std::uint64_t v = 0;
    bool any = false;
    while (pos < file.size() && file[pos] >= '0' && file[pos] <= '9') {
      v = v * 10 + (file[pos++] - '0');
      any = true;
      // Testing after every digit keeps the value far below overflow, however long the run of
      // digits is.
      if (v > 1000000) return std::nullopt;
    }
    if (!any) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  };
  if (file.size() < 3 || file[0] != 'P' || file[1] != '4') return std::nullopt;
  pos = 2;
  const auto w = number();
  const auto h = number();
  if (!w || !h || pos >= file.size()) return std::nullopt;
  ++pos;  // the single white-space byte before the raster
  Image im{*w, *h, {}};
  const std::size_t n = im.row_bytes() * im.height;
  // Some byte was left at pos before the increment, so pos is at most the file size and the
  // subtraction cannot wrap.
  if (file.size() - pos < n) return std::nullopt;
  im.data.assign(file.begin() + static_cast<std::ptrdiff_t>(pos),
                 file.begin() + static_cast<std::ptrdiff_t>(pos + n));
  // PBM packs its rows just as Image does but with 1 for black, so inverting every byte is the
  // whole conversion.
  for (auto& b : im.data) b = static_cast<std::uint8_t>(~b);
  return im;
}

inline Bytes pbm_bytes(const Image& im) {
  const std::string header = "P4\n" + std::to_string(im.width) + " " + std::to_string(im.height) + "\n";
  Bytes out(header.begin(), header.end());
  // Padding is set to ones first, so after the inversion it is written as zeros and equal pixels
  // give equal files.
  for (const std::uint8_t b : im.with_padding(true).data) out.push_back(static_cast<std::uint8_t>(~b));
  return out;
}

// PGM (P5, 8-bit) thresholded at half: dark is black.
inline std::optional<Image> read_pgm_as_bilevel(const Bytes& file) {
  std::size_t pos = 2;
  if (file.size() < 3 || file[0] != 'P' || file[1] != '5') return std::nullopt;
  // Filled in header order: width, height, then the maximum sample value.
  std::uint32_t values[3] = {};
  for (auto& v : values) {
    while (pos < file.size() && std::isspace(file[pos]) != 0) ++pos;
    while (pos < file.size() && file[pos] >= '0' && file[pos] <= '9') v = v * 10 + (file[pos++] - '0');
  }
  ++pos;
  Image im = Image::white(values[0], values[1]);
  // Only a maximum of 255 is accepted, where each sample takes exactly one byte and 128 splits the
  // range in half.
  if (values[2] != 255 || file.size() - pos < std::size_t{values[0]} * values[1]) return std::nullopt;
  for (std::uint32_t y = 0; y < im.height; ++y) {
    for (std::uint32_t x = 0; x < im.width; ++x) {
      if (file[pos + std::size_t{y} * im.width + x] < 128) im.set_black(x, y);
    }
  }
  return im;
}

// A PDF whose objects 1, 2, ... are the given bodies (object 1 the
// catalog), with its cross-reference offsets computed.
inline Bytes assemble_pdf(const std::vector<std::string>& bodies) {
  std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (const std::string& body : bodies) {
    // The offset is taken before the object's header is written, because a cross-reference entry
    // must point at the object number. The number itself is the count of offsets so far, so the
    // first body becomes object 1.
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // The table also lists the free entry 0, so five bodies give a count of 6, and /Size below
  // agrees.
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t o : offsets) {
    char line[24];
    // An entry must be exactly 20 bytes: ten digits, a space, five digits, a space, the letter, a
    // space and the newline. With the terminating null that is 21, which fits the buffer.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return Bytes(out.begin(), out.end());
}

inline std::string stream_object(const std::string& dictionary_entries,
                                 std::span<const std::uint8_t> data) {
  // /Length counts the data alone, not the newline put before endstream. Building the string from
  // iterators keeps zero bytes in the data.
  return "<< " + dictionary_entries + " /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + std::string(data.begin(), data.end()) + "\nendstream";
}

// A PDF of one page showing one image XObject at one point per pixel.
inline Bytes one_image_pdf(std::uint32_t w, std::uint32_t h, const std::string& filter_entries,
                           std::span<const std::uint8_t> stream) {
  const std::string ws = std::to_string(w);
  const std::string hs = std::to_string(h);
  // An image XObject fills the unit square, so this matrix stretches it to w by h points, the same
  // size as the page's MediaBox.
  const std::string content = "q " + ws + " 0 0 " + hs + " 0 0 cm /Im0 Do Q\n";
  // References in the bodies rely on their order in this list: the content stream must stay fourth
  // and the image fifth.
  return assemble_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + ws + " " + hs +
          "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
      stream_object("", std::span(reinterpret_cast<const std::uint8_t*>(content.data()),
                                  content.size())),
      stream_object("/Type /XObject /Subtype /Image /Width " + ws + " /Height " + hs +
                        " /ColorSpace /DeviceGray /BitsPerComponent 1 " + filter_entries,
                    stream),
  });
}

// The first image pdfimages extracts from a PDF, as PBM.
inline std::optional<Image> pdfimages_image(const TempDir& dir, const Bytes& pdf) {
  write_file(dir / "in.pdf", pdf);
  std::error_code ec;
  // Without this, the output of an earlier call in the same folder could pass for the result of
  // this one. The error_code overload does not throw when removal fails.
  std::filesystem::remove(dir / "img-000.pbm", ec);
  // pdfimages is given a name root and adds the image number and the extension itself, hence
  // img-000.pbm.
  if (!run_tool("pdfimages '" + (dir / "in.pdf").string() + "' '" + (dir / "img").string() + "'")) {
    return std::nullopt;
  }
  return read_pbm(read_file(dir / "img-000.pbm"));
}

// The page as mutool draws it at 72 dpi (one pixel per point), without
// antialiasing.
inline std::optional<Image> mutool_page(const TempDir& dir, const Bytes& pdf) {
  write_file(dir / "draw.pdf", pdf);
  std::error_code ec;
  // Removed for the same reason as in pdfimages_image: an old page must not be read as the new
  // one.
  std::filesystem::remove(dir / "page.pgm", ec);
  if (!run_tool("mutool draw -q -A 0 -r 72 -c gray -o '" + (dir / "page.pgm").string() + "' '" +
                (dir / "draw.pdf").string() + "' 1")) {
    return std::nullopt;
  }
  return read_pgm_as_bilevel(read_file(dir / "page.pgm"));
}

// The strips of the first image of a TIFF file, with the fields that their
// decoding needs.
struct TiffStrips {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rows_per_strip = 0;
  // Initial values stand for fields missing from the file. Compression and fill order start at 1,
  // as TIFF defines for absent tags.
  std::uint32_t compression = 1;
  std::uint32_t t4_options = 0;
  std::uint32_t photometric = 0;
  std::uint32_t fill_order = 1;
  std::vector<Bytes> strips;
};

// The segments of an embedded JBIG2 stream as the encoders write them (page
// association in one byte, referred-to numbers in one byte each).
struct Jbig2SegmentView {
  std::uint32_t number = 0;
  std::uint8_t type = 0;
  std::uint8_t referred_flags = 0;  // count and retention byte
  std::vector<std::uint8_t> referred;
  std::uint8_t page = 0;
  Bytes data;
};

inline std::optional<std::vector<Jbig2SegmentView>> jbig2_segments(const Bytes& s) {
  std::vector<Jbig2SegmentView> out;
  std::size_t p = 0;
  // Reads big-endian without a bounds check, so the size tests below must come before each use.
  auto u32 = [&](std::size_t o) {
    return std::uint32_t{s[o]} << 24 | std::uint32_t{s[o + 1]} << 16 | std::uint32_t{s[o + 2]} << 8 | s[o + 3];
  };
  while (p < s.size()) {
    Jbig2SegmentView v;
    // Six bytes are the fixed start of a header: four for the number, one for flags with the type
    // in its low six bits, one for the referred-to count. A stream cut short anywhere gives
    // nullopt, while an empty one gives an empty list.
    if (s.size() - p < 6) return std::nullopt;
    v.number = u32(p);
    v.type = s[p + 4] & 0x3F;
    v.referred_flags = s[p + 5];
    p += 6;
    const unsigned count = v.referred_flags >> 5;
    // The short form of the count allows at most 4. What must follow is count one-byte numbers,
    // one page byte and a four-byte length: flags of 0x40 mean count 2, so 7 bytes.
    if (count > 4 || s.size() - p < count + 5) return std::nullopt;
    v.referred.assign(s.begin() + static_cast<std::ptrdiff_t>(p), s.begin() + static_cast<std::ptrdiff_t>(p + count));
    p += count;
    v.page = s[p++];
    const std::uint32_t length = u32(p);
    p += 4;
    // Checked before copying, so a length that runs past the end is refused.
    if (s.size() - p < length) return std::nullopt;
    v.data.assign(s.begin() + static_cast<std::ptrdiff_t>(p), s.begin() + static_cast<std::ptrdiff_t>(p + length));
    p += length;
    out.push_back(std::move(v));
  }
  return out;
}

// An embedded stream decoded by jbig2dec, as PBM.
inline std::optional<Image> jbig2dec_image(const TempDir& dir, std::span<const std::uint8_t> stream) {
  write_file(dir / "page.jb2", stream);
  std::error_code ec;
  std::filesystem::remove(dir / "page.pbm", ec);
  // The -e option tells jbig2dec that the stream is an embedded one, without a file header.
  if (!run_tool("jbig2dec -q -e -t pbm -o '" + (dir / "page.pbm").string() + "' '" +
                (dir / "page.jb2").string() + "'")) {
    return std::nullopt;
  }
  return read_pbm(read_file(dir / "page.pbm"));
}

inline std::optional<TiffStrips> read_tiff_strips(const Bytes& f) {
  if (f.size() < 8) return std::nullopt;
  // Files starting with 'I' are little-endian; whatever else comes first is read as big-endian.
  const bool little = f[0] == 'I';
  auto u16 = [&](std::size_t o) -> std::uint32_t {
    // Reads past the end give 0 instead of failing. A directory offset outside the file therefore
    // yields no entries, and the result is an empty strip list, not nullopt.
    if (o + 2 > f.size()) return 0;
    return little ? f[o] | f[o + 1] << 8 : f[o] << 8 | f[o + 1];
  };
  auto u32 = [&](std::size_t o) -> std::uint32_t {
    if (o + 4 > f.size()) return 0;
    return little ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
  };
  TiffStrips t;
  // Without a rows-per-strip field, TIFF treats the whole image as one strip, which this maximum
  // expresses.
  t.rows_per_strip = 0xFFFFFFFF;
  const std::size_t ifd = u32(4);
  const std::uint32_t entries = u16(ifd);
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> counts;
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Entries are 12 bytes each and follow a two-byte count, so entry 2 starts at ifd + 26.
    const std::size_t e = ifd + 2 + 12 * std::size_t{i};
    const std::uint32_t tag = u16(e);
    const std::uint32_t type = u16(e + 2);
    const std::uint32_t count = u32(e + 4);
    const std::size_t size = type == 3 ? 2 : 4;
    // Values that fit in four bytes sit in the entry itself, otherwise the entry holds their
    // offset: two 16-bit values are inline, two 32-bit values are elsewhere.
    const std::size_t at = count * size <= 4 ? e + 8 : u32(e + 8);
    auto value = [&](std::uint32_t k) { return type == 3 ? u16(at + 2 * k) : u32(at + 4 * k); };
    std::vector<std::uint32_t> values;
    // The cap bounds the work and memory that a corrupt count could ask for.
    for (std::uint32_t k = 0; k < count && k < 100000; ++k) values.push_back(value(k));
    if (values.empty()) continue;
    switch (tag) {
      case 256: t.width = values[0]; break;
      case 257: t.height = values[0]; break;
      case 259: t.compression = values[0]; break;
      case 262: t.photometric = values[0]; break;
      case 266: t.fill_order = values[0]; break;
      case 273: offsets = values; break;
      case 278: t.rows_per_strip = values[0]; break;
      case 279: counts = values; break;
      case 292: t.t4_options = values[0]; break;
      default: break;
    }
  }
  // Offsets and byte counts are paired by index below, so the lists must be equally long.
  if (offsets.size() != counts.size()) return std::nullopt;
  for (std::size_t s = 0; s < offsets.size(); ++s) {
    // The sum is formed in size_t, since two 32-bit values could wrap.
    if (std::size_t{offsets[s]} + counts[s] > f.size()) return std::nullopt;
    t.strips.emplace_back(f.begin() + offsets[s], f.begin() + offsets[s] + counts[s]);
  }
  return t;
}

// Collects decoded rows as packed samples (0 black) and checks what every
// sink may rely on: runs alternate from white, are never empty and fill the
// row exactly.
class PackedRows final : public CcittRunSink {
 public:
  explicit PackedRows(std::uint32_t columns) : columns_(columns), row_((columns + 7) / 8, 0xFF) {}

  void run(bool white, std::uint32_t length) override {
    // A breach is counted and decoding goes on; several breaches in one run count once. With 8
    // columns, white 3 then black 5 is clean and leaves the row byte 0xE0.
    if (length == 0 || (!first_run_ && white != expect_white_) || length > columns_ - position_) {
      faults_++;
    }
    first_run_ = false;
    if (!white) {
      // The second bound keeps an overlong run from writing outside the row.
      for (std::uint32_t x = position_; x < position_ + length && x < columns_; ++x) {
        row_[x / 8] = static_cast<std::uint8_t>(row_[x / 8] & ~(0x80u >> (x % 8)));
      }
    }
    position_ += length;
    expect_white_ = !white;
    ++runs_;
  }
  void end_row() override {
    // A short or overfull row is a fault but is still stored, so the data stays at one full row of
    // bytes per counted row.
    if (position_ != columns_) faults_++;
    rows_.insert(rows_.end(), row_.begin(), row_.end());
    // run() only clears bits, so every row has to start out white.
    std::fill(row_.begin(), row_.end(), 0xFF);
    position_ = 0;
    // A row may begin with black: the first run's colour is free.
    expect_white_ = true;
    // This flag is what lifts the alternation check in run(), for the next run only.
    first_run_ = true;
    ++count_;
  }

  // Contains finished rows only; runs since the last end_row() are left out.
  Image image() const { return Image{columns_, count_, rows_}; }
  std::uint32_t rows() const { return count_; }
  std::uint64_t faults() const { return faults_; }
  std::uint64_t runs() const { return runs_; }

 private:
  std::uint32_t columns_;
  Bytes row_;
  Bytes rows_;
  std::uint32_t position_ = 0;
  std::uint32_t count_ = 0;
  std::uint64_t faults_ = 0;
  std::uint64_t runs_ = 0;
  bool expect_white_ = true;
  bool first_run_ = true;
};

inline Image decode_to_image(std::span<const std::uint8_t> data, const CcittDecodeOptions& options,
                             CcittDecodeReport* report = nullptr, std::uint64_t* faults = nullptr) {
  // The sink needs the same column count as the decoder, or its row checks would report faults for
  // good data.
  PackedRows sink(options.columns);
  const CcittDecodeReport r = decode_ccitt(data, options, sink);
  if (report != nullptr) *report = r;
  if (faults != nullptr) *faults = sink.faults();
  return sink.image();
}

}  // namespace varnosta::codecs::bilevel_test
