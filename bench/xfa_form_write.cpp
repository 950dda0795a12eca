// The static form writer beside the rewrite a user would run on its
// output: a generated 500-page laid-out form of 200 items a page (text
// runs, fills, lines, boxes, screen- and print-only items, turned groups and
// 20 fields: text fields and check buttons) written into a blank document
// and saved, then `qpdf OUT copy.pdf`
// rewriting the result. Prints both times, the ratio and peak memory.
#include "bench_support.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "xfa/form_writer.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace varnosta;

// Builds a form in memory, then has a child process open a blank PDF, add the form's pages, save
// the result and send its time back. The parent builds both the form and the blank bytes before
// the clock starts, so neither is timed. The child leaves out.pdf on disk, and the parent can run
// qpdf only after the child has finished. The item mix depends only on the index within the page,
// so every page has the same layout.
xfa::LaidOutForm generated_form() {
  xfa::LaidOutForm form;
  for (int p = 0; p < 500; ++p) {
    xfa::LaidOutPage page;
    page.area_name = "Page1";
    for (int i = 0; i < 200; ++i) {
      // Four columns of 50 rows: item 0 sits at (20, 20), item 49 at y 755 and item 199 at x 440.
      // Items are at most 120 wide and about 12 high on a pitch of 140 by 15, so neighbours do not
      // overlap.
      const double y = 20 + (i % 50) * 15;
      const double x = 20 + (i / 50) * 140;
      if (i % 10 == 9) {
        // Every tenth item a field: text fields and check buttons in turn.
        xfa::WidgetRecord w;
        w.x = x;
        w.y = y;
        w.w = (i / 10) % 2 == 0 ? 120 : 12;
        w.h = 12;
        w.field_name = fmt::format("f{}", i);
        // The field name repeats on each page (f9 on all 500), so the page number in the path is
        // what tells the fields apart. The path counts pages from 1.
        w.som_path = fmt::format("form1[0].page{}[0].f{}[0]", p + 1, i);
        if ((i / 10) % 2 == 0) {
          w.kind.kind = xfa::WidgetKind::Text;
          w.value = fmt::format("Value {}", i);
          w.max_length = 40;
        } else {
          w.kind.kind = xfa::WidgetKind::CheckBox;
          w.kind.on_value = "1";
          w.items = {"1", "0"};
          // Check buttons fall on i = 19, 39, 59 and so on, so dividing by 20 alternates them: 19
          // gives 0 and is on, 39 gives 1 and is off.
          w.value = (i / 20) % 2 == 0 ? "1" : "0";
        }
        page.items.push_back(xfa::PageItem{xfa::Widget{std::make_unique<xfa::WidgetRecord>(std::move(w))}});
        continue;
      }
      // Indices ending in 9 never get here, so the shares are not exact eighths. Item 39, for
      // example, would be a turned group but is already a field.
      switch (i % 8) {
        case 0:
        case 1:
        case 2: {
          xfa::TextRun run;
          run.text = fmt::format("Field {} on page {}", i, p + 1);
          run.font_size = 9;
          run.family = static_cast<std::uint8_t>(i % 3);
          run.x = x;
          run.baseline = y + 9;
          page.items.push_back(xfa::PageItem{run});
          break;
        }
        case 3: page.items.push_back(xfa::PageItem{xfa::FillRect{x, y, 120, 12, 0.9, 0.9, 1}}); break;
        case 4: page.items.push_back(xfa::PageItem{xfa::Line{x, y + 12, x + 120, y + 12, 0.5, 0, 0, 0, 0}}); break;
        case 5: {
          auto box = std::make_unique<xfa::RoundedBoxRecord>();
          box->x = x;
          box->y = y;
          box->w = 120;
          box->h = 12;
          box->stroke_thickness = 0.5;
          for (double& r : box->radii) r = 2;
          page.items.push_back(xfa::PageItem{xfa::RoundedBox{std::move(box)}});
          break;
        }
        case 6: {
          auto inner = std::make_unique<xfa::PageItem>(xfa::PageItem{xfa::FillRect{x, y, 10, 10, 1, 0, 0}});
          // In this case i % 16 is either 6 or 14, so the flag alternates: item 6 gets 1 and item
          // 14 gets 0.
          page.items.push_back(xfa::PageItem{xfa::ViewLimited{std::move(inner), std::uint8_t(i % 16 == 6), 1}});
          break;
        }
        default: {
          auto group = std::make_unique<xfa::RotatedGroupRecord>();
          group->anchor_x = x;
          group->anchor_y = y;
          xfa::TextRun run;
          run.text = "turned";
          run.font_size = 8;
          run.x = x;
          run.baseline = y;
          group->items.push_back(xfa::PageItem{run});
          page.items.push_back(xfa::PageItem{xfa::RotatedGroup{std::move(group)}});
        }
      }
    }
    form.pages.push_back(std::move(page));
  }
  return form;
}

}  // namespace

int main() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("bench-xfa-form-write-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const std::string out_path = (dir / "out.pdf").string();
  // The page tree starts with no kids, so the pages in the saved file are just those the writer
  // adds.
  const std::string blank = bench::pdf_file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  const xfa::LaidOutForm form = generated_form();

  double seconds = 0;
  const bench::ChildRun ours = bench::run_in_child(600, [&]() {
    const auto start = bench::Clock::now();
    auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(blank.begin(), blank.end()),
                                       pdf::SecurityCredentials::none());
    if (!document) throw std::runtime_error("the blank document did not open");
    auto summary = xfa::write_form_pages(*document, form);
    if (!summary) throw std::runtime_error(xfa::fmt_xfa_error(summary.error()));
    // 10,000 fields are expected. Without this check a writer that dropped fields would pass as a
    // faster one.
    if (summary->fields_written != 500 * 20) throw std::runtime_error("not every field was written");
    auto saved = pdf::save_document(*document, pdf::SaveOptions{});
    if (!saved) throw std::runtime_error(saved.error().text());
    // The unnamed stream is destroyed at the end of this statement, which closes the file. The
    // write is therefore inside the measured time, and qpdf later finds a finished file.
    std::ofstream(out_path, std::ios::binary).write(reinterpret_cast<const char*>(saved->data()),
                                                    static_cast<std::streamsize>(saved->size()));
    // The child's variables do not reach the parent, so the time travels back as raw bytes and is
    // decoded there as a double.
    return bench::value_bytes(bench::seconds_since(start));
  });
  if (!ours.ran) {
    std::fprintf(stderr, "the form was not written\n");
    return 1;
  }
  seconds = bench::value_from<double>(ours.output).value_or(0);
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, 3);
  const bench::Timed qpdf = bench::time_run({"qpdf", out_path, (dir / "copy.pdf").string()}, qpdf_start);
  // Above 1 the ratio means the writer took longer than qpdf: 1.2 s against 0.8 s prints 1.50. A
  // qpdf time of zero or less prints 0.00 instead of dividing.
  fmt::print("form write: 500 pages of 200 items (20 fields a page) written and saved in {:.3f} s, peak {} KiB ({} bytes); "
             "qpdf rewrites it in {:.3f} s, peak {} KiB (exit {}); ratio {:.2f}\n",
             seconds, ours.max_rss_kib, std::filesystem::file_size(out_path), qpdf.seconds, qpdf.rss_kib, qpdf.status,
             qpdf.seconds > 0 ? seconds / qpdf.seconds : 0.0);
  // Has to follow the print, which still asks for the size of out.pdf.
  std::filesystem::remove_all(dir);
  return 0;
}
