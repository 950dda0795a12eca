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

// The buffer that holds one input file, shared and never changed: an
// operation keeps it for its document, and the notes added after a writing
// operation read it, instead of a copy of the bytes.
using InputFile = std::shared_ptr<const std::vector<std::uint8_t>>;

// One request. The caller owns the files and the options; the dispatcher
// borrows them for the call and keeps nothing but the buffers it shares.
// Every input comes as a buffer of its own (a null entry stands for an
// empty file), so that no road into the dispatcher lends bytes that an
// operation would have to copy; the views are made here, from the buffers.
// Not copied: `inputs` looks into the request's own list.
struct MotorRequest {
  MotorRequest(Operation operation, std::span<const InputFile> files,
               const nlohmann::json& options);
  MotorRequest(const MotorRequest&) = delete;
  MotorRequest& operator=(const MotorRequest&) = delete;

  const Operation operation;
  // The input files in the order the page sent them; the caller guarantees
  // the operation's input count.
  const std::span<const InputFile> files;
  // Always a JSON object (an empty or blank options text is an empty object).
  const nlohmann::json& options;

 private:
  std::vector<ByteView> views_;

 public:
  // The bytes of `files`, entry for entry.
  const std::span<const ByteView> inputs;
};

// Buffers of copies of bytes a caller holds only as views (a test's files,
// a fuzzer's input): the copy made where it can be seen.
std::vector<InputFile> copied_input_files(std::span<const ByteView> views);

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
