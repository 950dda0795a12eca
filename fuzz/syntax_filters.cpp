// Decodes the input through a filter chain that its first byte picks, with
// image hints from the next bytes. (JPX is left to the JPEG 2000 library's
// own fuzzing: a small file may ask it for gigabytes.)
#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/filters.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Joins a fixed stream dictionary to raw input bytes, so the input varies the encoded data and
// hints but not the dictionary syntax. The dictionary goes through the ordinary reader, becomes a
// stream with the bytes from offset 4 on, and reaches decode_filter with a limit of 16777216. The
// result is dropped, so no property of the output is checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrin::syntax;
  // Adding, removing or reordering entries changes which chain an already saved input selects,
  // since the index is the first byte modulo the array size.
  static constexpr std::array<std::string_view, 16> dicts = {
      "<< /Filter /ASCIIHexDecode >>",
      "<< /Filter /ASCII85Decode >>",
      "<< /Filter /RunLengthDecode >>",
      "<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>",
      "<< /Filter /LZWDecode /DecodeParms << /Predictor 2 /Colors 3 /BitsPerComponent 4 /Columns 5 >> >>",
      "<< /Filter /FlateDecode >>",
      "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 2 /Columns 7 >> >>",
      "<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /BitsPerComponent 16 /Columns 3 >> >>",
      "<< /Filter [/ASCIIHexDecode /FlateDecode] >>",
      "<< /Filter [/ASCII85Decode /RunLengthDecode /LZWDecode] >>",
      "<< /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 64 >> >>",
      "<< /Filter /CCITTFaxDecode /DecodeParms << /K 1 /Columns 33 /EncodedByteAlign true /BlackIs1 true >> >>",
      "<< /Filter /CCITTFaxDecode /DecodeParms << /K 0 /Columns 17 /EndOfLine true >> >>",
      "<< /Filter /DCTDecode >>",
      "<< /Filter /DCTDecode /DecodeParms << /ColorTransform 0 >> >>",
      "<< /Filter /JBIG2Decode >>",
  };
  if (size < 4) return 0;
  const std::string_view dict_text = dicts[data[0] % dicts.size()];
  SyntaxImageHints hints;
  if ((data[1] & 1) != 0) {
    hints.width = 1 + data[2] % 64;
    hints.height = 1 + data[3] % 64;
    hints.has_color_space = true;
    // Bits 1 and 2 give 1 to 4 components: 0x25 shifts to 18, leaves 2, and so gives 3; its 0x20
    // bit also sets packed_bilevel.
    hints.components = static_cast<std::uint8_t>(1 + (data[1] >> 1) % 4);
    hints.has_bits_per_component = true;
    hints.bits_per_component = 8;
    hints.packed_bilevel = (data[1] & 0x20) != 0;
  }
  SyntaxReader reader(as_bytes(dict_text));
  auto dict = syntax_read_dict(reader, SyntaxContext());
  if (!dict) return 0;
  const SyntaxStream stream{*dict, ByteView(data + 4, size - 4)};
  // The hints keep only a pointer to this local, so it must outlive the decode_filter call.
  SyntaxJbig2Work jbig2{1 << 24, 0};
  hints.jbig2 = &jbig2;
  (void)decode_filter(stream, syntax_stream_decode(stream), hints, 1 << 24);
  return 0;
}
