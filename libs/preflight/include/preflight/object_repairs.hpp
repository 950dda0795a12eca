#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"
#include "preflight/pdfa_finding.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

// The object repairs of the PDF/A conversion: actions, annotation flags,
// image interpolation and alternates, multimedia annotations and, for
// PDF/A-3b, the relationship of embedded files.
namespace varnosta::preflight {

struct PdfaRepairCounts {
  std::uint64_t removed_actions = 0;
  std::uint64_t flags_set = 0;
  // Of those, the annotations that were hidden (Invisible, Hidden, NoView or
  // ToggleNoView) and now show.
  std::uint64_t hidden_shown = 0;
  std::uint64_t images_cleared = 0;
  std::uint64_t multimedia_removed = 0;
  std::uint64_t embedded_files_marked = 0;
};

pdf::PdfResult<PdfaRepairCounts> repair_pdfa_objects(pdf::CosDocument& document, PdfaLevel level);

// Removes AA, a forbidden A, and sets the annotation flags to print and
// show, counting each in `counts`; true when the dictionary changed.
bool clean_actions_and_flags(const pdf::CosDocument& document, pdf::CosDictionary& dictionary, bool is_annotation,
                             std::optional<std::string_view> subtype, PdfaRepairCounts& counts);

// Null (dangling), or a dictionary whose chain holds a forbidden action.
bool action_value_is_forbidden(const pdf::CosDocument& document, const pdf::CosObject& value);

}  // namespace varnosta::preflight
