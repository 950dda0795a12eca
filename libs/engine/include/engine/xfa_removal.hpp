#pragma once

#include "engine/batch_context.hpp"
#include "engine/engine_error.hpp"
#include "pdf/document.hpp"
#include "xfa/strip_xfa.hpp"
#include "xfa/xfa_kind.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

// Taking the XFA out of a form so that only its AcroForm remains, telling
// the user what went with it.
namespace varnosta::engine {

// The fields whose value differs from what the form's XFA data holds for
// them (text, check box and radio group items; a blank data text never
// counts). Read before the XFA is removed; 0 without XFA data.
std::uint64_t count_xfa_disagreements(const pdf::CosDocument& document);

// The notices of a removal, in the order the user reads them; nothing for
// an empty report with a readable template and no disagreements.
std::vector<std::string> xfa_removal_notes(const xfa::XfaRemovalReport& report, bool template_read,
                                           std::uint64_t disagreements);

// The AcroForm stands for the form once the engine laid it out, or when
// it has fields and asks no viewer to render the XFA.
bool has_static_form(const xfa::XfaKind& kind);

// Takes the XFA out of the working copy and appends the notices to the
// batch's. A failure of the removal is a WriteFailed error and adds no
// notice; the caller discards the working copy. `fields_from`, when given,
// is the document before its fields were flattened into the pages: what
// the fields held and showed is read there.
std::expected<void, EngineError> remove_xfa(pdf::CosDocument& document, BatchContext& context,
                                            const pdf::CosDocument* fields_from = nullptr);

}  // namespace varnosta::engine
