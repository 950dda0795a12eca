// Fuzzes the layout rebuild and every export writer over page records
// decoded from the input: runs, rules and images with any numbers (NaN and
// infinities included). The layout keeps one page break between pages and
// every run at most once; the packages are written; the text outputs end
// with a line feed or a closing brace.
#include "export/layout.hpp"
#include "export/text_outputs.hpp"
#include "export/writers.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Turns the input into values in order without ever failing: past the end each byte reads as 0 and
// pos_ stays at size_. It holds a bare pointer, so the input must outlive it.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // The first byte picks the form: kind 6 then byte 10 gives 10 * 4 + 6 % 4 = 42, kind 200 then
  // byte 24 gives 1.5, and kinds from 230 take eight more bytes. An exhausted input gives 0.
  double real() {
    // A small integer, a fraction, or eight raw bytes (any double at all).
    const std::uint8_t kind = byte();
    if (kind < 160) return static_cast<double>(byte()) * 4 + kind % 4;
    if (kind < 230) return static_cast<double>(byte()) / 16.0;
    double v = 0;
    std::uint8_t raw[8] = {};
    for (std::uint8_t& b : raw) b = byte();
    std::memcpy(&v, raw, sizeof v);
    return v;
  }
  // At most 23 bytes of any value, so the result need not be valid UTF-8. It is never empty.
  std::string text() {
    const std::size_t n = byte() % 24;
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(byte()));
    if (out.empty()) out = "x";
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 16384) return 0;
  Reader in(data, size);
  // One to three pages, so pages.size() - 1 below cannot wrap.
  std::vector<exports::ExportPageObject> pages(1 + in.byte() % 3);
  // One buffer shared by all images, whichever format they claim; the writers must cope with bytes
  // that are no picture.
  const auto image_bytes = std::make_shared<const std::vector<std::uint8_t>>(3, std::uint8_t{0xFF});
  for (exports::ExportPageObject& page : pages) {
    page.view_width = in.real();
    page.view_height = in.real();
    if (in.byte() & 1) page.background = std::array<double, 3>{in.real(), in.real(), in.real()};
    const std::size_t runs = in.byte() % 48;
    // The count is only an upper limit: the loop also stops once the input is used up, which
    // avoids a tail of all-zero runs.
    for (std::size_t i = 0; i < runs && !in.empty(); ++i) {
      exports::ExportTextItem r;
      r.text = in.text();
      r.x0 = in.real();
      r.y0 = in.real();
      // The second corner is read as an offset. Raw doubles may make it negative or NaN, so
      // corners can come out of order.
      r.x1 = r.x0 + in.real();
      r.y1 = r.y0 + in.real();
      r.font_size = in.real();
      r.colour = {in.real(), in.real(), in.real()};
      const std::uint8_t flags = in.byte();
      // The angle takes bytes from the input only when bit 4 is set, so this flag shifts
      // everything read after it.
      r.angle = flags & 16 ? in.real() : 0;
      r.space_before = flags & 1;
      r.space_after = flags & 2;
      r.bold = flags & 4;
      r.italic = flags & 8;
      page.texts.push_back(std::move(r));
    }
    const std::size_t rules = in.byte() % 16;
    for (std::size_t i = 0; i < rules && !in.empty(); ++i) {
      const double x = in.real();
      const double y = in.real();
      // Braces evaluate left to right, so the x offset is always read before the y offset.
      page.ruled_lines.push_back({x, y, x + in.real(), y + in.real()});
    }
    const std::size_t images = in.byte() % 4;
    for (std::size_t i = 0; i < images && !in.empty(); ++i) {
      exports::ExportImage image;
      image.format = in.byte() & 1 ? "jpg" : "png";
      image.data = image_bytes;
      image.x0 = in.real();
      image.y0 = in.real();
      image.x1 = image.x0 + in.real();
      image.y1 = image.y0 + in.real();
      image.width = in.real();
      image.height = in.real();
      image.angle = in.real();
      page.images.push_back(image);
    }
  }

  const std::vector<exports::ExportItem> items = exports::reconstruct_layout(pages);
  std::size_t breaks = 0;
  // Page and run index of each span met in a block. A failed insert means the layout used a run
  // twice; runs left out are not reported.
  std::set<std::pair<std::size_t, std::size_t>> seen;
  for (const exports::ExportItem& item : items) {
    if (std::holds_alternative<exports::PageBreak>(item)) ++breaks;
    if (const auto* block = std::get_if<exports::ExportBlock>(&item)) {
      if (block->spans.empty() || block->heading_level > 2) std::abort();
      for (const exports::ExportSpan& span : block->spans) {
        if (!seen.insert({span.page, span.run}).second) std::abort();
      }
    }
    if (const auto* table = std::get_if<exports::ExportTable>(&item)) {
      // Edges bound the columns, so 2 to 63 edges mean 1 to 62 columns.
      if (table->column_edges.size() < 2 || table->column_edges.size() > 63) std::abort();
    }
  }
  // Three pages need two breaks, a single page none.
  if (breaks != pages.size() - 1) std::abort();

  const auto docx = exports::write_docx(pages, "T", "en");
  const auto pptx = exports::write_pptx(pages, "T");
  const auto html = exports::write_html(pages, "T", 0, "pt-BR");
  // Each result is tested for presence before its contents are looked at.
  if (!docx || docx->empty() || !pptx || pptx->empty() || !html || html->empty()) std::abort();
  // Holds for pages without any text too.
  if (!exports::write_markdown(pages).ends_with('\n')) std::abort();
  if (!exports::write_rtf(pages).ends_with('}')) std::abort();
  return 0;
}
