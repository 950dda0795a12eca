/*
 * Declares the steps that inspect_resources runs in turn, which pass results on only through the
 * report and a text budget. Steps that take the catalog read entries below it, while the others
 * work from the context alone. Each adds to or replaces its own part of the report.
 */
#pragma once

#include "render/inspect/inspect_document.hpp"
#include "render/inspect/inspection_context.hpp"

// The steps of the resource inspection, each absorbing its own errors.
namespace varnosta::render::detail {

void inspect_information(InspectionContext& context, InspectionReport& report);
void inspect_marked(InspectionContext& context, const ModelDictionary& catalog, InspectionReport& report);
void inspect_page_labels(InspectionContext& context, const ModelDictionary& catalog, InspectionReport& report);
void inspect_base_uri(InspectionContext& context, const ModelDictionary& catalog, InspectionReport& report);
// The budget is reset to its full value on entry, so this step has to run before the others that
// share it.
void inspect_outline(InspectionContext& context, const ModelDictionary& catalog, InspectionReport& report,
                     std::uint64_t& budget);
void inspect_annotations(InspectionContext& context, InspectionReport& report, std::uint64_t& budget);
void inspect_transitions(InspectionContext& context, InspectionReport& report);
void inspect_forms(InspectionContext& context, const ModelDictionary& catalog, InspectionReport& report);
void inspect_optional_content(InspectionContext& context, const ModelDictionary& catalog, InspectionReport& report);
void inspect_fonts(InspectionContext& context, InspectionReport& report);
void inspect_names(InspectionContext& context, const ModelDictionary& catalog, InspectionReport& report,
                   std::uint64_t& budget);

}  // namespace varnosta::render::detail
