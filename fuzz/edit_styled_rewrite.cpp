// Fuzzes the styled text writer over fixed pages: the input is the new text,
// then after a NUL byte one byte choosing the page and the paragraph, then
// ranges and sources of five bytes each (a kind, start, end and two bytes
// of formatting or the source's line). A success must save and open again
// with the page's text readable; a refusal must leave the document as it
// was.
#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"
#include "edit/styled_text.hpp"
#include "edit_page.hpp"
#include "edit_saved.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace varnosta;

const char* const pages[] = {
    "BT /F1 12 Tf 72 700 Td (Hello brave) Tj 0 -14 Td (new world) Tj ET BT /F1 10 Tf 72 600 Td (Other) Tj ET",
    "BT /F1 12 Tf 14 TL 72 700 Td (First row) Tj (second row) ' 1 0 0 rg (third) ' ET",
    "BT /F2 11 Tf 3 Tr 72 500 Td [(Scan) -200 (ned)] TJ ET",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string text = input.substr(0, nul);
  const std::string rest = nul == std::string::npos ? "" : input.substr(nul + 1);
  const auto byte = [&](std::size_t i) -> std::uint8_t {
    return i < rest.size() ? static_cast<std::uint8_t>(rest[i]) : 0;
  };
  const std::string content = pages[byte(0) % 3];
  auto opened = fuzz_edit::one_page(
      "/Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >>",
      {fuzz_pdf::stream("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Serif /FirstChar 32 /LastChar 126 /Widths [500] >>"});
  if (!opened) return 0;
  pdf::CosDocument document = *opened;
  auto lines = edit::page_text_blocks(document, 0);
  if (!lines) std::abort();
  const auto paragraphs = edit::group_text_runs(*lines, true);
  if (paragraphs.empty()) return 0;
  const edit::TextParagraph& paragraph = paragraphs[(byte(0) / 3) % paragraphs.size()];

  edit::StyledTextRequest request;
  for (std::size_t at = 1; at + 5 <= rest.size() && request.ranges.size() + request.sources.size() < 2048; at += 5) {
    const std::uint8_t kind = byte(at);
    const std::size_t start = byte(at + 1) % (text.size() + 2), end = byte(at + 2) % (text.size() + 2);
    if (kind & 1) {
      const std::uint64_t line = paragraph.lines.empty() ? 0 : paragraph.lines[byte(at + 3) % paragraph.lines.size()];
      request.sources.push_back({start, end, byte(at + 4) == 255 ? line + 1 : line});
      continue;
    }
    edit::StyleRange r;
    r.start = start;
    r.end = end;
    const double number = static_cast<double>(static_cast<std::int8_t>(byte(at + 3))) * 1.5;
    if (kind & 2) r.font_choice = edit::FontChoice{(byte(at + 4) & 1) != 0, static_cast<std::uint8_t>(byte(at + 4) % 3),
                                                   (byte(at + 4) & 8) != 0};
    if (kind & 4) r.font_size = number;
    if (kind & 8) r.fill_color = edit::Rgb{byte(at + 4) / 200.0, 0, 1};
    if (kind & 16) r.char_spacing = number;
    if (kind & 32) r.horizontal_scale = number * 20;
    if (kind & 64) r.underline = true;
    if (kind & 128) r.font_resource = (byte(at + 4) & 1) ? "F1" : "F2";
    request.ranges.push_back(std::move(r));
  }
  const pdf::DocumentSnapshot before = pdf::take_snapshot(document);
  auto written = edit::apply_styled_text(document, 0, paragraph, *lines, text, request, 240);
  if (!written) {
    if (!pdf::snapshot_matches(before, document)) std::abort();
    return 0;
  }
  fuzz_edit::expect_saves_and_reads(document);
  return 0;
}
