#pragma once

#include "tovrin-interpret/device.hpp"
#include "tovrin-interpret/function.hpp"

#include "tovrin-syntax/page.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// Graphics-state parameter dictionaries (the gs operator).
namespace tovrin::interpret {

class InterpContext;

// Absent (identity), one function for every component, or four.
struct InterpTransferFunction {
  std::vector<InterpFunction> functions;
  bool per_component() const { return functions.size() == 4; }
};

std::optional<InterpBlendMode> blend_mode_from_name(std::string_view name);
// Every entry finite and not negative with one at least not zero, zeros
// made 0.01; else empty (a solid line).
syntax::SmallVector<float, 4> read_dash_array(const syntax::SyntaxArray& array);

// Writes the honoured entries into the top state. `skipped`, when given,
// hears the key of each honoured entry whose value was not usable.
void apply_ext_gstate(const syntax::SyntaxDict& dict, InterpContext& context, const syntax::SyntaxResources& resources,
                      const std::function<void(std::string_view)>& skipped = {});

}  // namespace tovrin::interpret
