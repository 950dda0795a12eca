/*
 * Tests how image streams are decoded under a shared allowance, from the plain filter chains
 * through CCITT fax to JBIG2. The helpers build dictionaries, streams and whole PDF files in
 * memory, make 1-bit test pictures, and stand in for the JBIG2 decoder so that its input,
 * allowance and errors can be set and observed. Most tests create an ImageDecodeBudget, pass it by
 * reference into one decode call, then compare the outcome text, the pixels, what remains and how
 * many requests were refused. The expected remainders are exact sums, so a change to what is
 * charged, or to when it is charged, shows up here. The later JBIG2 tests also look into the
 * document's shared globals cache, and take its mutex where they read entries after a decode.
 */
#include "pdf/image_data.hpp"

#include "document/document_state.hpp"
#include "image/jbig2_image.hpp"
#include "pdf/open_document.hpp"
#include "stream-codecs/ccitt_g4_encoder.hpp"
#include "tovrin-jbig2/jbig2_decoder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/temp_dir.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace varnosta::pdf {
namespace {

namespace fs = std::filesystem;
namespace jb = tovrin::jbig2;
using codecs::StreamCodecError;
using codecs::StreamCodecErrorKind;

// Passed as the limit where a test wants only the budget, the image's size or the data itself to
// bound the output.
constexpr std::uint64_t no_limit = max_step_limit;

// --- Building streams and documents -------------------------------------

CosObject name(const char* n) { return CosObject::name(n); }
CosObject integer(std::int64_t i) { return CosObject::integer(i); }

// Builds an array of names, as /Filter needs for a chain; the filters are applied in list order,
// so the last name is the one nearest the samples.
CosObject names(std::initializer_list<const char*> list) {
  CosArray a;
  for (const char* n : list) a.push_back(CosObject::name(n));
  return CosObject::array(std::move(a));
}

CosDictionary dict_of(std::initializer_list<std::pair<const char*, CosObject>> entries) {
  CosDictionary d;
  for (const auto& [key, value] : entries) dict_set(d, key, value);
  return d;
}

ByteBuffer bytes_of(std::string_view s) { return ByteBuffer(s.begin(), s.end()); }

// compressBound gives the largest size the output can need, compress2 then overwrites size with
// the bytes it really wrote, and the final resize drops the rest. Tests use the resulting size in
// exact budget sums, so spare bytes left at the end would be charged as input.
ByteBuffer zlib_of(std::span<const std::uint8_t> data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  ByteBuffer out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

// Encodes for ASCIIHexDecode, with two digits a byte and the closing > that marks the end of data.
// Fifteen bytes therefore become 31 characters, and that is the input size the budget sums count.
std::string hex_of(std::span<const std::uint8_t> data) {
  std::string out;
  for (auto b : data) out += fmt::format("{:02X}", b);
  return out + ">";
}

// An image dictionary of a 1-bit gray image with its size and filters.
CosDictionary image_dict(std::int64_t width, std::int64_t height,
                         std::initializer_list<std::pair<const char*, CosObject>> more = {}) {
  CosDictionary d = dict_of({{"Type", name("XObject")},
                             {"Subtype", name("Image")},
                             {"Width", integer(width)},
                             {"Height", integer(height)},
                             {"ColorSpace", name("DeviceGray")},
                             {"BitsPerComponent", integer(1)}});
  // Added after the base entries, so a caller supplies /Filter and /DecodeParms here without
  // restating the common keys.
  for (const auto& [key, value] : more) dict_set(d, key, value);
  return d;
}

// Folds success and failure into one string, so that a table of cases can hold the expected result
// as text and a mismatch prints the real error.
std::string outcome(const PdfResult<ByteBuffer>& r) { return r ? "ok" : r.error().text(); }

// A PDF file of numbered objects with a correct cross-reference table.
class PdfFile {
 public:
  // Bodies are kept by object number, so a second call with the same number replaces the first,
  // and the order of calls doesn't affect the file.
  void object(std::uint32_t number, std::string body) { objects_[number] = std::move(body); }
  void stream(std::uint32_t number, std::string dict, std::span<const std::uint8_t> data) {
    // /Length counts the data alone; the line break before endstream is added after it and isn't
    // part of the stream.
    objects_[number] = fmt::format("<< {} /Length {} >>\nstream\n", dict, data.size()) +
                       std::string(data.begin(), data.end()) + "\nendstream";
  }
  // Writes the objects in ascending number order and notes each offset just before its text is
  // appended. The table then needs one entry for each number below /Size: with objects 1, 2 and 5
  // the size is 6, and 3 and 4 are written as free entries.
  ByteBuffer bytes() const {
    std::string text = "%PDF-1.7\n";
    std::map<std::uint32_t, std::size_t> offsets;
    std::uint32_t size = 1;
    for (const auto& [n, body] : objects_) {
      offsets[n] = text.size();
      text += fmt::format("{} 0 obj\n{}\nendobj\n", n, body);
      size = std::max(size, n + 1);
    }
    const std::size_t xref = text.size();
    // Every entry is exactly 20 bytes, counting the two-byte line end, because readers find an
    // entry by multiplying its number by that width.
    text += fmt::format("xref\n0 {}\n0000000000 65535 f\r\n", size);
    for (std::uint32_t n = 1; n < size; ++n) {
      auto it = offsets.find(n);
      text += it == offsets.end() ? "0000000000 00000 f\r\n"
                                  : fmt::format("{:010} 00000 n\r\n", it->second);
    }
    // The trailer names object 1 as the root, so each test file has to make object 1 its catalog.
    text += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", size, xref);
    return bytes_of(text);
  }
  // Expects the reader to report no notices, so that a test built on this file exercises image
  // decoding and not some handling of a malformed file.
  CosDocument open() const {
    auto document =
        open_document(std::make_shared<const ByteBuffer>(bytes()), SecurityCredentials::none());
    EXPECT_TRUE(document) << (document ? "" : document.error().text());
    EXPECT_TRUE(document->notices().empty());
    return document ? std::move(*document) : CosDocument{};
  }

 private:
  std::map<std::uint32_t, std::string> objects_;
};

// The returned reference points into the object that holder keeps alive, so holder must outlive
// its use and must not be refilled meanwhile. A test that needs two streams at once passes two
// holders.
const CosStream& stream_at(const CosDocument& document, std::uint32_t number,
                           SharedObject& holder) {
  holder = get_object(document, number, 0);
  // Static, so that the reference returned for an object that isn't a stream stays valid after the
  // call.
  static const CosStream none;
  return holder->as_stream() != nullptr ? *holder->as_stream() : none;
}

// --- Bilevel images and outside tools -----------------------------------

// A 1-bit image in the sample convention: 0 black, 1 white.
struct Bilevel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ByteBuffer data;

  // Rows start on a byte boundary: 37 pixels take 5 bytes, the last 3 bits being padding.
  std::size_t row_bytes() const { return (std::size_t{width} + 7) / 8; }
  // The leftmost pixel is the highest bit of its byte. Pixel x = 10 is in byte 1, shifted down by
  // 7 - 2 = 5. There is no range check, so x and y must lie inside the image.
  bool black(std::uint32_t x, std::uint32_t y) const {
    return ((data[y * row_bytes() + x / 8] >> (7 - x % 8)) & 1) == 0;
  }
  // Text-like shapes: strokes, blocks and dots.
  static Bilevel pattern(std::uint32_t w, std::uint32_t h) {
    // Starts all white, with the padding bits set too; only ink clears bits, so the padding stays
    // 1.
    Bilevel im{w, h, ByteBuffer(((std::size_t{w} + 7) / 8) * h, 0xFF)};
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        // Three shapes overlap: blocks 3 wide and 5 high, scattered dots, and strokes 9 pixels
        // long that repeat every 17 pixels on rows 3, 14, 25 and so on. Neighbouring rows thus
        // sometimes agree and sometimes differ, which gives a two-dimensional fax code varied
        // work.
        const bool ink =
            ((x / 3 + y / 5) % 4 == 0) || (x * 7 + y * 13) % 29 == 0 || (y % 11 == 3 && x % 17 < 9);
        if (ink)
          im.data[y * im.row_bytes() + x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
      }
    }
    return im;
  }
};

