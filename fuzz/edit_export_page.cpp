// Fuzzes the page records of the exports over a page of fuzzed content
// turned a quarter, drawing one image and a form of fuzzed content that
// draws the image again, and a second view the document lacks a page for
// (its record holds the view size alone): boxes come out
// ordered, backgrounds within 0..1, at most 4096 ruled lines a page, the
// incomplete pages ascending, and, while the fuzzed content writes no image
// inline and sets no clip (a picture of its own each, and the part a clip
// shows), every use of the image shares one buffer.
#include "edit/export_objects.hpp"
#include "edit/page_background.hpp"
#include "export_page_fixture.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool ordered(double a, double b) { return std::isnan(a) || std::isnan(b) || a <= b; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  const fuzz_edit::SplitInput input = fuzz_edit::split_input(data, size);
  auto document = fuzz_edit::export_page(input, "Helvetica-BoldOblique");
  if (!document) return 0;
  const std::vector<content::PageViewMapping> pages = {{0, 0, 612, 792, 792, 612, 90},
                                                       {0, 0, 612, 792, 1224, 1584, 0}};
  const edit::CollectedPageObjects out = edit::collect_page_objects(*document, pages, true, 1 << 20);
  if (out.pages.size() != pages.size()) std::abort();
  const pdf::ByteBuffer* shared = nullptr;
  const auto holds = [&input](std::string_view text) {
    return input.first.find(text) != std::string::npos || input.second.find(text) != std::string::npos;
  };
  const bool own_pictures = holds("BI") || holds("W");
  for (const edit::ExportPageObject& page : out.pages) {
    if (page.ruled_lines.size() > edit::ruled_line_limit) std::abort();
    if (page.background) {
      for (double c : *page.background) {
        if (!(c >= 0 && c <= 1)) std::abort();
      }
    }
    for (const edit::ExportTextItem& t : page.texts) {
      if (!ordered(t.x0, t.x1) || !ordered(t.y0, t.y1) || t.text.empty()) std::abort();
    }
    for (const edit::RuledLine& r : page.ruled_lines) {
      if (!ordered(r.x0, r.x1) || !ordered(r.y0, r.y1)) std::abort();
    }
    for (const edit::ExportImage& image : page.images) {
      if (!image.data) std::abort();
      if (shared == nullptr) shared = image.data.get();
      if (!own_pictures && image.data.get() != shared) std::abort();  // one image object, one buffer
    }
  }
  for (std::size_t i = 1; i < out.incomplete_pages.size(); ++i) {
    if (out.incomplete_pages[i - 1] >= out.incomplete_pages[i]) std::abort();
  }
  return 0;
}
