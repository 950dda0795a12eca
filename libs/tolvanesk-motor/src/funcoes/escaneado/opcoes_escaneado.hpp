#pragma once

#include "funcoes/fonte_do_documento/imagem.hpp"
#include "motor-protocol/motor_error.hpp"
#include "tolvanesk-motor/motor_request.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The option readers of the raster and font operations.
namespace tolvanesk::motor {

using Json = nlohmann::json;

// A finite number under the key; "{key}: falta um número" otherwise.
MotorResult<double> read_number_option(const Json& options, std::string_view key);

// The input whose position the key's whole-number value gives; nothing for
// any other value or a position past the inputs.
std::optional<ByteView> input_file_by_option(std::span<const ByteView> inputs, const Json& options,
                                             std::string_view key);

// 0, 90, 180 or 270 degrees under "rotacao" (taken modulo 360); 0 when absent
// or not an integer.
MotorResult<int> read_rotation_option(const Json& options);

// The slice that [offset, length] addresses in the package, and the length.
struct ByteRange {
  std::optional<ByteView> bytes;
  std::uint64_t length = 0;
};
ByteRange resolve_byte_range(ByteView package, const Json& value);

struct DrawingEntry {
  std::string fonte;
  std::string texto;
  double corpo = 0;
  std::uint64_t largura = 0;
  std::uint64_t altura = 0;
  double base = 0;
  std::optional<ByteView> bitmap;
};

// Every element of `desenhos`, read against the package; the first failure
// ends the reading.
MotorResult<std::vector<DrawingEntry>> read_drawing_entries(const Json& desenhos, ByteView package);

// The recognised lines of the document-font operation.
MotorResult<std::vector<SampleLine>> read_ocr_line_samples(const Json& linhas);

struct FontFile {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::string nome;
};

// A font file option: `dados` in Base64 (at most 16 MiB decoded), `nome`
// ("escolhida" when absent); refusals carry the prefix.
MotorResult<FontFile> read_font_file_option(const Json& value, std::string_view prefix);

struct FontCompletion {
  std::optional<std::string> key;
  FontFile file;
};

// The completions of `completar` when it is an array.
MotorResult<std::vector<FontCompletion>> read_font_completions(const Json& completar);

// The name without a subset tag ("ABCDEF+").
std::string_view strip_subset_prefix(std::string_view name);

}  // namespace tolvanesk::motor
