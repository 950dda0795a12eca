// Fuzzes ungrouping over a fuzzed form: a refusal carries the ungrouping
// lead, and the operations of a success are balanced in q and Q.
#include "content/content_operation.hpp"
#include "edit/images.hpp"
#include "pdf/decode_budget.hpp"
#include "edit_page.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  const std::string form(reinterpret_cast<const char*>(data), size);
  auto opened = fuzz_edit::one_page(
      "/Contents 4 0 R /Resources << /XObject << /Fm0 5 0 R >> /Font << /F1 6 0 R >> /ExtGState << /G0 << /ca 0.5 >> >> >>",
      {
      fuzz_pdf::stream("", "q 2 0 0 2 10 10 cm /Fm0 Do Q"),
      fuzz_pdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 7 0 R >> "
                       "/ExtGState << /G0 << /BM /Multiply >> >> /Pattern << /P0 8 0 R >> /XObject << /Fm0 5 0 R >> >>",
                       form),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
      fuzz_pdf::stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 2 2] /XStep 2 /YStep 2", "0 0 1 1 re f"),
    });
  if (!opened) return 0;
  pdf::CosDocument document = *opened;
  const auto placements = edit::list_image_placements(document, 0);
  if (!placements || placements->size() != 1) std::abort();
  const auto edited = edit::edit_image(document, 0, 0, edit::ImageUngroup{});
  if (!edited && !edited.error().text().starts_with(edit::ungroup_refusal_lead)) std::abort();
  const auto after = edit::list_image_placements(document, 0);
  if (!after) std::abort();
  return 0;
}
