// Fuzzes the paragraph rewrite: the input is the page content, then after
// a NUL byte the new text, then after another the request's settings (one
// byte each: paragraph index, alignment, which options are set, and the
// numbers they take). A success must save and open again with the page's
// text readable; a refusal must leave the document as it was.
#include "edit/page_text.hpp"
#include "edit/paragraph_rewrite.hpp"
#include "edit_page.hpp"
#include "edit_saved.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const fuzz_edit::InputParts parts = fuzz_edit::split_at_nuls(input, "New text");
  const std::string& content = parts.head;
  const std::string& text = parts.middle;
  const std::string& settings = parts.tail;
  const auto byte = [&](std::size_t i) -> std::uint8_t {
    return i < settings.size() ? static_cast<std::uint8_t>(settings[i]) : 0;
  };
  auto opened = fuzz_edit::one_page(
      "/Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> /XObject << /Im 7 0 R >> >>",
      {fuzz_pdf::stream("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Serif /FirstChar 32 /LastChar 126 /Widths [500] >>",
       fuzz_pdf::stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                        "\x80")});
  if (!opened) return 0;
  pdf::CosDocument document = *opened;
  edit::StyledTextRequest request;
  const std::uint8_t flags = byte(2);
  request.alignment = byte(1) % 5;
  request.mark = flags & 1;
  const double number = static_cast<double>(static_cast<std::int8_t>(byte(3))) * 4.25;
  if (flags & 2) request.font_size = number;
  if (flags & 4) request.width = number * 10;
  if (flags & 8) request.offset = std::pair{number, -number};
  if (flags & 16) request.line_spacing = number / 8;
  if (flags & 32) request.cover_color = edit::Rgb{byte(4) / 255.0, byte(5) / 255.0, byte(6) / 200.0};
  if (flags & 64) request.font_choice = edit::FontChoice{(byte(4) & 1) != 0, static_cast<std::uint8_t>(byte(5) % 3), false};
  if (flags & 128) request.underline = true;
  const pdf::DocumentSnapshot before = pdf::take_snapshot(document);
  auto written = edit::rewrite_paragraph(document, 0, byte(0) % 4, text, request);
  if (!written) {
    if (!pdf::snapshot_matches(before, document)) std::abort();
    return 0;
  }
  fuzz_edit::expect_saves_and_reads(document);
  return 0;
}
