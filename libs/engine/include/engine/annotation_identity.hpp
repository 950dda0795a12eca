#pragma once

#include "engine/batch_context.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnosta::engine {

// The identity of a new comment: a random (version 4) UUID as its name and
// the batch's modification date.
struct AnnotationIdentity {
  std::string name;
  std::optional<std::string> modification_date;
};

// The SplitMix64 output of a state.
std::uint64_t splitmix64_mix(std::uint64_t state);

// The UUID drawn from a seed and a counter.
std::string annotation_identity_name(std::uint64_t seed, std::uint64_t counter);

// A fresh identity; the context's counter grows by 2.
AnnotationIdentity new_annotation_identity(BatchContext& context);

}  // namespace varnosta::engine
