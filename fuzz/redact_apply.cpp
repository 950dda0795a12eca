// A fuzzed file gets a redaction mark over the whole of its first page,
// which is then applied: either the application refuses, or nothing is
// left under the mark and no mark is left.
#include "content/pages.hpp"
#include "pdf/open_document.hpp"
#include "redact/apply.hpp"
#include "redact/marks.hpp"
#include "redact/sanitize.hpp"

#include <cstddef>
#include <cstdint>

// Builds one Redact annotation, makes it the first page's only annotation, applies the marks and
// lists what remains. Input that does not open, has no usable first page or is refused ends the
// run quietly; a mark still listed on page 0 traps.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 18);
  if (!document) return 0;
  const std::vector<pdf::CosObjectId> pages = content::list_page_ids(*document);
  if (pages.empty()) return 0;
  const pdf::SharedObject page = pdf::get_object(*document, pages[0].number, pages[0].generation);
  if (!page || page->as_dictionary() == nullptr) return 0;
  pdf::CosDictionary mark;
  pdf::dict_set(mark, "Type", pdf::CosObject::name("Annot"));
  pdf::dict_set(mark, "Subtype", pdf::CosObject::name("Redact"));
  // The square runs 100000 units each way from the origin, so it covers an ordinary page wherever
  // its box starts.
  pdf::dict_set(mark, "Rect",
                pdf::CosObject::array({pdf::CosObject::integer(-100000), pdf::CosObject::integer(-100000),
                                       pdf::CosObject::integer(100000), pdf::CosObject::integer(100000)}));
  pdf::dict_set(mark, "IC", pdf::CosObject::array({pdf::CosObject::integer(0)}));
  const pdf::CosObjectId id = pdf::add_new_object(*document, pdf::CosObject::dictionary(std::move(mark)));
  // The edit is made on a copy of the page object and reaches the document only through
  // replace_object.
  pdf::CosObject changed = *page;
  // This replaces any annotations the page had, so marks from the input cannot mix with this one.
  pdf::dict_set(*changed.as_dictionary(), "Annots",
                pdf::CosObject::array({pdf::CosObject::reference(id.number, id.generation)}));
  if (!pdf::replace_object(*document, pages[0].number, pages[0].generation, std::move(changed))) return 0;
  auto report = redact::apply_redaction_marks(*document, std::vector<std::uint64_t>{0});
  if (!report) return 0;
  // Marks on other pages may stay, since only page index 0 was passed to be applied.
  for (const redact::RedactionMark& left : redact::list_redaction_marks(*document)) {
    if (left.page_index == 0) __builtin_trap();
  }
  return 0;
}
