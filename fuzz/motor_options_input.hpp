#pragma once

// The input of the worker's one-file targets: its first line is the
// operation's options (a fallback object when they do not parse as one),
// the rest is the PDF.
#include "tolvanesk-motor/fuzz_entry.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace fuzz_motor {

struct OptionsAndPdf {
  nlohmann::json options;
  tolvanesk::motor::ByteView pdf;
};

inline OptionsAndPdf split_options_line(const std::uint8_t* data, std::size_t size, nlohmann::json fallback) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = all.find('\n');
  const std::string_view head = cut == std::string_view::npos ? std::string_view() : all.substr(0, cut);
  const std::size_t body = cut == std::string_view::npos ? 0 : cut + 1;
  nlohmann::json options = nlohmann::json::parse(head, nullptr, false);
  if (!options.is_object()) options = std::move(fallback);
  return {std::move(options), tolvanesk::motor::ByteView(data + body, size - body)};
}

}  // namespace fuzz_motor
