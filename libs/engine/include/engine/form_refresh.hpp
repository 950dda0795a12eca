#pragma once

#include "engine/batch_context.hpp"
#include "engine/engine_error.hpp"
#include "engine/form_script_runner.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "xfa/datasets_writer.hpp"
#include "xfa/xfa_error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

// Bringing a form up to date after its XFA data changed inside a batch (an
// imported data file, a picture written into an image field): the form's
// scripts and layout react, and the AcroForm fields take the values the
// data now holds.
namespace varnosta::engine {

// The fields that took a new value from the document's XFA data, by fully
// qualified name in the order the values were set. Runs no script; empty
// when the values could be set but the recalculation after them failed.
std::vector<std::string> take_values_from_xfa_data(pdf::CosDocument& document);

// Relays the form out and finishes its script run (with its calculations
// after an import) when the batch holds the loaded XFA form, then takes
// the data's values into the fields. After an import into a form the batch
// did not load, the fields the data does not fill are emptied. What goes
// wrong on the way is reported in the batch's script messages; only the
// caller's errors fail.
std::expected<void, EngineError> refresh_form_after_data_change(
    pdf::CosDocument& working, BatchContext& context, bool imported,
    const FormScriptServices& services = xfa_script_services());

// The packet object the batch's XFA writer record names, which the next
// write may overwrite; none before the batch's first write.
std::optional<pdf::CosObjectId> writer_record_packet(const std::array<std::uint32_t, 3>& record);

// The picture writer's outcome, or WriteFailed with the XFA error's text.
std::expected<xfa::DatasetsWriteOutcome, EngineError> xfa_picture_write_error(
    std::expected<xfa::DatasetsWriteOutcome, xfa::XfaError> result);

}  // namespace varnosta::engine
