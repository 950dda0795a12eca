#pragma once

#include <base/siphash.hpp>

#include <cstdint>
#include <string_view>

namespace brenvik {

// The key of every hash table of the model, drawn once per process.
const base::SipKey& model_hash_key();

std::uint64_t model_hash_bytes(std::string_view bytes);

}  // namespace brenvik
