// Fuzzes hairline repair over two pages whose content, form (dictionary
// entries and content), Type 3 glyph and tiling pattern are fuzzed; page 1
// is chosen (sometimes twice), page 2 draws the same form and a comment
// appearance draws a form of its own. Whatever the input: page 2's content
// and the forms the second page and the appearance draw keep their objects,
// a call with no fix leaves page 1's Contents as it was, and a page stream
// written again reads back whole.
#include "content/content_operation.hpp"
#include "cut_input.hpp"
#include "edit/fix_hairlines.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;

const pdf::CosObject* page_entry(const pdf::CosDocument& document, std::uint32_t page, std::string_view key,
                                 pdf::SharedObject& holder) {
  holder = pdf::get_object(document, page, 0);
  const pdf::CosDictionary* dict = holder ? holder->as_dictionary() : nullptr;
  return dict != nullptr ? dict->get(key) : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const std::vector<std::string> parts = fuzz_pdf::cut_input(data, size, 5);
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Resources << /XObject << /Fm 7 0 R "
      "/Sh 8 0 R /Ap 10 0 R >> /Font << /T3 11 0 R >> /Pattern << /P1 13 0 R >> /ExtGState << /G << /LW 0 >> >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R /Resources << /XObject << /Sh 8 0 R >> >> "
      "/Annots [<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /AP << /N 9 0 R >> >>] >>",
      fuzz_pdf::stream("", parts[0]),
      fuzz_pdf::stream("", "0.1 w 0 0 m 1 1 l S /Sh Do"),
      fuzz_pdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /Fm 7 0 R /Sh 8 0 R >> "
                       ">> " + parts[1],
                       parts[2]),
      fuzz_pdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 w 0 0 m 1 1 l S"),
      fuzz_pdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /Ap 10 0 R >> >>",
                       "/Ap Do"),
      fuzz_pdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 w 0 0 m 1 1 l S"),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /CharProcs << /a 12 0 R >> " + parts[3] + " >>",
      fuzz_pdf::stream("", parts[4]),
      fuzz_pdf::stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 9 9] /XStep 9 /YStep 9", parts[5]),
  };
  auto opened = fuzz_pdf::open_bodies(bodies);
  if (!opened) return 0;
  pdf::CosDocument& document = *opened;
  const pdf::SharedObject page_two = pdf::get_object(document, 4, 0);
  const pdf::SharedObject shared = pdf::get_object(document, 8, 0);
  const pdf::SharedObject appearance = pdf::get_object(document, 10, 0);
  pdf::SharedObject before_holder;
  const pdf::CosObject* before = page_entry(document, 3, "Contents", before_holder);
  const pdf::CosObject contents_before = before != nullptr ? pdf::clone_object(*before) : pdf::CosObject::null();

  varnosta::edit::HairlineOptions options{static_cast<double>(size % 7) / 4, 0.25 + static_cast<double>(size % 5),
                                          (size & 1) != 0, (size & 2) != 0};
  std::vector<std::uint64_t> pages = {0};
  if ((size & 4) != 0) pages.push_back(0);
  auto report = varnosta::edit::fix_hairlines(document, pages, options);
  if (!report) std::abort();  // the checks pass for these options and pages
  if (pdf::get_object(document, 4, 0) != page_two || pdf::get_object(document, 8, 0) != shared ||
      pdf::get_object(document, 10, 0) != appearance) {
    std::abort();
  }
  if (report->pages_changed > pages.size()) std::abort();
  pdf::SharedObject after_holder;
  const pdf::CosObject* after = page_entry(document, 3, "Contents", after_holder);
  if (report->strokes_fixed == 0) {
    if (after == nullptr || !(*after == contents_before)) std::abort();
    return 0;
  }
  // A page stream written again reads back whole.
  if (after != nullptr && !(*after == contents_before) && after->as_reference() != nullptr) {
    const pdf::SharedObject stream = pdf::resolve_object(document, *after);
    if (stream && stream->as_stream() != nullptr) {
      pdf::DecodeBudget budget = pdf::default_decode_budget();
      auto decoded = pdf::decode_stream_budgeted(budget, document, *stream->as_stream());
      if (!decoded || varnosta::content::parse_content(*decoded, {}).skipped != 0) std::abort();
    }
  }
  return 0;
}
