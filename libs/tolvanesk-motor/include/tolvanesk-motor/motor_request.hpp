#pragma once

#include "motor-protocol/protocol.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The dispatcher's argument and its answer.
namespace tolvanesk::motor {

// One request. The caller owns everything; the dispatcher borrows it for the
// call and keeps nothing.
struct MotorRequest {
  Operation operation = Operation::Recursos;
  // The input files in the order the page sent them; the caller guarantees
  // the operation's input count.
  std::span<const ByteView> inputs;
  // Always a JSON object (an empty or blank options text is an empty object).
  const nlohmann::json& options;
  // The buffers that hold the inputs, where the caller has them shared
  // (the worker's files): entry i, when present, holds exactly inputs[i], and
  // an operation may keep it for its document instead of a copy of the
  // bytes. Empty, or shorter than the inputs, where the caller lends views
  // only.
  std::span<const std::shared_ptr<const std::vector<std::uint8_t>>> shared_inputs = {};
};

// The answer of an operation that succeeded.
struct MotorOutput {
  // The new PDF of the operations that make one.
  std::optional<std::vector<std::uint8_t>> pdf;
  // The report: one JSON object written compactly, keys in ascending byte
  // order at every level.
  std::string report;
  // Set by an operation that read its first input in a session of its own,
  // straight from the bytes sent, and found no signature in it: none can
  // break, and the input is not read again to look for one.
  bool first_input_unsigned = false;
};

}  // namespace tolvanesk::motor
