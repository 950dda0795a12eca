// The filter chain and the predictors: decoded bytes, swallowed and reported
// faults, and the output limit.
#include "brenvik/model_filters.hpp"

#include "model_test_support.hpp"

#include <brotli/encode.h>
#include <zlib.h>

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using testing::owned_bytes;
using testing::parse_dictionary;

std::string text_of(const ModelBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Sets the two fields directly, so the dictionary under test is exactly the parsed text.
ModelStream stream_with(std::string_view dictionary, ModelBytes content) {
  ModelStream s;
  s.dictionary = parse_dictionary(dictionary);
  s.content = std::move(content);
  return s;
}

// The decoded text, or the error's sub-kind message / display text.
std::string decode(std::string_view dictionary, ModelBytes content,
                   std::optional<std::uint64_t> limit = std::nullopt) {
  // Without a limit the whole output is wanted. Success and failure both come back as a string, so
  // a table of cases can expect either one with a plain comparison.
  auto decoded = model_decode_stream(stream_with(dictionary, std::move(content)), limit);
  if (decoded) return text_of(*decoded);
  const ModelError& e = decoded.error();
  // The message of a decompression error is the same fixed text for each sub-kind, so the sub-kind
  // and its own message are read instead. A limit error also shows the number it carries, as in
  // "limit 10".
  if (e.kind() == ModelErrorKind::DecompressFailed) {
    if (e.decompress_kind() == DecompressErrorKind::OutputLimitExceeded) {
      return fmt::format("limit {}", e.number());
    }
    return "decompress: " + std::string(e.decompress_message());
  }
  // An I/O error displays just "IO error", and text() tells the cases apart.
  if (e.kind() == ModelErrorKind::IoFailed) return "io: " + e.text();
  return e.message();
}

ModelBytes zlib_compress(std::string_view data) {
  // size goes in as the capacity of the buffer and comes back as the length written, so the final
  // resize has to follow the call. compressBound gives the worst case for this input, which leaves
  // the buffer large enough.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  ModelBytes out(size);
  compress2(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

ModelBytes brotli_compress(std::string_view data) {
  // As with zlib, size is the capacity before the call and the encoded length after it.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  ModelBytes out(size);
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

// LZW as PDF writes it, with early or late code-width switching.
ModelBytes lzw_compress(std::string_view data, bool early) {
  std::map<std::string, unsigned> table;
  for (unsigned c = 0; c < 256; ++c) table[std::string(1, static_cast<char>(c))] = c;
  // Codes 0 to 255 are the single bytes, 256 clears the table and 257 ends the data, so the first
  // sequence gets 258.
  unsigned next = 258;
  unsigned width = 9;
  ModelBytes out;
  std::uint64_t bits = 0;
  unsigned count = 0;
  const auto emit = [&](unsigned code) {
    // Codes are packed with the high bit first. At most 7 bits wait between calls and a code adds
    // up to 12, so the low count bits of the accumulator are the pending ones. What lies above
    // them has been written already and is dropped by the cast to a byte.
    bits = (bits << width) | code;
    count += width;
    while (count >= 8) {
      out.push_back(static_cast<std::uint8_t>(bits >> (count - 8)));
      count -= 8;
    }
  };
  const auto widen = [&] {
    // Called once next has moved past the newest entry. The early rule goes to 10 bits when code
    // 511 has just been assigned (next is 512), the late rule one entry later, when next is 513.
    // The decoder has to use the same rule or it loses step at that point.
    const unsigned ahead = next - 1 + (early ? 1 : 0);
    width = ahead < 512 ? 9 : ahead < 1024 ? 10 : ahead < 2048 ? 11 : 12;
  };
  // The clear code opens the data while the width is still 9 bits.
  emit(256);
  std::string w;
  for (char c : data) {
    std::string wc = w + c;
    // Extends the match as long as the table knows it. Each single byte is in the table from the
    // start, so w is never empty when a code is emitted below.
    if (table.contains(wc)) {
      w = wc;
      continue;
    }
    emit(table[w]);
    // The table is never cleared again, so the input may add at most 3838 entries, codes 258 to
    // 4095. Beyond that a code would not fit in 12 bits.
    table[wc] = next++;
    widen();
    w = std::string(1, c);
  }
  if (!w.empty()) {
    emit(table[w]);
    // No entry is stored for the last sequence, but it is counted like the others, so that the end
    // code is written in the width the decoder has reached by then.
    ++next;
    widen();
  }
  emit(257);
  // Fills the last byte with zero bits on the right. Empty data give the two 9-bit codes 256 and
  // 257, which is 18 bits: the bytes 80 and 40, then the remaining bits 01 shifted up to 40.
  if (count > 0) out.push_back(static_cast<std::uint8_t>(bits << (8 - count)));
  return out;
}

TEST(ModelFilters, TextFilters) {
  // Filter, input and expected result. In ASCII85 a last group of two digits gives one byte, so
  // "D]" yields the "o" of Hello, while a single digit gives none. "uuuuu" stands for 85^5 - 1 =
  // 4437053124, which is more than 32 bits hold. In run-length data the byte FE repeats the next
  // byte 257 - 254 = 3 times, and 80 ends the data.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"ASCII85Decode", "87cURD]j7BEbo7~>", "Hello world"},
      {"ASCII85Decode", "z!!", std::string(5, '\0')},
      {"ASCII85Decode", "87cURD]", "Hello"},
      {"ASCII85Decode", "87cURD]j7BEbo7 x ignored", "Hello world"},
      {"ASCII85Decode", "8", ""},
      {"ASCII85Decode", "87z", "decompress: z character is not allowed in the middle of a group"},
      {"ASCII85Decode", "uuuuu", "decompress: group value out of range"},
      {"ASCIIHexDecode", "48 65 6C6c 6F>", "Hello"},
      {"ASCIIHexDecode", "7>", "p"},
      {"ASCIIHexDecode", "4865", "He"},
      {"ASCIIHexDecode", "48>zz", "H"},
      {"ASCIIHexDecode", "4G", "decompress: invalid hexadecimal character"},
      {"ASCIIHexDecode", std::string("4\0", 2), "decompress: invalid hexadecimal character"},
      {"RunLengthDecode", "\x02" "abc" "\xFE" "x" "\x80" "zzz", "abcxxx"},
      {"RunLengthDecode", "\x05" "ab", "ab"},
      {"RunLengthDecode", "\xFE", ""},
  };
  for (const auto& [filter, input, expected] : cases) {
    EXPECT_EQ(decode("<< /Filter /" + filter + " >>", owned_bytes(input)), expected)
        << filter << " " << input;
  }
}

TEST(ModelFilters, FlateKeepsWhatDecodedBeforeAFault) {
  const std::string text(5000, 'q');
  const ModelBytes packed = zlib_compress(text + "tail");
  EXPECT_EQ(decode("<< /Filter /FlateDecode >>", packed), text + "tail");
  // A damaged zlib header over intact deflate data: the raw retry.
  ModelBytes damaged = packed;
  // The method in the low half of this byte is no longer 8, so zlib refuses the header. The
  // deflate data start after the two header bytes and are unchanged.
  damaged[0] = 0x00;
  EXPECT_EQ(decode("<< /Filter /FlateDecode >>", damaged), text + "tail");
  // Data cut off in the middle give what was decoded up to the cut.
  std::string varied;
  // The two divisions shift the letter pattern every 11 and 97 positions, which keeps the text
  // from shrinking to a few bytes. Half of the packed data must still decode to more than 1000
  // bytes.
  for (int i = 0; i < 100000; ++i) varied += static_cast<char>('a' + (i * 7 + i / 11 + i / 97) % 26);
  const ModelBytes whole = zlib_compress(varied);
  const ModelBytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  const std::string partial = decode("<< /Filter /FlateDecode >>", cut);
  EXPECT_GT(partial.size(), 1000u);
  EXPECT_LT(partial.size(), varied.size());
  // The output before the cut has to be a true prefix, with no wrong bytes at its end.
  EXPECT_EQ(partial, varied.substr(0, partial.size()));
  // Neither a zlib stream nor, from its third byte, raw deflate data.
  EXPECT_EQ(decode("<< /Filter /FlateDecode >>", owned_bytes("\xFF\xFF\xFF\xFF")), "");
  EXPECT_EQ(decode("<< /Filter /FlateDecode >>", {}), "");
  // Parameters in an array count as none: no predictor runs.
  const ModelBytes rows = zlib_compress("\x02" "abcde" "\x02" "abcde");
  EXPECT_EQ(decode("<< /Filter /FlateDecode /DecodeParms [<< /Predictor 12 /Columns 5 >>] >>", rows),
            "\x02" "abcde" "\x02" "abcde");
  // As a dictionary the parameters apply. Each row is a tag byte and five data bytes, and tag 2
  // adds the row above: "a" over "a" is 61 + 61 = C2, and "e" over "e" is CA.
  EXPECT_EQ(decode("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >> >>", rows),
            std::string("abcde") + "\xC2\xC4\xC6\xC8\xCA");
}

TEST(ModelFilters, LzwAndItsCodeWidthSwitch) {
  std::string text;
  // 3000 bytes add at most 2999 table entries, which stays within what the encoder can number.
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + (i * 7 + i / 13) % 26);
  const ModelBytes early = lzw_compress(text, true);
  const ModelBytes late = lzw_compress(text, false);
  // Early switching is the default, and the next two lines show that 1 and true select it as well.
  EXPECT_EQ(decode("<< /Filter /LZWDecode >>", early), text);
  EXPECT_EQ(decode("<< /Filter /LZWDecode /DecodeParms << /EarlyChange 1 >> >>", early), text);
  EXPECT_EQ(decode("<< /Filter /LZWDecode /DecodeParms << /EarlyChange true >> >>", early), text);
  EXPECT_EQ(decode("<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>", late), text);
  // Proves that the text is long enough to reach a width switch. With a shorter one both encodings
  // would be equal and the checks above would not tell the rules apart.
  EXPECT_NE(decode("<< /Filter /LZWDecode >>", late), text);
  // Without its end code, or cut short, LZW gives what it decoded.
  ModelBytes cut(early.begin(), early.begin() + static_cast<std::ptrdiff_t>(early.size() / 2));
  const std::string partial = decode("<< /Filter /LZWDecode >>", cut);
  EXPECT_GT(partial.size(), 100u);
  EXPECT_EQ(partial, text.substr(0, partial.size()));
}

TEST(ModelFilters, BrotliReportsItsFaults) {
  const std::string text = "brotli " + std::string(3000, 'z');
  const ModelBytes packed = brotli_compress(text);
  EXPECT_EQ(decode("<< /Filter /BrotliDecode >>", packed), text);
  // Unlike Flate and LZW, a Brotli stream that breaks off is an error, and what was decoded before
  // the cut is not returned.
  const ModelBytes cut(packed.begin(), packed.end() - 3);
  for (const ModelBytes& bad : {cut, owned_bytes("\xFF\xFF\xFF\xFF not brotli")}) {
    EXPECT_EQ(decode("<< /Filter /BrotliDecode >>", bad), "invalid stream: Brotli decompression failed: Invalid Data");
  }
}

TEST(ModelFilters, OutputLimit) {
  const std::string ten = "0123456789";
  const std::string eleven = ten + "x";
  // The run-length encoder writes one literal run whose first byte is the length minus 1, so ten
  // bytes start with 09. That form holds 1 to 128 bytes.
  const std::vector<std::pair<std::string, std::function<ModelBytes(const std::string&)>>> encoders = {
      {"FlateDecode", [](const std::string& s) { return zlib_compress(s); }},
      {"LZWDecode", [](const std::string& s) { return lzw_compress(s, true); }},
      {"BrotliDecode", [](const std::string& s) { return brotli_compress(s); }},
      {"ASCIIHexDecode",
       [](const std::string& s) {
         std::string hex;
         for (unsigned char c : s) hex += fmt::format("{:02x}", c);
         return owned_bytes(hex);
       }},
      {"RunLengthDecode", [](const std::string& s) { return owned_bytes(char(s.size() - 1) + s); }},
  };
  for (const auto& [name, encode] : encoders) {
    const std::string dictionary = "<< /Filter /" + name + " >>";
    // The limit is inclusive: ten bytes pass a limit of 10, and the eleventh is refused. The error
    // reports the limit and not the size reached.
    EXPECT_EQ(decode(dictionary, encode(ten), 10), ten) << name;
    EXPECT_EQ(decode(dictionary, encode(eleven), 10), "limit 10") << name;
  }
  // A large Flate bomb stops early, without holding all of its output.
  const ModelBytes bomb = zlib_compress(std::string(64 << 20, '\0'));
  EXPECT_EQ(decode("<< /Filter /FlateDecode >>", bomb, 1000), "limit 1000");
  // No usable filter list: the raw content, under the limit too.
  EXPECT_EQ(decode("<< >>", owned_bytes(eleven), 10), "limit 10");
  EXPECT_EQ(decode("<< /Filter 5 >>", owned_bytes(ten), 10), ten);
  // An empty list decodes to nothing here, while model_stream_content returns the raw bytes for
  // the same list.
  EXPECT_EQ(decode("<< /Filter [] >>", owned_bytes(ten)), "");
}

TEST(ModelFilters, ChainsAndUnknownFilters) {
  std::string hex;
  for (unsigned char c : zlib_compress("chained")) hex += fmt::format("{:02X}", c);
  // Filters run in the order of the array: the hexadecimal digits are undone first, and the result
  // is inflated.
  EXPECT_EQ(decode("<< /Filter [/ASCIIHexDecode /FlateDecode] >>", owned_bytes(hex + ">")), "chained");
  // The abbreviation AHx and a name in the wrong case are refused like a filter that is not
  // supported. The first filter of the chain is a known one, and its output is dropped with the
  // error.
  for (const std::string name : {"DCTDecode", "Crypt", "AHx", "flatedecode"}) {
    EXPECT_EQ(decode("<< /Filter [/ASCIIHexDecode /" + name + "] >>", owned_bytes("41")),
              ModelError::feature_missing("decompression algorithms").message())
        << name;
  }
}

// Runs a predictor on plain bytes, with no filter in front. Faults in PNG rows arrive as I/O
// errors and faults in TIFF parameters as decompression errors, and the prefix keeps them apart.
std::string predict(std::string_view parameters, std::string_view data) {
  const ModelDictionary d = parse_dictionary(parameters);
  auto out = model_apply_predictor(owned_bytes(data), &d);
  if (out) return text_of(*out);
  const ModelError& e = out.error();
  if (e.kind() == ModelErrorKind::IoFailed) return "io: " + e.text();
  return "decompress: " + std::string(e.decompress_message());
}

TEST(ModelPredictors, PngRows) {
  const std::string columns4 = "<< /Predictor 12 /Columns 4 >>";
  // The tag byte of a row picks the method, whatever the predictor number from 10 up. With four
  // columns a row has 5 bytes. Tag 3 adds half of left plus above: 2, then 2 + 1 = 3, then 2 + 3/2
  // = 3. With three colours the left neighbour is 3 bytes back, so 01 over 10 gives 11. Data with
  // zero bytes need the explicit length, or the string would end at the first one.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {columns4, std::string("\x00" "abcd" "\x02" "\x01\x01\x01\x01", 10), "abcdbcde"},
      {columns4, std::string("\x02" "abcd", 5), "abcd"},  // Up over the zero row
      {columns4, std::string("\x01" "\x01\x01\x01\x01", 5), "\x01\x02\x03\x04"},
      {columns4, std::string("\x03" "\x02\x02\x02\x02", 5), "\x02\x03\x03\x03"},
      {columns4, std::string("\x04" "\x01\x01\x01\x01", 5), "\x01\x02\x03\x04"},
      {columns4, std::string("\x00" "abcd" "\x00" "abc", 9), "io: failed to fill whole buffer"},
      {columns4, "abcd", "io: PNG predictor row is longer than the data"},
      {columns4, std::string("\x07" "abcd", 5), "io: invalid PNG filter type (7)"},
      {"<< /Predictor 15 /Columns 2 /Colors 3 /BitsPerComponent 8 >>",
       std::string("\x01" "\x10\x20\x30\x01\x02\x03", 7), "\x10\x20\x30\x11\x22\x33"},
      {"<< /Predictor 10 >>", "", ""},
  };
  for (const auto& [parameters, data, expected] : cases) {
    EXPECT_EQ(predict(parameters, data), expected) << parameters;
  }
}

TEST(ModelPredictors, TiffRowsAndPassThrough) {
  // Samples add up from left to right within a row, one sum per colour. With 1 bit and three
  // columns, A5 is 101 and the padding 00101; the sums modulo 2 are 110, which gives C5. With 4
  // bits, 12 34 is two rows and becomes 13 37. The huge column count is 2^62, and times 4 colours
  // it no longer fits in 64 bits. The last four cases return their data unchanged, among them a
  // predictor written as a Real.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"<< /Predictor 2 /Colors 3 /Columns 2 >>", "\x0A\x14\x1E\x01\x02\x03", "\x0A\x14\x1E\x0B\x16\x21"},
      // A shorter last row is decoded as far as it goes.
      {"<< /Predictor 2 /Columns 3 >>", "\x01\x01\x01\x05\x05", "\x01\x02\x03\x05\x0A"},
      {"<< /Predictor 2 /Columns 2 /BitsPerComponent 16 >>", "\x00\x01\xFF\xFF\x07", "\x00\x01\x00\x00\x07"},
      // 1-bit samples: three per row, the padding bits of the byte kept.
      {"<< /Predictor 2 /Columns 3 /BitsPerComponent 1 >>", "\xA5", "\xC5"},
      {"<< /Predictor 2 /Columns 3 /BitsPerComponent 0 >>", "\xA5", "\xC5"},
      {"<< /Predictor 2 /Columns 2 /BitsPerComponent 4 >>", "\x12\x34", "\x13\x37"},
      {"<< /Predictor 2 /BitsPerComponent 3 >>", "ab",
       "decompress: TIFF Predictor 2 supports only 1-, 2-, 4-, 8- or 16-bit components"},
      {"<< /Predictor 2 /BitsPerComponent 32 >>", "ab",
       "decompress: TIFF Predictor 2 supports only 1-, 2-, 4-, 8- or 16-bit components"},
      {"<< /Predictor 2 /Columns 4611686018427387904 /Colors 4 /BitsPerComponent 1 >>", "ab",
       "decompress: predictor row size overflows"},
      {"<< /Predictor 1 /Columns 4 >>", "ab", "ab"},
      {"<< /Predictor 3 >>", "ab", "ab"},
      {"<< /Predictor 16 >>", "ab", "ab"},
      {"<< /Predictor 12.0 /Columns 1 >>", "ab", "ab"},
  };
  for (const auto& [parameters, data, expected] : cases) {
    EXPECT_EQ(predict(parameters, data), expected) << parameters;
  }
}

}  // namespace
}  // namespace brenvik
