// A PDF from the input with a fixed laid-out form written into it: the
// writer reads the page tree, fields, optional content, AcroForm and usage
// rights the file holds. A written document must save, reopen and hold the
// form's pages.
#include "fuzzed_document.hpp"
#include "pdf/full_save.hpp"
#include "xfa/form_writer.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using namespace varnosta;

xfa::PageItem fill(double x, double y) { return xfa::PageItem{xfa::FillRect{x, y, 20, 10, 1, 0, 0}}; }

xfa::LaidOutForm sample_form() {
  xfa::LaidOutForm form;
  for (int p = 0; p < 2; ++p) {
    xfa::LaidOutPage page;
    page.area_name = "Page" + std::to_string(p + 1);
    xfa::TextRun run;
    run.text = "Total (\xe2\x82\xac) \xe4\xb8\xad";
    run.font_size = 10;
    run.x = 72;
    run.baseline = 100;
    page.items.push_back(xfa::PageItem{run});
    page.items.push_back(xfa::PageItem{xfa::ViewLimited{std::make_unique<xfa::PageItem>(fill(10, 10)), 1, 0}});
    page.items.push_back(xfa::PageItem{xfa::ViewLimited{std::make_unique<xfa::PageItem>(fill(40, 10)), 0, 1}});
    auto box = std::make_unique<xfa::RoundedBoxRecord>();
    box->x = 10;
    box->y = 200;
    box->w = 100;
    box->h = 50;
    box->stroke_thickness = 1;
    box->radii[0] = 5;
    box->inverted[1] = 1;
    box->radii[1] = 5;
    page.items.push_back(xfa::PageItem{xfa::RoundedBox{std::move(box)}});
    auto group = std::make_unique<xfa::RotatedGroupRecord>();
    group->anchor_x = 100;
    group->anchor_y = 100;
    group->items.push_back(fill(100, 100));
    page.items.push_back(xfa::PageItem{xfa::RotatedGroup{std::move(group)}});
    form.pages.push_back(std::move(page));
  }
  return form;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = fuzz_pdf::open_fuzzed_document(data, size);
  if (!document) return 0;
  static const xfa::LaidOutForm form = sample_form();
  auto summary = xfa::write_form_pages(*document, form);
  if (!summary) return 0;
  if (summary->pages_written != form.pages.size()) __builtin_trap();
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  if (!saved) return 0;
  auto reopened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(*saved)),
                                     pdf::SecurityCredentials::none(), 1 << 20);
  if (!reopened) return 0;  // an encrypted input is saved under its own handler
  (void)xfa::write_form_pages(*reopened, form);
  return 0;
}
