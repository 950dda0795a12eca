/*
 * Fills one report by running the inspection steps in a fixed order, stopping after the encryption
 * flag and the information step when the document has no catalog to read.
 */
#include "resources.hpp"

namespace varnosta::render {

void inspect_resources(InspectionContext& context, InspectionReport& report) {
  report.encrypted = context.source().is_encrypted();
  detail::inspect_information(context, report);
  auto catalog = context.source().catalog();
  if (!catalog) return;
  const ModelDictionary& root = **catalog;
  detail::inspect_marked(context, root, report);
  detail::inspect_page_labels(context, root, report);
  detail::inspect_base_uri(context, root, report);
  // Outline, annotations and names draw on this one allowance by reference, so text taken by an
  // earlier step is gone for a later one.
  std::uint64_t budget = annotation_text_budget;
  detail::inspect_outline(context, root, report, budget);
  detail::inspect_annotations(context, report, budget);
  detail::inspect_transitions(context, report);
  detail::inspect_forms(context, root, report);
  detail::inspect_optional_content(context, root, report);
  detail::inspect_fonts(context, report);
  detail::inspect_names(context, root, report, budget);
}

}  // namespace varnosta::render
