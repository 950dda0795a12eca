#pragma once

#include "engine/edit_action.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <optional>
#include <string>

namespace varnosta::annot_tool {

// The measurement and 3D actions of an actions file: AddMeasurement,
// SetMeasurementScale and Add3dModel (whose "model" and "poster" name
// files). Nothing for another kind; the refusal's text for a bad one.
std::expected<std::optional<engine::EditAction>, std::string> measure_action_of(const nlohmann::json& value);

}  // namespace varnosta::annot_tool
