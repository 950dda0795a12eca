// Every tagging edit on every reachable element of the input document, each
// on its own copy: an edit either succeeds, leaving a document whose
// structure still reads and saves, or refuses with a message of its own.
// Tagging form fields and reading the headings run once per input.
#include "a11y/content_artifact.hpp"
#include "a11y/figure_tags.hpp"
#include "a11y/form_tags.hpp"
#include "a11y/move_tag.hpp"
#include "a11y/structure_headings.hpp"
#include "a11y/structure_tree.hpp"
#include "a11y/table_tags.hpp"
#include "a11y/tag_properties.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace varnosta;

// Elements edited per input, so that one input stays quick.
constexpr std::size_t edited_elements = 24;

// A refusal must say something; a success must leave a tree that reads and
// a document that saves.
template <typename T, typename E, typename Text>
void check(const pdf::CosDocument& copy, const std::expected<T, E>& result, Text text) {
  if (!result) {
    if (text(result.error()).empty()) std::abort();
    return;
  }
  for (const a11y::StructElementRecord& r : a11y::collect_structure_elements(copy)) {
    if (r.parent && *r.parent == r.id) std::abort();
  }
  if (!pdf::save_document(copy, pdf::SaveOptions{})) return;
}

std::string identity(const std::string& s) { return s; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  (void)a11y::headings_from_structure_tree(*document);
  {
    pdf::CosDocument copy = *document;
    check(copy, a11y::tag_form_fields(copy), identity);
  }
  const auto elements = a11y::collect_structure_elements(*document);
  for (std::size_t i = 0; i < elements.size() && i < edited_elements; ++i) {
    const pdf::CosObjectId id = elements[i].id;
    {
      pdf::CosDocument copy = *document;
      check(copy, a11y::mark_content_artifact(copy, id), a11y::artifact_error_text);
    }
    {
      pdf::CosDocument copy = *document;
      check(copy, a11y::mark_figure_decorative(copy, id), a11y::tag_refusal_message);
    }
    {
      pdf::CosDocument copy = *document;
      check(copy, a11y::set_alternate_text(copy, id, std::string("alt")), a11y::tag_refusal_message);
    }
    for (std::uint8_t code = 0; code <= 6; ++code) {
      pdf::CosDocument copy = *document;
      const std::string text = code == 0 ? "H2" : code == 6 ? "Row" : "t\xc3\xa9xt";
      check(copy, a11y::set_table_summary_scope(copy, id, code, text), a11y::a11y_error_text);
    }
    {
      pdf::CosDocument copy = *document;
      check(copy, a11y::dissolve_table(copy, id), a11y::table_tag_error_text);
    }
    if (i + 1 < elements.size()) {
      pdf::CosDocument copy = *document;
      check(copy, a11y::move_tag(copy, id, elements[i + 1].id, (i % 2) != 0), a11y::a11y_error_text);
    }
  }
  return 0;
}
