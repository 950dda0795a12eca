// Fuzzes the hairline scan: the output it writes must parse, and it never
// fixes more strokes than the content has (paths stroked and text shown).
#include "content/content_operation.hpp"
#include "edit/object_edits.hpp"
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// Runs one scan over the raw input as page content, then parses the input and the rewritten output
// separately and compares their operation counts with the number of fixes reported.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  static const std::string file = fuzz_pdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      fuzz_pdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 w 0 0 m 1 1 l S"),
  });
  // Built on the first call and shared by all later inputs; being const, it carries no change from
  // one input to the next.
  static const auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end()),
                                                  pdf::SecurityCredentials::none());
  if (!document) std::abort();
  if (size > 65536) return 0;
  pdf::CosDictionary resources;
  pdf::CosDictionary xobjects, states, thin;
  pdf::dict_set(xobjects, "Fm", pdf::CosObject::reference(4, 0));
  // Lets the input select a thin line width through "/G0 gs", without a w operator.
  pdf::dict_set(thin, "LW", pdf::CosObject::real(0.01));
  pdf::dict_set(states, "G0", pdf::CosObject::dictionary(thin));
  pdf::dict_set(resources, "XObject", pdf::CosObject::dictionary(xobjects));
  pdf::dict_set(resources, "ExtGState", pdf::CosObject::dictionary(states));
  edit::FormCopyTable copies;
  copies.redirect = true;
  copies.copies[edit::FormDrawing{.name = "Fm"}] = "Fm2";
  edit::Type3GlyphUses glyphs;
  edit::HairlineState state;
  state.glyph_uses = &glyphs;
  std::vector<edit::FormUse> forms;
  const std::span<const std::uint8_t> input(data, size);
  const auto result = edit::scan_content_hairlines(input, state, {0.5, 0.5}, &resources, *document, forms, &copies);
  const auto original = content::parse_content(input, {});
  std::uint64_t strokes = 0;
  for (const auto& op : original.operations) {
    const std::string& o = op.op;
    // Counts an upper bound: text operators count whatever the render mode, so fills and invisible
    // text raise it too.
    if (o == "S" || o == "s" || o == "B" || o == "b" || o == "B*" || o == "b*") ++strokes;
    if (o == "Tj" || o == "TJ" || o == "'" || o == "\"") ++strokes;  // stroked text
  }
  if (result.fixed > strokes) std::abort();
  if (result.content) {
    const auto again = content::parse_content(*result.content, {});
    if (again.skipped != 0) std::abort();
    // Each fix must add exactly two operations: an input of 4 operations with one fix has to read
    // back as 6. Content returned with no fix must keep the count.
    if (again.operations.size() != original.operations.size() + 2 * result.fixed) std::abort();
  } else if (!result.content && result.fixed != 0) {
    std::abort();
  }
  // The state outlives the scan, so input that saves without restoring shows here whether the
  // stack stayed bounded.
  if (state.saved.size() > edit::hairline_save_limit) std::abort();
  return 0;
}
