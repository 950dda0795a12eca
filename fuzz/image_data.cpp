// Fuzzes image XObject data decoding: the CCITT and JBIG2 paths, the image
// budget and the JBIG2 globals cache. JBIG2 pages come either from the real
// decoder or from a small decoder of this target's own, whose pages of any
// size reach the size checks, the budget of the decoder's work and the
// writing of its bitmap.
//
// An input that begins with "%PDF" is opened as a document, and every image
// XObject in it is decoded twice with each decoder (the second time through
// the globals cache) under one image budget.
//
// Any other input describes one image; its first 8 bytes choose it:
//   byte 0: bits 0-2 the filters (0 CCITTFaxDecode, 1 ASCIIHexDecode then
//           CCITTFaxDecode, 2 JBIG2Decode, 3 JBIG2Decode with a globals
//           stream, 4 FlateDecode with a PNG predictor, 5 none, 6
//           RunLengthDecode then CCITTFaxDecode, 7 RunLengthDecode then
//           JBIG2Decode); bit 3 a /Width that differs from the data's size;
//           bit 4 BlackIs1; bit 5 EncodedByteAlign; bit 6 EndOfBlock false;
//           bit 7 EndOfLine;
//   byte 1: K, as a signed byte; with JBIG2, an odd byte takes the real
//           decoder and the width and height of bytes 2-5;
//   bytes 2-3, 4-5: the width and the height, 0 to 4095 (big-endian);
//   byte 6: the budget, 2^(byte mod 27) bytes;
//   byte 7: the limit, 2^(8 + byte mod 16) bytes.
// The rest is the stream's data; with globals, its first byte is the length
// of the globals, which follow it.
#include "pdf/image_data.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/open_document.hpp"
#include "tovrin-jbig2/jbig2_decoder.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace varnosta::pdf;
namespace jb = tovrin::jbig2;

constexpr std::size_t max_input = 1 << 16;
constexpr std::uint64_t document_decode_limit = 1 << 20;
constexpr std::uint64_t document_image_budget = 8 << 20;
constexpr std::size_t max_document_images = 64;

// A JBIG2 "decoder" over the fuzzer's bytes: the page is (b0 b1) x (b2 b3)
// pixels, each modulo 1024; the bitmap repeats the data (and globals).
class FakeDecoder final : public jb::Jbig2Decoder {
 public:
  std::expected<jb::Jbig2ParsedPage, jb::Jbig2Error> parse(
      std::span<const std::uint8_t> page_data,
      std::optional<std::span<const std::uint8_t>> globals) const override {
    if (page_data.size() < 4)
      return std::unexpected(jb::Jbig2Error{jb::Jbig2ErrorKind::Region, 2});
    jb::Jbig2ParsedPage page;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    if (globals) bytes->assign(globals->begin(), globals->end());
    bytes->insert(bytes->end(), page_data.begin(), page_data.end());
    page.bytes = std::move(bytes);
    page.width = static_cast<std::uint32_t>(((page_data[0] << 8) | page_data[1]) % 1024);
    page.height = static_cast<std::uint32_t>(((page_data[2] << 8) | page_data[3]) % 1024);
    page.segments.resize(page_data.size() % 7);
    return page;
  }

  std::expected<void, jb::Jbig2Error> decode_segments(const jb::Jbig2ParsedPage& page,
                                                      jb::Jbig2DecoderState& state,
                                                      std::uint64_t& allowance) const override {
    const std::uint64_t words_per_row = (std::uint64_t{page.width} + 31) / 32;
    const std::uint64_t work = words_per_row * page.height * 4;
    if (work > allowance) {
      allowance = 0;
      return std::unexpected(jb::jbig2_work_limit_error);
    }
    allowance -= work;
    state.width = page.width;
    state.height = page.height;
    state.words_per_row = words_per_row;
    state.word_count = words_per_row * page.height;
    state.bitmap.resize(static_cast<std::size_t>(state.word_count));
    const std::vector<std::uint8_t>& data = *page.bytes;
    for (std::size_t i = 0; i < state.bitmap.size() && !data.empty(); ++i) {
      std::uint32_t w = 0;
      for (std::size_t k = 0; k < 4; ++k) w = (w << 8) | data[(i * 4 + k) % data.size()];
      state.bitmap[i] = w;
    }
    // Some pages come back short, a decoder fault that must not be read past.
    if (data.size() % 5 == 4 && !state.bitmap.empty()) state.bitmap.pop_back();
    return {};
  }
};

CosObject name(const char* n) { return CosObject::name(n); }

CosObject names(std::initializer_list<const char*> list) {
  CosArray a;
  for (const char* n : list) a.push_back(CosObject::name(n));
  return CosObject::array(std::move(a));
}

void decode_document(std::span<const std::uint8_t> input, const FakeDecoder& fake) {
  auto bytes = std::make_shared<const ByteBuffer>(input.begin(), input.end());
  auto document = open_document(bytes, SecurityCredentials::none(), document_decode_limit);
  if (!document) return;
  ImageDecodeBudget budget{document_image_budget, 0};
  std::size_t images = 0;
  for (std::uint32_t n : list_object_numbers(*document)) {
    if (images >= max_document_images) break;
    SharedObject object = get_object(*document, n, object_generation(*document, n));
    const CosStream* stream = object->as_stream();
    if (stream == nullptr || dict_get_name(stream->dict, "Subtype") != "Image") continue;
    ++images;
    for (const jb::Jbig2Decoder* jbig2 : {static_cast<const jb::Jbig2Decoder*>(&fake),
                                          &jb::default_jbig2_decoder()}) {
      for (int pass = 0; pass < 2; ++pass) {
        (void)decode_image_xobject_data(budget, *document, *stream, document_decode_limit, *jbig2);
      }
    }
    (void)decode_image_stream(budget, *document, *stream, document_decode_limit);
  }
}

