// Fuzzes the font summary of the text block listing: the first byte picks
// the descriptor key the rest is placed under (FontFile, FontFile2, FontFile3
// bare, Type1C or OpenType); the rest is the font program.
#include "small_pdf.hpp"
#include "tolvanesk-motor/fuzz_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  static constexpr const char* keys[] = {"FontFile", "FontFile2", "FontFile3", "FontFile3", "FontFile3"};
  static constexpr const char* subtypes[] = {"", "", "", "/Subtype /Type1C", "/Subtype /OpenType"};
  const unsigned k = data[0] % 5u;
  const std::span<const std::uint8_t> program(data + 1, size - 1);
  const std::string file = fuzz_pdf::make_pdf(
      {"<< /Type /Catalog >>",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Sample /FirstChar 32 /LastChar 126 /FontDescriptor 3 0 R "
       "/Encoding /WinAnsiEncoding >>",
       std::string("<< /Type /FontDescriptor /FontName /Sample /Flags 32 /StemV 80 /") + keys[k] + " 4 0 R >>",
       fuzz_pdf::stream(subtypes[k], std::string(reinterpret_cast<const char*>(program.data()), program.size()))});
  tolvanesk::motor::summarise_font_for_testing(
      std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), program);
  return 0;
}
