#pragma once

#include "engine/edit_action.hpp"
#include "engine/engine_error.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <optional>

// The colour conversion kind of the batch runner.
namespace varnosta::engine {

// The result of the kind's edit; nothing for a kind this does not run. A
// conversion that rewrote no operator and converted no image is refused, so
// the document stays as it was.
std::optional<std::expected<void, EngineError>> run_colour_edit(pdf::CosDocument& working, const EditAction& action);

}  // namespace varnosta::engine