void decode_described(std::span<const std::uint8_t> input, const FakeDecoder& fake) {
  if (input.size() < 8) return;
  const std::uint8_t flags = input[0];
  const auto k = static_cast<std::int8_t>(input[1]);
  std::int64_t width = ((input[2] << 8) | input[3]) % 4096;
  const std::int64_t height = ((input[4] << 8) | input[5]) % 4096;
  ImageDecodeBudget budget{std::uint64_t{1} << (input[6] % 27), 0};
  const std::uint64_t limit = std::uint64_t{1} << (8 + input[7] % 16);
  std::span<const std::uint8_t> body = input.subspan(8);

  CosDocument document = new_document();
  CosDictionary dict;
  dict_set(dict, "Type", name("XObject"));
  dict_set(dict, "Subtype", name("Image"));
  dict_set(dict, "BitsPerComponent", CosObject::integer(1));
  dict_set(dict, "ColorSpace", name("DeviceGray"));
  CosDictionary parms;
  const int mode = flags & 7;
  const bool jbig2_mode = mode == 2 || mode == 3 || mode == 7;
  const bool real_jbig2 = jbig2_mode && (input[1] & 1) != 0;
  const jb::Jbig2Decoder& jbig2 =
      real_jbig2 ? jb::default_jbig2_decoder() : static_cast<const jb::Jbig2Decoder&>(fake);
  if (mode == 3 && !body.empty()) {
    const std::size_t length = std::min<std::size_t>(body[0], body.size() - 1);
    CosStream globals = new_stream(
        CosDictionary{},
        ByteBuffer(body.begin() + 1, body.begin() + 1 + static_cast<std::ptrdiff_t>(length)));
    const std::uint32_t number = next_object_number(document);
    set_object(document, number, 0, CosObject::stream(std::move(globals)));
    dict_set(parms, "JBIG2Globals", CosObject::reference(number, 0));
    body = body.subspan(1 + length);
  }
  std::int64_t image_height = height;
  if (jbig2_mode && !real_jbig2 && body.size() >= 4) {
    // The size the fake decoder will find, unless a mismatch is asked for.
    if ((flags & 0x08) == 0) width = ((body[0] << 8) | body[1]) % 1024;
    image_height = ((body[2] << 8) | body[3]) % 1024;
  } else if ((flags & 0x08) != 0) {
    dict_set(parms, "Columns", CosObject::integer(width + 1));
  }
  if (!jbig2_mode && (flags & 0x08) == 0) dict_set(parms, "Columns", CosObject::integer(width));
  dict_set(dict, "Width", CosObject::integer(width));
  dict_set(dict, "Height", CosObject::integer(image_height));
  dict_set(parms, "K", CosObject::integer(k));
  dict_set(parms, "BlackIs1", CosObject::boolean((flags & 0x10) != 0));
  dict_set(parms, "EncodedByteAlign", CosObject::boolean((flags & 0x20) != 0));
  dict_set(parms, "EndOfBlock", CosObject::boolean((flags & 0x40) == 0));
  dict_set(parms, "EndOfLine", CosObject::boolean((flags & 0x80) != 0));
  switch (mode) {
    case 0:
      dict_set(dict, "Filter", name("CCITTFaxDecode"));
      break;
    case 1:
      dict_set(dict, "Filter", names({"AHx", "CCF"}));
      break;
    case 2:
    case 3:
      dict_set(dict, "Filter", name("JBIG2Decode"));
      break;
    case 4:
      dict_set(dict, "Filter", name("FlateDecode"));
      dict_set(parms, "Predictor", CosObject::integer(15));
      dict_set(parms, "Colors", CosObject::integer(1));
      dict_set(parms, "BitsPerComponent", CosObject::integer(1));
      break;
    case 5:
      break;
    case 6:
      dict_set(dict, "Filter", names({"RunLengthDecode", "CCITTFaxDecode"}));
      break;
    default:
      dict_set(dict, "Filter", names({"RL", "JBIG2Decode"}));
      break;
  }
  if (mode == 1 || mode == 6 || mode == 7) {
    CosArray list{CosObject{}, CosObject::dictionary(std::move(parms))};
    dict_set(dict, "DecodeParms", CosObject::array(std::move(list)));
  } else {
    dict_set(dict, "DecodeParms", CosObject::dictionary(std::move(parms)));
  }
  const CosStream stream = new_stream(std::move(dict), ByteBuffer(body.begin(), body.end()));
  const std::uint64_t before = budget.remaining;
  auto samples = decode_image_xobject_data(budget, document, stream, limit, jbig2);
  if (budget.remaining > before) __builtin_trap();
  if (samples && samples->size() > limit) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input) return 0;
  static const FakeDecoder jbig2;
  const std::span<const std::uint8_t> input(data, size);
  if (size >= 4 && std::memcmp(data, "%PDF", 4) == 0) {
    decode_document(input, jbig2);
  } else {
    decode_described(input, jbig2);
  }
  return 0;
}
