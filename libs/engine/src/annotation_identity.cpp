/*
 * Derives annotation names from the batch's seed and counter by SplitMix64 mixing, so equal pairs
 * give equal names.
 */
#include "engine/annotation_identity.hpp"

#include <fmt/format.h>

namespace varnosta::engine {
namespace {

constexpr std::uint64_t golden_gamma = 0x9E3779B97F4A7C15ULL;

}  // namespace

std::uint64_t splitmix64_mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::string annotation_identity_name(std::uint64_t seed, std::uint64_t counter) {
  const std::uint64_t base = seed + counter * golden_gamma;
  const std::uint64_t a = splitmix64_mix(base + golden_gamma);
  const std::uint64_t b = splitmix64_mix(base + 2 * golden_gamma);
  // Has the form of a version 4 UUID: the 4 is fixed, and the fourth group stays within 8000 to
  // bfff.
  return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", a >> 32, (a >> 16) & 0xFFFF,
                     a & 0xFFF, ((b >> 48) & 0x3FFF) | 0x8000, b & 0xFFFFFFFFFFFFULL);
}

AnnotationIdentity new_annotation_identity(BatchContext& context) {
  AnnotationIdentity identity;
  identity.name = annotation_identity_name(context.seed, context.counter);
  // Each name uses two multiples of golden_gamma: counter 0 takes 1 and 2, counter 2 takes 3 and
  // 4, so none is shared.
  context.counter += 2;
  identity.modification_date = context.modification_date;
  return identity;
}

}  // namespace varnosta::engine
