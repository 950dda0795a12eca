// Evaluates the input as an optional-content membership dictionary (its
// visibility expression, policy and groups) against a document whose
// groups 10 to 19 are known and the odd ones off.
#include "tovrin-interpret/optional_content.hpp"

#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Wraps the input as object 1 of a minimal PDF, opens that and resolves the object, so the
// evaluators receive parsed objects. An array is evaluated as an expression; a dictionary is first
// pushed as a property, then read as a membership, on the same state.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrin;
  if (size > 1 << 16) return 0;
  const std::string body(reinterpret_cast<const char*>(data), size);
  std::string pdf = "%PDF-1.7\n";
  // Taken before the object is appended, because the cross-reference entry must hold where "1 0
  // obj" starts: the header is 9 bytes, so the entry reads 0000000009.
  const std::size_t at = pdf.size();
  pdf += "1 0 obj\n" + body + "\nendobj\n";
  const std::size_t xref = pdf.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
  pdf += std::string("xref\n0 2\n0000000000 65535 f \n") + entry + "trailer\n<< /Size 2 >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(pdf.begin(), pdf.end());
  auto doc = syntax::syntax_pdf_open(bytes, {});
  if (!doc) return 0;
  const auto object = syntax::syntax_resolve_typed<syntax::SyntaxObject>(*doc->xref, {1, 0}, syntax::SyntaxContext(doc->xref));
  if (!object) return 0;
  interpret::InterpOptionalContent state = interpret::empty_optional_content();
  // Hidden groups are known as well: 12 goes into known only, 13 into both sets.
  for (std::int32_t n = 10; n < 20; ++n) {
    state.known.insert({n, 0});
    if (n % 2 == 1) state.hidden.insert({n, 0});
  }
  if (const auto* array = object->as_array()) (void)interpret::evaluate_visibility_expression(state, *array, 0);
  if (const auto* dict = object->as_dict()) {
    interpret::push_oc_for_property(state, *dict, {1, 0});
    interpret::read_optional_content_membership(state, *dict);
  }
  return 0;
}
