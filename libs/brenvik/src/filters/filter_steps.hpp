#pragma once

#include "brenvik/model_error.hpp"
#include "brenvik/model_object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

// The steps of the filter chain. Each consumes its input and produces the
// next buffer; `limit`, when given, bounds what a step may produce (the
// chain checks the limit again after every step).
namespace brenvik::filters {

using Input = std::span<const std::uint8_t>;
using StepResult = std::expected<ModelBytes, ModelError>;

// Flate and LZW swallow decoding their faults and give what was decoded before them;
// with a limit they stop after limit + 1 bytes.
ModelBytes inflate(Input input, std::optional<std::uint64_t> limit);
StepResult lzw(Input input, std::optional<std::uint64_t> limit, bool early_change);
StepResult brotli(Input input, std::optional<std::uint64_t> limit);
StepResult ascii85(Input input, std::optional<std::uint64_t> limit);
StepResult ascii_hex(Input input, std::optional<std::uint64_t> limit);
StepResult run_length(Input input, std::optional<std::uint64_t> limit);

// The capacity a decoder's output starts with: twice the input, capped at
// limit + 1.
std::size_t initial_capacity(std::size_t input_size, std::optional<std::uint64_t> limit);
// limit + 1 saturating; the largest count without a limit.
std::uint64_t stop_after(std::optional<std::uint64_t> limit);

}  // namespace brenvik::filters