// The rows of two images agree pixel for pixel (padding bits aside).
::testing::AssertionResult same_pixels(const Bilevel& expected, std::span<const std::uint8_t> got,
                                       std::uint32_t rows) {
  // The size must match the given number of rows exactly. That number may be below the height of
  // the expected image, and then only the top rows are compared; the check also keeps the reads
  // below inside the data.
  if (got.size() != expected.row_bytes() * rows) {
    return ::testing::AssertionFailure()
           << "got " << got.size() << " bytes for " << rows << " rows of " << expected.row_bytes();
  }
  for (std::uint32_t y = 0; y < rows; ++y) {
    for (std::uint32_t x = 0; x < expected.width; ++x) {
      const bool b = ((got[y * expected.row_bytes() + x / 8] >> (7 - x % 8)) & 1) == 0;
      if (b != expected.black(x, y)) {
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

using base_testing::TempDir;

// Runs a shell command for at most 60 seconds and reports true only for a normal exit with status
// 0. A tool that runs over its time counts as failed, since timeout then exits with a status other
// than 0. Redirections in the command are handled by the shell.
bool run_tool(const std::string& command) {
  const int status = std::system(("timeout 60 " + command).c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ByteBuffer read_file(const fs::path& path) { return base_testing::read_file_bytes(path); }

// PBM rows are padded to whole bytes with the leftmost pixel in the highest bit, just like
// Bilevel, so the bytes can be written straight out once they are complemented.
void write_pbm(const fs::path& path, const Bilevel& im) {
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << im.width << " " << im.height << "\n";
  for (std::uint8_t b : im.data) out.put(static_cast<char>(~b));  // PBM: 1 is black
}

// Little-endian TIFF fields of the first directory: tag -> first value.
std::map<std::uint16_t, std::uint32_t> tiff_fields(const ByteBuffer& tiff) {
  // The shift binds tighter than the or, so this is the low byte plus the second byte times 256.
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(tiff.at(at) | tiff.at(at + 1) << 8);
  };
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{u16(at)} | std::uint32_t{u16(at + 2)} << 16;
  };
  std::map<std::uint16_t, std::uint32_t> fields;
  // The offset of the first directory is the 32-bit value at byte 4 of the header.
  const std::size_t ifd = u32(4);
  for (std::size_t i = 0, n = u16(ifd); i < n; ++i) {
    // A directory is a two-byte count followed by entries of 12 bytes, so entry 2 starts 26 bytes
    // after the directory does.
    const std::size_t e = ifd + 2 + 12 * i;
    // An entry holds its tag at 0, its type at 2 and its value at 8. Type 3 is a 16-bit value that
    // fills only the first two of the four value bytes, so reading 32 bits there could take in
    // unrelated bytes. Values that don't fit in four bytes are stored elsewhere, and the number
    // kept is then their offset.
    fields[u16(e)] = u16(e + 2) == 3 ? u16(e + 8) : u32(e + 8);
  }
  return fields;
}

// --- A JBIG2 decoder of the tests' own ----------------------------------

// Answers a page of the configured size whose pixel (x, y) is black when
// (x + 2y) % 5 == 0, using `work` of the allowance; records what it saw.
class FakeJbig2 final : public jb::Jbig2Decoder {
 public:
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Only the count matters: parse answers this many empty segments, and the caller's page charge
  // includes one unit for each.
  std::size_t segments = 0;
  std::uint64_t work = 0;
  std::optional<jb::Jbig2Error> parse_error;
  std::optional<jb::Jbig2Error> decode_error;

  // The interface's methods are const, so what they record has to be mutable.
  mutable int parse_calls = 0;
  mutable int decode_calls = 0;
  mutable ByteBuffer last_data;
  // Empty optional when the caller passed no globals, which differs from globals of zero bytes.
  mutable std::optional<ByteBuffer> last_globals;
  mutable std::uint64_t last_allowance = 0;

  // Shared by decode_segments, which draws the page, and is_fake_page, which checks it, so the two
  // can't drift apart.
  static bool black(std::uint32_t x, std::uint32_t y) { return (x + 2 * y) % 5 == 0; }

  std::expected<jb::Jbig2ParsedPage, jb::Jbig2Error> parse(
      std::span<const std::uint8_t> page_data,
      std::optional<std::span<const std::uint8_t>> globals) const override {
    ++parse_calls;
    // Copied, because the spans belong to the caller and tests read these after the decode has
    // returned.
    last_data.assign(page_data.begin(), page_data.end());
    last_globals.reset();
    if (globals) last_globals = ByteBuffer(globals->begin(), globals->end());
    if (parse_error) return std::unexpected(*parse_error);
    jb::Jbig2ParsedPage page;
    page.bytes =
        std::make_shared<const std::vector<std::uint8_t>>(page_data.begin(), page_data.end());
    page.segments.resize(segments);
    page.width = width;
    page.height = height;
    return page;
  }

  std::expected<void, jb::Jbig2Error> decode_segments(const jb::Jbig2ParsedPage& page,
                                                      jb::Jbig2DecoderState& state,
                                                      std::uint64_t& allowance) const override {
    ++decode_calls;
    // Recorded before any work is taken off, so it shows what the caller granted.
    last_allowance = allowance;
    // Running out uses up the whole allowance before reporting the error. The caller tells an
    // exhausted budget from an exhausted decoder by what is left afterwards.
    if (work > allowance) {
      allowance = 0;
      return std::unexpected(jb::jbig2_work_limit_error);
    }
    // Charged before decode_error is looked at, so a decode that fails for another reason has paid
    // for its work as well.
    allowance -= work;
    if (decode_error) return std::unexpected(*decode_error);
    state.width = page.width;
    state.height = page.height;
    // One word more than the pixels need: 45 pixels fit in 2 words and the rows are 3 apart. A
    // caller that works out the row distance from the width instead of reading words_per_row gets
    // wrong pixels from the second row on.
    state.words_per_row = (std::uint64_t{page.width} + 31) / 32 + 1;  // room to spare
    state.word_count = state.words_per_row * page.height;
    // Starts with every bit set, which means black here, so the bits beyond the width stay 1. The
    // image samples use the opposite sense, and is_fake_page expects those bits to come out as 0.
    state.bitmap.assign(static_cast<std::size_t>(state.word_count), 0xFFFFFFFFu);
    for (std::uint32_t y = 0; y < page.height; ++y) {
      for (std::uint32_t x = 0; x < page.width; ++x) {
        // White pixels are cleared, with the leftmost pixel in the highest bit of a word: x = 33
        // is the bit 0x40000000 of word 1.
        if (!black(x, y))
          state.bitmap[y * state.words_per_row + x / 32] &= ~(0x80000000u >> (x % 32));
      }
    }
    return {};
  }
};

::testing::AssertionResult is_fake_page(const ByteBuffer& got, std::uint32_t w, std::uint32_t h) {
  // Walks over whole bytes, so the padding is checked too. For a width of 45 a row has 48 bits,
  // and bits 45 to 47 must be 0.
  const std::size_t row = (std::size_t{w} + 7) / 8;
  if (got.size() != row * h) return ::testing::AssertionFailure() << "size " << got.size();
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < row * 8; ++x) {
      const bool bit = ((got[y * row + x / 8] >> (7 - x % 8)) & 1) != 0;
      // 1 for white inside the row, 0 in the padding.
      const bool expected = x < w && !FakeJbig2::black(x, y);
      if (bit != expected) return ::testing::AssertionFailure() << "bit " << x << "," << y;
    }
  }
  return ::testing::AssertionSuccess();
}

// ========================================================================

TEST(ImageBudget, DecodeWithImageBudgetCharges) {
  // Equal bytes compress very well, so the compressed size is far below 1000 and the charges for
  // input and output are easy to tell apart.
  const ByteBuffer thousand(1000, 7);
  const ByteBuffer flate = zlib_of(thousand);
  const std::uint64_t n = flate.size();
  const FilterChain none;
  const FilterChain inflate{FilterSpec{FilterKind::FlateDecode}};
  ByteBuffer cut = flate;
  cut.resize(cut.size() / 2);
  struct Case {
    const char* what;
    // Chain and data are references to the locals above. That saves copies, and lets the loop
    // below recognise the raw cases by the address of their data.
    const FilterChain& chain;
    const ByteBuffer& data;
    std::uint64_t limit;
    std::uint64_t budget;
    bool strict;
    std::string outcome;
    std::optional<std::uint64_t> remaining;  // none: not checked
  };
  // A raw copy pays its 1000 bytes once. A failure over the limit keeps what was paid so far,
  // while one over the budget leaves 0. With a budget of 2n, the input takes n and the n left
  // can't cover the pre-charge of 2n, so it fails before inflating.
  const Case cases[] = {
      {"raw copy", none, thousand, no_limit, 5000, false, "ok", 4000},
      {"raw input above the budget", none, thousand, no_limit, 999, false,
       "more image decoding than one operation may do", 0},
      {"raw input above the limit", none, thousand, 999, 5000, false,
       "decoded output exceeds the limit of 999 bytes", 4000},
      // Input, the pre-charge of twice the input, then the output.
      {"flate", inflate, flate, no_limit, 10000, false, "ok", 10000 - n - 2 * n - 1000},
      {"flate within its limit", inflate, flate, 1000, 10000, false, "ok",
       10000 - n - 2 * n - 1000},
      // The step's own limit stops it: the limit is charged, not the budget.
      {"flate above its limit", inflate, flate, 100, 10000, false,
       "decoded output exceeds the limit of 100 bytes", 10000 - n - 2 * n - 100},
      {"flate above the budget", inflate, flate, no_limit, n + 2 * n + 999, false,
       "more image decoding than one operation may do", 0},
      {"pre-charge above the budget", inflate, flate, no_limit, 2 * n, false,
       "more image decoding than one operation may do", 0},
      {"cut short, tolerant", inflate, cut, no_limit, 10000, false, "ok", std::nullopt},
      {"cut short, strict", inflate, cut, no_limit, 10000, true,
       "FlateDecode: corrupt data: unexpected end of deflate data", std::nullopt},
  };
  for (const Case& c : cases) {
    ImageDecodeBudget budget{c.budget, 0};
    auto out = decode_with_image_budget(c.chain, c.data, c.limit, budget, c.strict, std::nullopt);
    EXPECT_EQ(out ? "ok" : out.error().text(), c.outcome) << c.what;
    if (c.remaining) {
      EXPECT_EQ(budget.remaining, *c.remaining) << c.what;
    }
    // Stays 0 even in the cases that run out of budget: this function doesn't count refusals,
    // unlike charge_image_pixels and the image decoding calls tested below.
    EXPECT_EQ(budget.refused, 0u) << c.what;
    // Comparing addresses picks the cases whose input is the raw buffer, where the output has to
    // be the input unchanged.
    if (out && &c.data == &thousand) {
      EXPECT_EQ(*out, thousand) << c.what;
    }
  }

  // A cut-short stream yields its partial output and pays for what it made.
  ImageDecodeBudget budget{10000, 0};
  auto partial = decode_with_image_budget(inflate, cut, no_limit, budget, false, std::nullopt);
  ASSERT_TRUE(partial);
  // Three times the input is the input charge plus the pre-charge of twice that size; the output
  // is then paid by the bytes really produced.
  EXPECT_EQ(budget.remaining, 10000 - cut.size() * 3 - partial->size());

  // A filter that is not decoded here is refused before anything is charged.
  const FilterChain dct{FilterSpec{FilterKind::DCTDecode}};
  // The budget of 100 is well below the 1000 bytes of input, so a charge made before the filter
  // check would give the budget error instead of the filter error.
  ImageDecodeBudget untouched{100, 0};
  auto refused = decode_with_image_budget(dct, thousand, no_limit, untouched, false, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "unsupported filter: DCTDecode");
  EXPECT_EQ(untouched.remaining, 100u);
}

// A chain counts as raw samples when its filters are ones that yield samples, with CCITT or JBIG2
// accepted only as the last real filter; a Crypt entry after Flate doesn't change the answer. DCT
// and JPX, unknown names and values that are neither names nor arrays are refused. So is a
// reference, since the function gets only the stream and has no document to look it up in.
TEST(ImageBudget, RawSampleChains) {
  const std::pair<CosObject, bool> cases[] = {
      {CosObject{}, true},
      {name("FlateDecode"), true},
      {names({"AHx", "A85", "LZW", "RL", "Fl"}), true},
      {name("CCITTFaxDecode"), true},
      {names({"AHx", "JBIG2Decode"}), true},
      {names({"FlateDecode", "Crypt"}), true},
      {name("DCTDecode"), false},
      {names({"FlateDecode", "DCTDecode"}), false},
      {name("JPXDecode"), false},
      {names({"CCITTFaxDecode", "FlateDecode"}), false},
      {names({"JBIG2Decode", "FlateDecode"}), false},
      {names({"CCITTFaxDecode", "CCITTFaxDecode"}), false},
      {name("Unknown"), false},
      {CosObject::reference(4, 0), false},
      {CosObject::integer(3), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    CosDictionary d;
    // The null case stands for a dictionary without any /Filter key.
    if (!cases[i].first.is_null()) dict_set(d, "Filter", cases[i].first);
    EXPECT_EQ(is_raw_sample_chain(new_stream(d, {})), cases[i].second) << i;
  }
}

TEST(ImageBudget, ChargeImagePixels) {
  // Ten bytes hold at most 80 one-bit samples, and that caps the charge in the cases below.
  const ByteBuffer data(10, 0);
  struct Case {
    CosDictionary dict;
    std::uint64_t budget;
    bool ok;
    std::uint64_t remaining;
  };
  // A 100 x 100 image would cost 10000 but pays the cap of 80, leaving 20. With both sides at 2^40
  // the product is 2^80, which would wrap to 0 in 64 bits and cost nothing; a budget of 79 shows
  // that the cap of 80 is asked for instead. A negative or absent size charges nothing.
  const Case cases[] = {
      // Width x Height, at most 8 per data byte.
      {image_dict(4, 5), 100, true, 80},
      {image_dict(100, 100), 100, true, 20},
      {image_dict(4, 5), 19, false, 0},
      {image_dict(-4, 5), 100, true, 100},
      {dict_of({{"Width", integer(4)}}), 100, true, 100},
      {image_dict(1LL << 40, 1LL << 40), 79, false, 0},
      // JBIG2 pages were charged already; DCT data is no samples.
      {image_dict(100, 100, {{"Filter", name("JBIG2Decode")}}), 5, true, 5},
      {image_dict(100, 100, {{"Filter", name("DCTDecode")}}), 5, true, 5},
      {image_dict(100, 100, {{"Filter", name("CCITTFaxDecode")}}), 5, false, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    ImageDecodeBudget budget{c.budget, 0};
    // The stream itself is empty: the cap comes from the decoded data passed as the third
    // argument, not from the stream's own bytes.
    auto out = charge_image_pixels(budget, new_stream(c.dict, {}), data);
    EXPECT_EQ(out.has_value(), c.ok) << i;
    EXPECT_EQ(budget.remaining, c.remaining) << i;
    EXPECT_EQ(budget.refused, c.ok ? 0u : 1u) << i;
    if (!out) {
      EXPECT_EQ(out.error().text(),
                "stream data could not be decoded: more image decoding than one operation may do");
    }
  }
}

// Feeds runs to a sink by hand and checks the bytes. Runs are laid from left to right, a finished
// row is appended to the output and the row buffer is cleared for the next one.
TEST(BilevelRowSink, RunsRowsAndPolarity) {
  BilevelRowSink sink = new_bilevel_row_sink(21, 2, false);
  ASSERT_EQ(sink.row.size(), 3u);
  sink_push_run(sink, true, 3);    // bits 0-2
  sink_push_run(sink, false, 6);   // 3-8 stay 0
  sink_push_run(sink, true, 10);   // 9-18
  // The position goes on counting past the width, to 3 + 6 + 10 + 100 = 119, while the bits
  // written stop at 20. Bits 9 to 20 are thus set, which gives 0x7F and 0xF8 in the last two
  // bytes.
  sink_push_run(sink, true, 100);  // 19-20, nothing past the row
  EXPECT_EQ(sink.position, 119u);
  EXPECT_EQ(sink.row, (ByteBuffer{0xE0, 0x7F, 0xF8}));
  sink_end_row(sink);
  EXPECT_EQ(sink.position, 0u);
  EXPECT_EQ(sink.row, (ByteBuffer{0, 0, 0}));
  // The row ends after 8 of its 21 pixels; the part no run has covered stays 0.
  sink_push_run(sink, false, 8);
  sink_end_row(sink);
  sink_push_run(sink, true, 21);
  sink_end_row(sink);  // a third row is dropped
  EXPECT_EQ(sink.rows_kept, 2u);
  EXPECT_EQ(sink.output, (ByteBuffer{0xE0, 0x7F, 0xF8, 0, 0, 0}));

  // With invert set, runs of value 1 are the ones written as 0.
  BilevelRowSink inverted = new_bilevel_row_sink(8, 1, true);
  // The first two pixels become 0 and the other six 1, binary 00111111, which is 0x3F.
  sink_push_run(inverted, true, 2);
  sink_push_run(inverted, false, 6);
  sink_end_row(inverted);
  EXPECT_EQ(inverted.output, ByteBuffer{0x3F});

  BilevelRowSink far = new_bilevel_row_sink(8, 1, false);
  sink_push_run(far, true, UINT64_MAX);
  // The position saturates. If it wrapped, adding 5 to the largest value would give 4, and a later
  // run would write into a row that is already full.
  sink_push_run(far, true, 5);
  EXPECT_EQ(far.position, UINT64_MAX);
  EXPECT_EQ(far.row, ByteBuffer{0xFF});
}

TEST(FaxParametersTest, DefaultsValuesAndReferences) {
  // Objects 20 to 22 are targets for references, so the test covers single values and a whole
  // parameter dictionary that are stored indirectly.
  CosDocument document = new_document();
  set_object(document, 20, 0, integer(-1));
  set_object(document, 21, 0, CosObject::boolean(true));
  set_object(document, 22, 0,
             CosObject::dictionary(dict_of({{"K", integer(2)}, {"Columns", integer(33)}})));

  // The short name CCF is accepted, and a missing /DecodeParms gives the default values, not an
  // absent result.
  EXPECT_EQ(
      read_fax_parameters(document, new_stream(image_dict(1, 1, {{"Filter", name("CCF")}}), {})),
      FaxParameters{});
  // No result at all when the last filter isn't a fax filter, even if one stands earlier in the
  // chain as in the next check; callers can use that to tell fax images from others.
  EXPECT_FALSE(
      read_fax_parameters(document, new_stream(image_dict(1, 1, {{"Filter", name("Fl")}}), {})));
  EXPECT_FALSE(read_fax_parameters(
      document, new_stream(image_dict(1, 1, {{"Filter", names({"CCF", "Fl"})}}), {})));

  // A whole number written as a real, 640.0, is accepted for /Columns, and /K and /EndOfLine are
  // followed through their references.
  const CosStream full = new_stream(
      image_dict(1, 1,
                 {{"Filter", name("CCITTFaxDecode")},
                  {"DecodeParms",
                   CosObject::dictionary(dict_of({{"K", CosObject::reference(20, 0)},
                                                  {"Columns", CosObject::real(640.0)},
                                                  {"EndOfLine", CosObject::reference(21, 0)},
                                                  {"EncodedByteAlign", CosObject::boolean(true)},
                                                  {"EndOfBlock", CosObject::boolean(false)},
                                                  {"BlackIs1", CosObject::boolean(true)}}))}}),
      {});
  EXPECT_EQ(read_fax_parameters(document, full), (FaxParameters{-1, 640, true, true, false, true}));

  // Values of the wrong type keep the defaults.
  const CosStream odd = new_stream(
      image_dict(1, 1,
                 {{"Filter", name("CCITTFaxDecode")},
                  {"DecodeParms", CosObject::dictionary(dict_of({{"K", CosObject::real(0.5)},
                                                                 {"Columns", name("X")},
                                                                 {"EndOfBlock", integer(0)}}))}}),
      {});
  // One half is no whole number, a name is no number and an integer is no boolean. Each bad value
  // falls back on its own, without making the read fail.
  EXPECT_EQ(read_fax_parameters(document, odd), FaxParameters{});

  // The parameters of the last filter that is not Crypt, through references.
  const CosStream chained = new_stream(
      image_dict(1, 1,
                 {{"Filter", names({"AHx", "CCF", "Crypt"})},
                  {"DecodeParms", CosObject::array({CosObject{}, CosObject::reference(22, 0)})}}),
      {});
  // Parameters pair with filters by position: the null belongs to AHx and object 22 to CCF, while
  // Crypt has no entry. The fifth value stays true because /EndOfBlock defaults to true.
  EXPECT_EQ(read_fax_parameters(document, chained),
            (FaxParameters{2, 33, false, false, true, false}));
  EXPECT_EQ(dict_get_integer(last_filter_parameters(document, chained), "Columns"), 33);

  // A single dictionary belongs to the first filter only.
  const CosStream single = new_stream(
      image_dict(1, 1,
                 {{"Filter", names({"AHx", "CCF"})},
                  {"DecodeParms", CosObject::dictionary(dict_of({{"K", integer(-1)}}))}}),
      {});
  // The dictionary went to AHx, so CCF has no parameters and keeps the default K even though the
  // file says -1.
  EXPECT_TRUE(last_filter_parameters(document, single).empty());
  EXPECT_EQ(read_fax_parameters(document, single), FaxParameters{});
  // Here /DecodeParms as a whole is a reference, and it is resolved before it is matched to the
  // filter.
  const CosStream whole = new_stream(
      image_dict(1, 1, {{"Filter", name("CCF")}, {"DecodeParms", CosObject::reference(22, 0)}}),
      {});
  EXPECT_EQ(dict_get_integer(last_filter_parameters(document, whole), "K"), 2);
}

// --- CCITT fax images ----------------------------------------------------

CosStream fax_stream(const Bilevel& im, ByteBuffer code,
                     std::initializer_list<std::pair<const char*, CosObject>> parms,
                     std::optional<std::int64_t> height = std::nullopt) {
  // The given height replaces the image's own in /Height, which lets a test declare a size that
  // the code doesn't match. /Columns isn't filled in from the width, so callers have to pass it or
  // rely on the default.
  CosDictionary p;
  for (const auto& [key, value] : parms) dict_set(p, key, value);
  return new_stream(
      image_dict(im.width, height.value_or(im.height),
                 {{"Filter", name("CCITTFaxDecode")}, {"DecodeParms", CosObject::dictionary(p)}}),
      std::move(code));
}

// The encoder takes the samples in the same sense as Bilevel, with 0 for black, so the data needs
// no inversion first.
ByteBuffer g4_of(const Bilevel& im) {
  auto code = codecs::encode_ccitt_g4(im.data, im.width, im.height);
  EXPECT_TRUE(code);
  return code ? *code : ByteBuffer{};
}

TEST(FaxImage, Group4DecodesToTheImage) {
  const CosDocument document = new_document();
  // One pixel, a width with padding bits, one that ends on a byte boundary, and a wider one: the
  // places where run ends and row bytes could go wrong.
  for (std::uint32_t width : {1u, 37u, 64u, 203u}) {
    const Bilevel im = Bilevel::pattern(width, 31);
    const ByteBuffer code = g4_of(im);
    ImageDecodeBudget budget{1 << 20, 0};
    auto out = decode_image_xobject_data(
        budget, document, fax_stream(im, code, {{"K", integer(-1)}, {"Columns", integer(width)}}),
        no_limit);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_TRUE(same_pixels(im, *out, im.height)) << width;
    // Rows and four times the code, then the pixels.
    const std::uint64_t row_bytes = im.row_bytes();
    // For a width of 37 and 31 rows the pixel charge is the smaller of 1147 and 8 x 155 = 1240.
    // The cap doesn't take effect here, since whole rows always hold at least width times height
    // bits.
    EXPECT_EQ(budget.remaining,
              (1u << 20) - row_bytes * im.height - 4 * code.size() -
                  std::min<std::uint64_t>(std::uint64_t{width} * im.height, 8 * out->size()));

    // BlackIs1: the same rows with 1 for black.
    ImageDecodeBudget again{1 << 20, 0};
    auto inverted = decode_image_xobject_data(again, document,
                                              fax_stream(im, code,
                                                         {{"K", integer(-1)},
                                                          {"Columns", integer(width)},
                                                          {"BlackIs1", CosObject::boolean(true)}}),
                                              no_limit);
    ASSERT_TRUE(inverted);
    Bilevel flipped = im;
    // This flips the padding as well, which does no harm because same_pixels looks only at pixels
    // inside the width.
    for (auto& b : flipped.data) b = static_cast<std::uint8_t>(~b);
    EXPECT_TRUE(same_pixels(flipped, *inverted, im.height)) << width;
  }
}

TEST(FaxImage, RowsLimitsAndTruncation) {
  const CosDocument document = new_document();
  // Height 1000 of 800 columns under a limit of 10000 bytes: 100 rows.
  const Bilevel white{800, 1000, ByteBuffer(100 * 1000, 0xFF)};
  ImageDecodeBudget budget{1 << 24, 0};
  auto capped = decode_image_xobject_data(
      budget, document,
      fax_stream(white, g4_of(white), {{"K", integer(-1)}, {"Columns", integer(800)}}), 10000);
  // The limit shortens a fax image to the rows that fit and still reports success, whereas the
  // raw, Flate and JBIG2 decoders report an error when their limit is passed.
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->size(), 10000u);

  // Data that breaks off after 10 of 20 rows gives those 10 rows.
  const Bilevel top = Bilevel::pattern(50, 10);
  // The top rows are shared with the cut-off image and the ten below are solid black, so rows made
  // up for the missing part as white would be noticed.
  Bilevel full = top;
  full.height = 20;
  full.data.resize(full.row_bytes() * 20, 0x00);  // black rows below
  ByteBuffer code = g4_of(top);
  code.resize(code.size() - 2);  // drops the end-of-facsimile block
  const ByteBuffer tail = g4_of(full);
  ImageDecodeBudget b2{1 << 20, 0};
  auto cut = decode_image_xobject_data(
      b2, document, fax_stream(full, code, {{"K", integer(-1)}, {"Columns", integer(50)}}),
      no_limit);
  ASSERT_TRUE(cut) << cut.error().text();
  // Asking for 10 rows also checks the size: 10 rows of 7 bytes, so the missing rows aren't filled
  // in although /Height says 20.
  EXPECT_TRUE(same_pixels(top, *cut, 10));
  // The whole image for comparison.
  ImageDecodeBudget b3{1 << 20, 0};
  auto whole = decode_image_xobject_data(
      b3, document, fax_stream(full, tail, {{"K", integer(-1)}, {"Columns", integer(50)}}),
      no_limit);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(same_pixels(full, *whole, 20));

  // Garbage gives the rows before it, without an error.
  ImageDecodeBudget b4{1 << 20, 0};
  // Forty zero bytes hold no complete code, so not even one row is finished and the result is
  // empty but successful.
  auto garbage = decode_image_xobject_data(
      b4, document,
      fax_stream(full, ByteBuffer(40, 0x00), {{"K", integer(0)}, {"Columns", integer(50)}}),
      no_limit);
  ASSERT_TRUE(garbage);
  EXPECT_TRUE(garbage->empty());

  // A /Height that is not a size decodes no rows.
  ImageDecodeBudget b5{1 << 20, 0};
  // The height is -1 - 2^40, whose low 32 bits are all ones. Cut down to 32 bits without a check,
  // it would pass for 4294967295 rows.
  auto no_height = decode_image_xobject_data(
      b5, document,
      fax_stream(full, tail, {{"K", integer(-1)}, {"Columns", integer(50)}}, -1 - (1LL << 40)),
      no_limit);
  ASSERT_TRUE(no_height);
  EXPECT_TRUE(no_height->empty());
}

TEST(FaxImage, SizeErrors) {
  const CosDocument document = new_document();
  const Bilevel im = Bilevel::pattern(16, 4);
  struct Case {
    std::int64_t width;
    CosObject columns;
    std::string text;
  };
  // Two checks follow each other: /Columns, or its default of 1728, must equal /Width, and then
  // the width must lie from 1 to 1048576. The cases 0 and -8 agree with their /Columns so that
  // they get past the first check and reach the second.
  const Case cases[] = {
      {17, integer(16),
       "stream data could not be decoded: a fax image's /Columns aren't its /Width"},
      {1728, CosObject{}, "ok"},
      {1000, CosObject{},
       "stream data could not be decoded: a fax image's /Columns aren't its /Width"},
      {0, integer(0),
       "stream data could not be decoded: unsupported filter: CCITT fax rows 0 samples wide"},
      {-8, integer(-8),
       "stream data could not be decoded: unsupported filter: CCITT fax rows -8 samples wide"},
      {1048577, integer(1048577),
       "stream data could not be decoded: unsupported filter: CCITT fax rows 1048577 samples wide"},
      {1048576, integer(1048576), "ok"},
  };
  for (const Case& c : cases) {
    CosDictionary p = dict_of({{"K", integer(-1)}});
    if (!c.columns.is_null()) dict_set(p, "Columns", c.columns);
    CosDictionary d =
        image_dict(c.width, 4,
                   {{"Filter", name("CCITTFaxDecode")}, {"DecodeParms", CosObject::dictionary(p)}});
    // Large enough for the widest case: four rows of 1048576 pixels take 524288 bytes, and their
    // pixels may cost up to 4194304 more, which is above the 1 << 20 used in many other tests.
    ImageDecodeBudget budget{1 << 24, 0};
    // The code describes a picture 16 pixels wide, yet widths of 1728 and 1048576 still give ok:
    // data that doesn't suit the width ends the rows early and is no error.
    EXPECT_EQ(
        outcome(decode_image_xobject_data(budget, document, new_stream(d, g4_of(im)), no_limit)),
        c.text)
        << c.width;
  }
  // No /Width at all.
  ImageDecodeBudget budget{1 << 20, 0};
  CosDictionary d = image_dict(16, 4, {{"Filter", name("CCITTFaxDecode")}});
  // With /Width absent there is nothing for the default /Columns to equal, so the same mismatch
  // text is reported.
  dict_remove(d, "Width");
  EXPECT_EQ(outcome(decode_image_xobject_data(budget, document, new_stream(d, {}), no_limit)),
            "stream data could not be decoded: a fax image's /Columns aren't its /Width");
}

TEST(FaxImage, BudgetAndPrefixFilters) {
  const CosDocument document = new_document();
  const Bilevel im = Bilevel::pattern(40, 12);
  const ByteBuffer code = g4_of(im);
  // Forty pixels take 5 bytes a row, so the rows cost 60, plus four units for each byte of code.
  // This part is due whatever the pixels cost; they come on top.
  const std::uint64_t cost = 5 * 12 + 4 * code.size();
  const std::uint64_t pixels = 40 * 12;
  auto stream = fax_stream(im, code, {{"K", integer(-1)}, {"Columns", integer(40)}});

  // One unit short fails, takes what is left down to 0 and counts one refusal.
  ImageDecodeBudget short_budget{cost - 1, 0};
  EXPECT_EQ(outcome(decode_image_xobject_data(short_budget, document, stream, no_limit)),
            "stream data could not be decoded: more image decoding than one operation may do");
  EXPECT_EQ(short_budget.remaining, 0u);
  EXPECT_EQ(short_budget.refused, 1u);

  // Spending the budget to exactly 0 succeeds and isn't a refusal; only the next request on the
  // empty budget is.
  ImageDecodeBudget exact{cost + pixels, 0};
  EXPECT_EQ(outcome(decode_image_xobject_data(exact, document, stream, no_limit)), "ok");
  EXPECT_EQ(exact.remaining, 0u);
  EXPECT_EQ(exact.refused, 0u);

  // Spent: refused, and counted.
  EXPECT_FALSE(decode_image_xobject_data(exact, document, stream, no_limit));
  EXPECT_EQ(exact.refused, 1u);

  // ASCIIHex before the fax filter, with parameters in an array.
  const std::string hex = hex_of(code);
  // The null in the array keeps the place of AHx, so that the fax parameters pair with the second
  // filter.
  CosStream chained = new_stream(
      image_dict(40, 12,
                 {{"Filter", names({"AHx", "CCF"})},
                  {"DecodeParms",
                   CosObject::array(
                       {CosObject{}, CosObject::dictionary(dict_of(
                                         {{"K", integer(-1)}, {"Columns", integer(40)}}))})}}),
      bytes_of(hex));
  // ASCIIHex pays for its input and output but, unlike Flate, has no pre-charge of twice the
  // input.
  ImageDecodeBudget budget{1 << 20, 0};
  auto out = decode_image_xobject_data(budget, document, chained, no_limit);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_TRUE(same_pixels(im, *out, 12));
  // The hex input, its output, then the fax cost and the pixels.
  EXPECT_EQ(budget.remaining, (1u << 20) - hex.size() - code.size() - cost - pixels);

  // decode_image_stream has no fax decoder.
  ImageDecodeBudget plain{1 << 20, 0};
  EXPECT_EQ(outcome(decode_image_stream(plain, document, stream, no_limit)),
            "stream data could not be decoded: unsupported filter: CCITTFaxDecode");
  // Turning down a filter isn't a budget refusal, so the count stays at 0.
  EXPECT_EQ(plain.refused, 0u);
}

// Checks the decoder against code made by another program, so that a mistake shared with the
// project's own encoder can't hide. /K is left out in these streams, which selects the default
// one-dimensional coding.
TEST(FaxImage, Group3FromPbmtog3) {
  TOLVANESK_REQUIRE_PROGRAM("pbmtog3");
  const CosDocument document = new_document();
  TempDir dir;
  const Bilevel im = Bilevel::pattern(203, 40);
  write_pbm(dir / "in.pbm", im);
  ASSERT_TRUE(run_tool(fmt::format("pbmtog3 -nofixedwidth '{}' > '{}' 2>/dev/null",
                                   (dir / "in.pbm").string(), (dir / "plain.g3").string())));
  ASSERT_TRUE(run_tool(fmt::format("pbmtog3 -nofixedwidth -align8 '{}' > '{}' 2>/dev/null",
                                   (dir / "in.pbm").string(), (dir / "aligned.g3").string())));
  // Both variants hold the same picture. In the aligned one the rows start on byte boundaries, so
  // /EncodedByteAlign has to match the file or the fill bits would be read as code.
  for (bool aligned : {false, true}) {
    ImageDecodeBudget budget{1 << 22, 0};
    auto out = decode_image_xobject_data(
        budget, document,
        fax_stream(im, read_file(dir / (aligned ? "aligned.g3" : "plain.g3")),
                   {{"Columns", integer(203)}, {"EncodedByteAlign", CosObject::boolean(aligned)}}),
        no_limit);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_TRUE(same_pixels(im, *out, im.height)) << aligned;
  }

  // Without -nofixedwidth the rows are 1728 wide: the defaults read them.
  ASSERT_TRUE(run_tool(fmt::format("pbmtog3 '{}' > '{}' 2>/dev/null", (dir / "in.pbm").string(),
                                   (dir / "fixed.g3").string())));
  ImageDecodeBudget budget{1 << 22, 0};
  auto fixed = decode_image_xobject_data(
      budget, document,
      new_stream(image_dict(1728, 40, {{"Filter", name("CCITTFaxDecode")}}),
                 read_file(dir / "fixed.g3")),
      no_limit);
  ASSERT_TRUE(fixed) << fixed.error().text();
  // 1728 pixels are 216 bytes a row, and all 40 rows must be present before the loop slices them.
  ASSERT_EQ(fixed->size(), 216u * 40);
  for (std::uint32_t y = 0; y < 40; ++y) {
    const ByteBuffer row(fixed->begin() + 216 * y, fixed->begin() + 216 * (y + 1));
    Bilevel wide{1728, 1, row};
    for (std::uint32_t x = 0; x < 1728; ++x) {
      // Columns 0 to 202 must equal the picture, and everything to the right must be the white
      // that pads the row.
      ASSERT_EQ(wide.black(x, 0), x < 203 && im.black(x, y)) << x << "," << y;
    }
  }
}

// Covers two sources of foreign fax code: a Group 4 image inside a PDF written by tiff2pdf, read
// with the parameters that tool chose, and two-dimensional Group 3 strips taken straight out of
// TIFF files.
TEST(FaxImage, Group4FromTiff2pdfAndTwoDimensionalStrips) {
  TOLVANESK_REQUIRE_PROGRAM("pnmtotiff");
  TOLVANESK_REQUIRE_PROGRAM("tiff2pdf");
  TOLVANESK_REQUIRE_PROGRAM("tiffcp");
  TempDir dir;
  const Bilevel im = Bilevel::pattern(117, 53);
  write_pbm(dir / "in.pbm", im);
  ASSERT_TRUE(run_tool(fmt::format("pnmtotiff -miniswhite -g4 '{}' > '{}' 2>/dev/null",
                                   (dir / "in.pbm").string(), (dir / "g4.tif").string())));
  ASSERT_TRUE(run_tool(
      fmt::format("tiff2pdf -o '{}' '{}'", (dir / "g4.pdf").string(), (dir / "g4.tif").string())));
  auto document = open_document(std::make_shared<const ByteBuffer>(read_file(dir / "g4.pdf")),
                                SecurityCredentials::none());
  ASSERT_TRUE(document);
  int images = 0;
  // The object number of the image is up to the tool, so the test looks through all objects for
  // streams with the subtype Image.
  for (std::uint32_t n : list_object_numbers(*document)) {
    SharedObject object = get_object(*document, n, object_generation(*document, n));
    const CosStream* s = object->as_stream();
    if (s == nullptr || dict_get_name(s->dict, "Subtype") != "Image") continue;
    ++images;
    ImageDecodeBudget budget{1 << 22, 0};
    auto out = decode_image_xobject_data(budget, *document, *s, no_limit);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_TRUE(same_pixels(im, *out, im.height));
  }
  // Without this count the loop would also pass for a file in which no image was found.
  EXPECT_EQ(images, 1);

  // Group 3 two-dimensional strips (K > 0), with and without byte alignment.
  const CosDocument empty = new_document();
  for (const char* compression : {"g3:2d", "g3:2d:fill"}) {
    // A strip may hold 1000 rows and the picture has 53, so all of it lands in one strip and the
    // tiff_fields values for offset and length can be used directly.
    ASSERT_TRUE(run_tool(fmt::format("tiffcp -c {} -r 1000 '{}' '{}'", compression,
                                     (dir / "g4.tif").string(), (dir / "g3.tif").string())));
    const ByteBuffer tiff = read_file(dir / "g3.tif");
    auto fields = tiff_fields(tiff);
    ASSERT_EQ(fields[259], 3u);  // T.4
    // Field 273 is used as the offset of the strip and 279 as its length in bytes.
    const ByteBuffer strip(tiff.begin() + fields[273], tiff.begin() + fields[273] + fields[279]);
    // Read from the file rather than from the loop's string, so the decoder is told what the tool
    // really wrote. A field missing from the map reads as 0, which gives no alignment.
    const bool fill = (fields[292] & 4) != 0;
    ImageDecodeBudget budget{1 << 22, 0};
    // A positive /K means that one- and two-dimensional rows are mixed; each row says which it is,
    // so the value 4 needn't match what the tool used.
    auto out =
        decode_image_xobject_data(budget, empty,
                                  fax_stream(im, strip,
                                             {{"K", integer(4)},
                                              {"Columns", integer(117)},
                                              {"EncodedByteAlign", CosObject::boolean(fill)}}),
                                  no_limit);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_TRUE(same_pixels(im, *out, im.height)) << compression;
  }
}

// --- Other images ----------------------------------------------------------

TEST(OtherImage, FlatePredictorWithoutRowTypes) {
  const CosDocument document = new_document();
  // Predictor 15 promises a type byte before every row, which for 10 rows of 4 samples would make
  // 50 bytes. The data has just the 40 samples, and they must come back unchanged. Taken as 5-byte
  // rows, the type bytes would be 0, 35, 70 and so on, whereas PNG types end at 4.
  ByteBuffer samples(40);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
  CosStream stream = new_stream(
      dict_of({{"Subtype", name("Image")},
               {"Width", integer(4)},
               {"Height", integer(10)},
               {"ColorSpace", name("DeviceGray")},
               {"BitsPerComponent", integer(8)},
               {"Filter", name("FlateDecode")},
               {"DecodeParms", CosObject::dictionary(dict_of(
                                   {{"Predictor", integer(15)}, {"Columns", integer(4)}}))}}),
      zlib_of(samples));
  ImageDecodeBudget budget{1 << 20, 0};
  auto out = decode_image_xobject_data(budget, document, stream, no_limit);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, samples);
}

TEST(OtherImage, SpentBudgetCountsOnlyRawSampleChains) {
  const CosDocument document = new_document();
  ImageDecodeBudget budget{0, 0};
  // With nothing left, a chain that yields raw samples gets the budget error and counts as
  // refused.
  const CosStream flate =
      new_stream(image_dict(4, 4, {{"Filter", name("FlateDecode")}}), zlib_of(ByteBuffer(4, 0)));
  EXPECT_EQ(outcome(decode_image_xobject_data(budget, document, flate, no_limit)),
            "stream data could not be decoded: more image decoding than one operation may do");
  EXPECT_EQ(budget.refused, 1u);
  const CosStream dct =
      new_stream(image_dict(4, 4, {{"Filter", name("DCTDecode")}}), bytes_of("JPEG"));
  // DCT data would be turned down whatever the budget, so the filter error wins and the count
  // doesn't move.
  EXPECT_EQ(outcome(decode_image_xobject_data(budget, document, dct, no_limit)),
            "stream data could not be decoded: unsupported filter: DCTDecode");
  EXPECT_EQ(budget.refused, 1u);
  const CosStream raw = new_stream(image_dict(4, 4), ByteBuffer(2, 0));
  // decode_image_stream counts its refusals in the same budget field, which makes this the second.
  EXPECT_FALSE(decode_image_stream(budget, document, raw, no_limit));
  EXPECT_EQ(budget.refused, 2u);
  // Empty data costs nothing.
  EXPECT_TRUE(
      decode_image_xobject_data(budget, document, new_stream(image_dict(4, 4), {}), no_limit));

  // Raw samples: the input, then the pixels.
  ImageDecodeBudget plenty{100, 0};
  auto samples = decode_image_stream(plenty, document,
                                     new_stream(image_dict(4, 4), ByteBuffer(2, 0)), no_limit);
  ASSERT_TRUE(samples);
  // Two bytes of input, then 4 x 4 = 16 pixels, which is also the cap of 8 for each of the 2
  // bytes; 82 remain.
  EXPECT_EQ(plenty.remaining, 100u - 2 - 16);
}

// --- JBIG2 images ------------------------------------------------------------

CosStream jbig2_stream(std::int64_t width, std::int64_t height, ByteBuffer data,
                       std::initializer_list<std::pair<const char*, CosObject>> more = {}) {
  CosDictionary d = image_dict(width, height, {{"Filter", name("JBIG2Decode")}});
  for (const auto& [key, value] : more) dict_set(d, key, value);
  return new_stream(std::move(d), std::move(data));
}

TEST(Jbig2Image, DecodesThroughTheDecoderWithItsBudget) {
  const CosDocument document = new_document();
  FakeJbig2 fake;
  fake.width = 45;
  fake.height = 7;
  fake.segments = 3;
  fake.work = 1000;
  const ByteBuffer data = bytes_of("jbig2 page data");
  ImageDecodeBudget budget{100000, 0};
  auto out = decode_image_xobject_data(budget, document, jbig2_stream(45, 7, data), no_limit, fake);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_TRUE(is_fake_page(*out, 45, 7));
  // The page data is 15 bytes, so the sum below is 100000 - 60 - 346 - 1000 = 98594.
  EXPECT_EQ(fake.last_data, data);
  EXPECT_FALSE(fake.last_globals);
  // Four times the data, (W + 4) x H plus the segments, the decoder's work;
  // no pixel charge.
  EXPECT_EQ(budget.remaining, 100000 - 4 * data.size() - (49 * 7 + 3) - 1000);

  // ASCIIHex before JBIG2Decode: the decoder sees the decoded bytes.
  const std::string hex = hex_of(data);
  ImageDecodeBudget b2{100000, 0};
  // The hex text costs its 31 characters and the 15 bytes they give, on top of the same JBIG2
  // charges as before.
  auto chained = decode_image_xobject_data(
      b2, document,
      new_stream(image_dict(45, 7, {{"Filter", names({"AHx", "JBIG2Decode"})}}), bytes_of(hex)),
      no_limit, fake);
  ASSERT_TRUE(chained) << chained.error().text();
  EXPECT_EQ(fake.last_data, data);
  EXPECT_EQ(b2.remaining,
            100000 - hex.size() - data.size() - 4 * data.size() - (49 * 7 + 3) - 1000);

  // The decoder's allowance is what remains, at most 1 GiB.
  ImageDecodeBudget big{5ULL << 30, 0};
  // The budget holds 5 GiB so that the cap, and not the remainder, decides what the decoder is
  // given.
  ASSERT_TRUE(decode_image_xobject_data(big, document, jbig2_stream(45, 7, data), no_limit, fake));
  EXPECT_EQ(fake.last_allowance, 1ULL << 30);
}

TEST(Jbig2Image, SizeChecks) {
  const CosDocument document = new_document();
  FakeJbig2 fake;
  fake.width = 100;
  fake.height = 50;
  const ByteBuffer data = bytes_of("page");
  struct Case {
    std::int64_t width;
    std::int64_t height;
    std::uint64_t limit;
    std::string text;
  };
  // The page must have exactly the size the image dictionary declares. A row of 100 pixels takes
  // 13 bytes, so 50 rows need 650: a limit of 649 fails and 650 is enough. The height 2^32 is the
  // first that no longer fits in 32 bits.
  const Case cases[] = {
      {100, 60, no_limit,
       "stream data could not be decoded: JBIG2Decode: corrupt data: a page of 100 \u00d7 50 "
       "pixels for an "
       "image of 100 \u00d7 60"},
      {99, 50, no_limit,
       "stream data could not be decoded: JBIG2Decode: corrupt data: a page of 100 \u00d7 50 "
       "pixels for an "
       "image of 99 \u00d7 50"},
      {-1, 50, no_limit,
       "stream data could not be decoded: a JBIG2 image's /Width or /Height isn't a size"},
      {100, 1LL << 32, no_limit,
       "stream data could not be decoded: a JBIG2 image's /Width or /Height isn't a size"},
      {100, 50, 649,
       "stream data could not be decoded: decoded output exceeds the limit of 649 bytes"},
      {100, 50, 650, "ok"},
  };
  for (const Case& c : cases) {
    ImageDecodeBudget budget{1 << 20, 0};
    EXPECT_EQ(outcome(decode_image_xobject_data(
                  budget, document, jbig2_stream(c.width, c.height, data), c.limit, fake)),
              c.text)
        << c.width << "x" << c.height;
  }
  ImageDecodeBudget budget{1 << 20, 0};
  CosStream no_width = jbig2_stream(100, 50, data);
  // Removed from the finished stream, since image_dict always writes a /Width. A missing size gets
  // the same text as a negative one.
  dict_remove(no_width.dict, "Width");
  EXPECT_EQ(outcome(decode_image_xobject_data(budget, document, no_width, no_limit, fake)),
            "stream data could not be decoded: a JBIG2 image's /Width or /Height isn't a size");

  // Pages above 2^28 pixels.
  FakeJbig2 huge;
  // 20000 x 20000 is 400000000 pixels against a bound of 268435456. The image declares the same
  // size, so the mismatch error can't be what stops it.
  huge.width = 20000;
  huge.height = 20000;
  EXPECT_EQ(outcome(decode_image_xobject_data(budget, document, jbig2_stream(20000, 20000, data),
                                              no_limit, huge)),
            "stream data could not be decoded: unsupported filter: JBIG2 pages of 20000 \u00d7 "
            "20000 pixels");
  // The page is turned down before its segments are decoded, and so before a bitmap of that size
  // is filled.
  EXPECT_EQ(huge.decode_calls, 0);

  // Height 0, no other filter and no globals: nothing decoded, nothing charged.
  ImageDecodeBudget untouched{1000, 0};
  auto empty =
      decode_image_xobject_data(untouched, document, jbig2_stream(100, 0, data), no_limit, fake);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(untouched.remaining, 1000u);
}

TEST(Jbig2Image, DecoderErrorsAndBudget) {
  const CosDocument document = new_document();
  const ByteBuffer data = bytes_of("page");

  // This build's decoder refuses bytes that are no JBIG2 data.
  ImageDecodeBudget budget{1 << 20, 0};
  // No decoder is passed here, so the default one runs; elsewhere the tests pass their own as the
  // last argument.
  EXPECT_EQ(
      outcome(decode_image_xobject_data(budget, document, jbig2_stream(8, 8, data), no_limit)),
      "stream data could not be decoded: JBIG2Decode: corrupt data: unexpected end of input");
  // Four times the 4 bytes of data. The parse failed, so there was no page size to charge for.
  EXPECT_EQ(budget.remaining, (1u << 20) - 16);

  FakeJbig2 fake;
  fake.width = 8;
  fake.height = 8;
  fake.segments = 2;
  // An error from parse is reported with the same prefix as one from decode_segments; only the
  // text for its kind differs, and the number stored with it doesn't appear.
  fake.parse_error = jb::Jbig2Error{jb::Jbig2ErrorKind::Unsupported, 7};
  EXPECT_EQ(outcome(decode_image_xobject_data(budget, document, jbig2_stream(8, 8, data), no_limit,
                                              fake)),
            "stream data could not be decoded: JBIG2Decode: corrupt data: unsupported feature");
  fake.parse_error.reset();
  fake.decode_error = jb::Jbig2Error{jb::Jbig2ErrorKind::Huffman, 3};
  EXPECT_EQ(outcome(decode_image_xobject_data(budget, document, jbig2_stream(8, 8, data), no_limit,
                                              fake)),
            "stream data could not be decoded: JBIG2Decode: corrupt data: unexpected out-of-band value");
  fake.decode_error.reset();

  // Not enough for (W + 4) x H + segments after the data.
  const std::uint64_t up_front = 4 * data.size();
  // (8 + 4) x 8 pixels plus 2 segments make 98, which comes after the 16 for the data.
  const std::uint64_t page_cost = 12 * 8 + 2;
  // With 113 units the data is paid and 97 remain, one short of the page cost.
  ImageDecodeBudget tight{up_front + page_cost - 1, 0};
  EXPECT_EQ(
      outcome(decode_image_xobject_data(tight, document, jbig2_stream(8, 8, data), no_limit, fake)),
      "stream data could not be decoded: more image decoding than one operation may do");
  EXPECT_EQ(tight.remaining, 0u);
  EXPECT_EQ(tight.refused, 1u);
  // The call with decode_error set reached decode_segments; the one with parse_error and the one
  // short of budget did not.
  EXPECT_EQ(fake.decode_calls, 1);  // the earlier call only

  // Not enough for four times the data.
  ImageDecodeBudget tighter{up_front - 1, 0};
  // Fifteen units don't cover the 16 for the data, so this ends before the page is paid for.
  EXPECT_FALSE(
      decode_image_xobject_data(tighter, document, jbig2_stream(8, 8, data), no_limit, fake));
  EXPECT_EQ(tighter.remaining, 0u);
  EXPECT_EQ(tighter.refused, 1u);

  // The decoder runs out of an allowance that was the whole budget.
  fake.work = 500;
  // After 16 and 98 units, 499 are left as the allowance, one short of the work. The decoder uses
  // them up, and since the budget is then at 0 its work error is reported as the budget error.
  ImageDecodeBudget ran_out{up_front + page_cost + 499, 0};
  EXPECT_EQ(outcome(decode_image_xobject_data(ran_out, document, jbig2_stream(8, 8, data), no_limit,
                                              fake)),
            "stream data could not be decoded: more image decoding than one operation may do");
  EXPECT_EQ(ran_out.remaining, 0u);

  // ... or out of the 1 GiB it may be given at most: its own error.
  fake.work = (1ULL << 30) + 1;
  // The allowance is capped at 1 GiB, one unit less than the work needs, while the budget holds
  // three times that. Money is left afterwards, so the decoder's own error stands.
  ImageDecodeBudget large{3ULL << 30, 0};
  EXPECT_EQ(
      outcome(decode_image_xobject_data(large, document, jbig2_stream(8, 8, data), no_limit, fake)),
      "stream data could not be decoded: JBIG2Decode: corrupt data: a stream asks for too much "
      "decoding work");
  // The whole 1 GiB allowance is charged although the decode failed.
  EXPECT_EQ(large.remaining, (3ULL << 30) - up_front - page_cost - (1ULL << 30));
  EXPECT_EQ(large.refused, 0u);
}

// A decoder whose bitmap is smaller than the page it answers.
class ShortBitmapDecoder final : public jb::Jbig2Decoder {
 public:
  std::expected<jb::Jbig2ParsedPage, jb::Jbig2Error> parse(
      std::span<const std::uint8_t>, std::optional<std::span<const std::uint8_t>>) const override {
    // Only the size is filled in. A 64 x 4 page needs 2 words a row, 8 in all, and decode_segments
    // below answers 7.
    jb::Jbig2ParsedPage page;
    page.width = 64;
    page.height = 4;
    return page;
  }
  std::expected<void, jb::Jbig2Error> decode_segments(const jb::Jbig2ParsedPage& page,
                                                      jb::Jbig2DecoderState& state,
                                                      std::uint64_t&) const override {
    state.width = page.width;
    state.height = page.height;
    state.words_per_row = 2;
    state.word_count = 7;
    // word_count and the bitmap agree with each other and both fall short of words_per_row times
    // the height, so only a comparison with the page size finds the gap.
    state.bitmap.assign(7, 0);
    return {};
  }
};

// The bitmap's length has to be checked before its rows are converted, or the last row would be
// read past the end. The mismatch is reported as an ordinary decoder error.
TEST(Jbig2Image, ABitmapShorterThanThePageIsAnError) {
  const CosDocument document = new_document();
  ShortBitmapDecoder decoder;
  ImageDecodeBudget budget{1 << 20, 0};
  EXPECT_EQ(outcome(decode_image_xobject_data(budget, document, jbig2_stream(64, 4, bytes_of("x")),
                                              no_limit, decoder)),
            "stream data could not be decoded: JBIG2Decode: corrupt data: invalid dimension value");
}

// Two images sharing one Flate-compressed globals stream (object 5).
PdfFile shared_globals_file(std::span<const std::uint8_t> globals) {
  // The two images differ only in their data, 5 and 6 bytes long, so the budget sums tell them
  // apart. The globals are compressed, which makes decoding them cost something that a cache hit
  // saves.
  PdfFile file;
  file.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  file.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  const std::string image =
      "/Type /XObject /Subtype /Image /Width 45 /Height 7 /BitsPerComponent 1 "
      "/ColorSpace /DeviceGray /Filter /JBIG2Decode";
  file.stream(3, image + " /DecodeParms << /JBIG2Globals 5 0 R >>", bytes_of("first"));
  file.stream(4, image + " /DecodeParms << /JBIG2Globals 5 0 R >>", bytes_of("second"));
  file.stream(5, "/Filter /FlateDecode", zlib_of(globals));
  return file;
}

TEST(Jbig2Image, GlobalsAreDecodedOnceAndShared) {
  const ByteBuffer globals = bytes_of("the globals' segments");
  const ByteBuffer compressed = zlib_of(globals);
  const CosDocument document = shared_globals_file(globals).open();
  FakeJbig2 fake;
  fake.width = 45;
  fake.height = 7;
  // Two holders, because both streams are used until the end of the test and refilling one could
  // free the object behind the first reference.
  SharedObject h3, h4;
  const CosStream& first = stream_at(document, 3, h3);
  const CosStream& second = stream_at(document, 4, h4);
  const std::uint64_t page_cost = 49 * 7;

  ImageDecodeBudget budget{1 << 20, 0};
  ASSERT_TRUE(decode_image_xobject_data(budget, document, first, no_limit, fake));
  ASSERT_TRUE(fake.last_globals);
  EXPECT_EQ(*fake.last_globals, globals);
  // The globals' input, pre-charge and output, then four times data and globals.
  EXPECT_EQ(budget.remaining, (1u << 20) - 3 * compressed.size() - globals.size() -
                                  4 * (5 + globals.size()) - page_cost);
  {
    // The block ends the lock before the next decode, which needs the same cache. The entry is
    // filed under the object number of the globals stream, 5.
    std::lock_guard lock(detail::state(document).shared->jbig2_mutex);
    ASSERT_EQ(detail::state(document).shared->jbig2_globals.size(), 1u);
    EXPECT_EQ(*detail::state(document).shared->jbig2_globals.at(5), globals);
  }

  // The second image takes them from the cache: no decoding charged.
  ImageDecodeBudget again{1 << 20, 0};
  ASSERT_TRUE(decode_image_xobject_data(again, document, second, no_limit, fake));
  EXPECT_EQ(*fake.last_globals, globals);
  // The 6 bytes of data and the 21 of globals are still charged four times, 108 in all; only the
  // cost of inflating the globals is gone.
  EXPECT_EQ(again.remaining, (1u << 20) - 4 * (6 + globals.size()) - page_cost);

  // A fork shares the cache.
  ForkedDocument fork = fork_document_state(document);
  ImageDecodeBudget forked{1 << 20, 0};
  ASSERT_TRUE(decode_image_xobject_data(forked, fork.document(), second, no_limit, fake));
  // Equal remainders show that the fork found the entry too; inflating the globals again would
  // have cost more.
  EXPECT_EQ(forked.remaining, again.remaining);

  // Once the globals object is edited, they are decoded afresh for each image
  // and never cached.
  CosDocument edited = document;
  // Stored without a filter, so reading them costs their own size.
  const ByteBuffer changed = bytes_of("changed globals");
  set_object(edited, 5, 0, CosObject::stream(new_stream(CosDictionary{}, changed)));
  for (const CosStream* image : {&first, &second}) {
    ImageDecodeBudget b{1 << 20, 0};
    ASSERT_TRUE(decode_image_xobject_data(b, edited, *image, no_limit, fake));
    EXPECT_EQ(*fake.last_globals, changed);
    // The right side is what the first image would pay if its globals came from a cache, so
    // staying below it shows that they were read and charged again.
    EXPECT_LT(b.remaining, (1u << 20) - 4 * (5 + changed.size()) - page_cost);
  }
  // The original document's entry is untouched: decoding through the edited copy must not replace
  // it, since the file's object 5 still says the old thing for every other user of the cache.
  std::lock_guard lock(detail::state(document).shared->jbig2_mutex);
  EXPECT_EQ(*detail::state(document).shared->jbig2_globals.at(5), globals);
}

TEST(Jbig2Image, GlobalsThatAreNotSharedOrNotReadable) {
  FakeJbig2 fake;
  fake.width = 8;
  fake.height = 2;
  CosDocument document = new_document();
  const ByteBuffer globals = bytes_of("direct globals");

  // A direct stream value is used and never cached.
  CosStream direct = jbig2_stream(
      8, 2, bytes_of("p"),
      {{"DecodeParms", CosObject::dictionary(dict_of(
                           {{"JBIG2Globals", CosObject::stream(new_stream({}, globals))}}))}});
  ImageDecodeBudget budget{1 << 20, 0};
  ASSERT_TRUE(decode_image_xobject_data(budget, document, direct, no_limit, fake));
  EXPECT_EQ(fake.last_globals, globals);
  // A direct stream has no object number, and the cache is keyed by one.
  EXPECT_TRUE(detail::state(document).shared->jbig2_globals.empty());

  // A reference to something that is not a stream: no globals.
  set_object(document, 30, 0, integer(4));
  // The image still decodes, only without globals; a value of the wrong type isn't treated as an
  // error here.
  CosStream not_stream = jbig2_stream(
      8, 2, bytes_of("p"),
      {{"DecodeParms",
        CosObject::dictionary(dict_of({{"JBIG2Globals", CosObject::reference(30, 0)}}))}});
  ASSERT_TRUE(decode_image_xobject_data(budget, document, not_stream, no_limit, fake));
  EXPECT_FALSE(fake.last_globals);

  // Globals that cannot be decoded end the image.
  set_object(
      document, 31, 0,
      CosObject::stream(new_stream(dict_of({{"Filter", name("DCTDecode")}}), bytes_of("x"))));
  set_object(document, 32, 0,
             CosObject::stream(new_stream(dict_of({{"Filter", integer(5)}}), bytes_of("x"))));
  // Object 31 names a filter that can't be decoded here, and object 32 has a /Filter that isn't a
  // filter at all. Both texts carry the cause after the words about the globals.
  const std::pair<std::uint32_t, std::string> unreadable[] = {
      {31,
       "stream data could not be decoded: the JBIG2 globals can't be read: unsupported filter: "
       "DCTDecode"},
      {32,
       "stream data could not be decoded: the JBIG2 globals can't be read: unsupported filter: "
       "/Filter is not a name or an array of names"},
  };
  for (const auto& [number, text] : unreadable) {
    CosStream image = jbig2_stream(
        8, 2, bytes_of("p"),
        {{"DecodeParms",
          CosObject::dictionary(dict_of({{"JBIG2Globals", CosObject::reference(number, 0)}}))}});
    ImageDecodeBudget b{1 << 20, 0};
    EXPECT_EQ(outcome(decode_image_xobject_data(b, document, image, no_limit, fake)), text);
    // With the budget spent the globals are not even read.
    ImageDecodeBudget spent{0, 0};
    // The budget error comes first, although the same globals would have failed for their own
    // reason with units to spend.
    EXPECT_EQ(outcome(decode_image_xobject_data(spent, document, image, no_limit, fake)),
              "stream data could not be decoded: more image decoding than one operation may do");
    EXPECT_EQ(spent.refused, 1u);
  }
}

TEST(Jbig2Image, GlobalsWhoseParametersHoldReferencesAreNotCached) {
  PdfFile file;
  file.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  file.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  file.stream(3,
              "/Subtype /Image /Width 8 /Height 2 /Filter /JBIG2Decode /DecodeParms << "
              "/JBIG2Globals 5 0 R >>",
              bytes_of("p"));
  const ByteBuffer samples(12, 9);
  ByteBuffer rows;
  // Each row gets a leading type 0, which means no prediction, so the 15 bytes must give back the
  // 12 samples.
  for (int r = 0; r < 3; ++r) {
    rows.push_back(0);
    rows.insert(rows.end(), samples.begin() + 4 * r, samples.begin() + 4 * (r + 1));
  }
  // /Columns is a reference to object 6. Its value has to be resolved to 4 for the rows to be
  // split in the right places, so the equality below also shows that it was looked up.
  file.stream(5, "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 6 0 R >>",
              zlib_of(rows));
  file.object(6, "4");
  const CosDocument document = file.open();
  FakeJbig2 fake;
  fake.width = 8;
  fake.height = 2;
  SharedObject holder;
  ImageDecodeBudget budget{1 << 20, 0};
  ASSERT_TRUE(
      decode_image_xobject_data(budget, document, stream_at(document, 3, holder), no_limit, fake));
  EXPECT_EQ(fake.last_globals, samples);
  // The decoded bytes depend on object 6 as well as on object 5. A cache filed under 5 alone
  // couldn't notice a change to 6, so such globals are left out of it.
  EXPECT_TRUE(detail::state(document).shared->jbig2_globals.empty());
}

TEST(Jbig2Image, TheCacheHoldsAtMost64MiB) {
  PdfFile file;
  file.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  file.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  // Two of these come to 50 MiB and fit in the cache; a third would make 75.
  const ByteBuffer big(25 << 20, 0);
  const ByteBuffer compressed = zlib_of(big);
  for (std::uint32_t i = 0; i < 3; ++i) {
    file.stream(
        10 + i,
        fmt::format("/Subtype /Image /Width 8 /Height 2 /Filter /JBIG2Decode /DecodeParms << "
                    "/JBIG2Globals {} 0 R >>",
                    20 + i),
        bytes_of("p"));
    file.stream(20 + i, "/Filter /FlateDecode", compressed);
  }
  // Globals above 32 MiB are not read.
  file.stream(13,
              "/Subtype /Image /Width 8 /Height 2 /Filter /JBIG2Decode /DecodeParms << "
              "/JBIG2Globals 23 0 R >>",
              bytes_of("p"));
  // One byte above 32 MiB, which is 33554432 bytes, the number in the error text below.
  file.stream(23, "/Filter /FlateDecode", zlib_of(ByteBuffer((32 << 20) + 1, 0)));
  const CosDocument document = file.open();
  FakeJbig2 fake;
  fake.width = 8;
  fake.height = 2;
  for (std::uint32_t i = 0; i < 3; ++i) {
    SharedObject holder;
    // Each image pays four times its 25 MiB of globals plus the inflated bytes, so the budget must
    // be far larger than in the other tests.
    ImageDecodeBudget budget{1ULL << 30, 0};
    ASSERT_TRUE(decode_image_xobject_data(budget, document, stream_at(document, 10 + i, holder),
                                          no_limit, fake));
    // Holds for the third image too: globals that don't fit in the cache are still decoded and
    // used.
    EXPECT_EQ(fake.last_globals->size(), big.size());
  }
  {
    std::lock_guard lock(detail::state(document).shared->jbig2_mutex);
    // The third set isn't stored and the first two aren't pushed out to make room, so numbers 20
    // and 21 remain.
    EXPECT_EQ(detail::state(document).shared->jbig2_globals.size(), 2u);
    EXPECT_TRUE(detail::state(document).shared->jbig2_globals.contains(20));
    EXPECT_TRUE(detail::state(document).shared->jbig2_globals.contains(21));
    // The running total counts the decoded sizes, 2 x 26214400 bytes, not the compressed ones.
    EXPECT_EQ(detail::state(document).shared->jbig2_globals_bytes, 2 * big.size());
  }
  SharedObject holder;
  ImageDecodeBudget budget{1ULL << 30, 0};
  EXPECT_EQ(outcome(decode_image_xobject_data(budget, document, stream_at(document, 13, holder),
                                              no_limit, fake)),
            "stream data could not be decoded: the JBIG2 globals can't be read: decoded output "
            "exceeds the limit of "
            "33554432 bytes");

  // Tries the insert helper on a map of its own, apart from any document. It returns the entry it
  // replaced, or nothing if the number was new.
  Jbig2GlobalsMap map;
  auto a = std::make_shared<const ByteBuffer>(bytes_of("a"));
  auto b = std::make_shared<const ByteBuffer>(bytes_of("b"));
  EXPECT_FALSE(jbig2_globals_cache_insert(map, 7, a));
  auto replaced = jbig2_globals_cache_insert(map, 7, b);
  ASSERT_TRUE(replaced);
  // Compares the pointers, so it must be the very object stored before and not an equal copy.
  EXPECT_EQ(*replaced, a);
  EXPECT_EQ(map.at(7), b);
}

TEST(Jbig2Image, ResultsAsCodecErrors) {
  ImageDecodeBudget left{1, 0};
  ImageDecodeBudget spent{0, 0};
  // A success stays a success even when the decoder has spent the last unit of the budget.
  EXPECT_TRUE(jbig2_result_to_codec({}, spent));
  const std::expected<void, jb::Jbig2Error> work = std::unexpected(jb::jbig2_work_limit_error);
  // One unit left is enough for the decoder's error to be kept; with 0 left the same error becomes
  // the budget error.
  EXPECT_EQ(jbig2_result_to_codec(work, left).error().text(),
            "JBIG2Decode: corrupt data: a stream asks for too much decoding work");
  EXPECT_EQ(jbig2_result_to_codec(work, spent).error(), StreamCodecError::budget());
}

}  // namespace
}  // namespace varnosta::pdf
