#pragma once

#include "engine/batch_context.hpp"
#include "engine/edit_action.hpp"
#include "engine/engine_error.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <optional>
#include <string>
#include <vector>

// The measurement and 3D kinds of the batch runner: a measured distance,
// perimeter or area, a page's measurement viewports, and a 3D model with
// its poster.
namespace varnosta::engine {

// The result of the kind's edit; nothing for a kind this does not run.
std::optional<std::expected<void, EngineError>> run_measure_model_edit(pdf::CosDocument& working,
                                                                       const EditAction& action,
                                                                       BatchContext& context);
bool measure_model_edit_runs(EditKind kind);

// The picked poster made an object of the working copy, with the model's
// rectangle fitted to its proportions.
struct PlacedPoster {
  pdf::CosObjectId object;
  double width = 0;
  double height = 0;
  std::array<double, 4> place{};
  bool is_image = false;
  // What a picture leaves out of its file.
  std::vector<std::string> notes;
};
std::expected<PlacedPoster, EngineError> place_poster(pdf::CosDocument& working, const std::array<double, 4>& rect,
                                                      const StampSource& poster);

}  // namespace varnosta::engine
