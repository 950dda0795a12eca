// Fuzzes the text-file route of document creation: the bytes are decoded
// as a text file would be, wrapped and paginated, and set in Helvetica (or,
// for an odd first byte, in the built-in face).
#include "create/text_to_pdf.hpp"
#include "fonts/standard_fonts.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size == 0) return 0;
  const std::string text = create::decode_text_file(std::span(data + 1, size - 1));
  const auto lines = create::wrapped_text_lines(
      text, [](std::string_view s) { return fonts::standard_text_width(fonts::helvetica, s, 11); });
  (void)create::paginate_text_lines(lines);
  (void)create::text_to_pdf("fuzz", text, (data[0] & 1) != 0);
  (void)create::escape_text_for_message(text);
  return 0;
}
