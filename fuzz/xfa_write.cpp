// A PDF from the input with a fixed laid-out form written into it: the
// writer reads the page tree, fields, optional content, AcroForm, usage
// rights and earlier pictures the file holds. A written document must save,
// reopen and hold the form's pages. An input that starts like a JPEG, PNG,
// GIF, BMP or TIFF file is instead the picture of a form written into a
// blank document, twice, so that the second run finds it by its digest.
#include "fuzzed_document.hpp"
#include "image-codecs/decoded_image.hpp"
#include "image-codecs/encode_image.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "xfa/form_writer.hpp"
#include "xfa/picture_probe.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace {

using namespace varnosta;

xfa::PageItem fill(double x, double y) { return xfa::PageItem{xfa::FillRect{x, y, 20, 10, 1, 0, 0}}; }

// A 2 x 2 RGBA picture with one clear pixel.
std::shared_ptr<const pdf::ByteBuffer> sample_png() {
  std::vector<std::uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 0};
  auto decoded = image::check_image_size(2, 2, image::ChannelLayout::Rgba, image::SampleType::U8, std::move(pixels));
  if (!decoded) __builtin_trap();
  auto file = image::encode_png(*decoded, image::SampleType::U8, image::ChannelLayout::Rgba, image::EncodeOptions{});
  if (!file) __builtin_trap();
  return std::make_shared<const pdf::ByteBuffer>(std::move(*file));
}

// The buffer is shared, not copied, so several items can show the same picture bytes. Only the
// horizontal place varies.
xfa::PageItem picture(std::shared_ptr<const pdf::ByteBuffer> bytes, double x) {
  return xfa::PageItem{xfa::Image{"fuzzed", std::move(bytes), x, 300, 40, 30}};
}

// Four uses of one picture: on each of two pages, once directly and once inside a view limit. The
// writer thus meets the same bytes again within a page and across pages.
xfa::LaidOutForm picture_form(std::shared_ptr<const pdf::ByteBuffer> bytes) {
  xfa::LaidOutForm form;
  for (int p = 0; p < 2; ++p) {
    xfa::LaidOutPage page;
    page.items.push_back(picture(bytes, 10));
    page.items.push_back(xfa::PageItem{xfa::ViewLimited{std::make_unique<xfa::PageItem>(picture(bytes, 60)), 0, 1}});
    form.pages.push_back(std::move(page));
  }
  return form;
}

// It has no pages, so a written document holds just the form's own.
constexpr std::string_view blank_pdf =
    "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\n"
    "endobj\ntrailer\n<< /Size 3 /Root 1 0 R >>\n%%EOF\n";

// The document and the form's structure are fixed and only the picture bytes vary, so every step
// must succeed. Bytes that merely begin like a picture may lead to warnings, but not to a refused
// write.
void write_picture(const std::uint8_t* data, std::size_t size) {
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(blank_pdf.begin(), blank_pdf.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) __builtin_trap();
  // One form serves both writes, so the second run is given exactly the bytes of the first.
  const xfa::LaidOutForm form = picture_form(std::make_shared<const pdf::ByteBuffer>(data, data + size));
  auto summary = xfa::write_form_pages(*document, form);
  if (!summary || summary->pages_written != 2) __builtin_trap();
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  if (!saved) __builtin_trap();
  // Saving and reopening in between makes the second run work from what the file holds, not from
  // anything kept in memory by the first.
  auto reopened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(*saved)),
                                     pdf::SecurityCredentials::none());
  if (!reopened) __builtin_trap();
  auto again = xfa::write_form_pages(*reopened, form);
  // Equal warnings mean that meeting the picture again in the file changes nothing in what is
  // reported about it.
  if (!again || again->warnings != summary->warnings) __builtin_trap();
}

// Puts text, view limits, a rounded box, a rotated group and a picture on each page, so one write
// passes through the writer's handling of each. The picture is encoded once and shared by both
// pages.
xfa::LaidOutForm sample_form() {
  const std::shared_ptr<const pdf::ByteBuffer> png = sample_png();
  xfa::LaidOutForm form;
  for (int p = 0; p < 2; ++p) {
    xfa::LaidOutPage page;
    page.area_name = "Page" + std::to_string(p + 1);
    xfa::TextRun run;
    // The parentheses delimit strings in PDF syntax, and the UTF-8 sequences stand for the euro
    // sign and a Chinese character, so the text goes beyond ASCII.
    run.text = "Total (\xe2\x82\xac) \xe4\xb8\xad";
    run.font_size = 10;
    run.x = 72;
    run.baseline = 100;
    page.items.push_back(xfa::PageItem{run});
    // This item and the next carry opposite flags, so both kinds of view limit occur on the page.
    page.items.push_back(xfa::PageItem{xfa::ViewLimited{std::make_unique<xfa::PageItem>(fill(10, 10)), 1, 0}});
    page.items.push_back(xfa::PageItem{xfa::ViewLimited{std::make_unique<xfa::PageItem>(fill(40, 10)), 0, 1}});
    auto box = std::make_unique<xfa::RoundedBoxRecord>();
    box->x = 10;
    box->y = 200;
    box->w = 100;
    box->h = 50;
    box->stroke_thickness = 1;
    // Corners 0 and 1 share a radius but only corner 1 is inverted; the other two keep their
    // defaults. One box thus mixes three kinds of corner.
    box->radii[0] = 5;
    box->inverted[1] = 1;
    box->radii[1] = 5;
    page.items.push_back(xfa::PageItem{xfa::RoundedBox{std::move(box)}});
    auto group = std::make_unique<xfa::RotatedGroupRecord>();
    // The anchor is also the position of the group's only item. No angle is set here, so the
    // record's default applies.
    group->anchor_x = 100;
    group->anchor_y = 100;
    group->items.push_back(fill(100, 100));
    page.items.push_back(xfa::PageItem{xfa::RotatedGroup{std::move(group)}});
    page.items.push_back(picture(png, 200));
    form.pages.push_back(std::move(page));
  }
  return form;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The leading bytes decide before any attempt to open the input as a PDF, so each input takes
  // just one of the two routes.
  if (xfa::sniff_form_image_kind(std::span(data, size)) != xfa::FormImageKind::Other) {
    write_picture(data, size);
    return 0;
  }
  auto document = fuzz_pdf::open_fuzzed_document(data, size);
  if (!document) return 0;
  // Built on the first input that gets this far and kept for later ones, which saves encoding the
  // picture each time. It is const, so no input can alter it for the next.
  static const xfa::LaidOutForm form = sample_form();
  auto summary = xfa::write_form_pages(*document, form);
  // Here the document comes from the input, so a refusal to write or save is an accepted outcome,
  // unlike in write_picture. Once a write succeeds, though, its page count must match the form.
  if (!summary) return 0;
  if (summary->pages_written != form.pages.size()) __builtin_trap();
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  if (!saved) return 0;
  auto reopened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(*saved)),
                                     pdf::SecurityCredentials::none(), 1 << 20);
  if (!reopened) return 0;  // an encrypted input is saved under its own handler
  (void)xfa::write_form_pages(*reopened, form);
  // Writes the same form over the first run's output, so the writer meets its own pages and
  // pictures in a file. The result is ignored, as either outcome is allowed.
  return 0;
}
