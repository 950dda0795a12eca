/*
 * Turns command-line words into numbers, object ids and an argument list, and loads the input
 * file. The parsers want each word used up whole and answer none otherwise, leaving the message to
 * the caller; the file reader prints its own. An Arguments object keeps views, not copies, so the
 * strings it was built from must outlive it.
 */
#include "tool_args.hpp"

#include <base/file_bytes.hpp>
#include <fmt/format.h>

#include <cstdio>

namespace tool_args {

std::optional<double> parse_real(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::pair<std::uint32_t, std::uint16_t>> parse_object_id(std::span<const std::string> words) {
  if (words.empty() || words.size() > 2) return std::nullopt;
  const auto number = parse_number<std::uint32_t>(words[0]);
  // One word gives generation 0, but a bad second word makes the pair none instead of falling back
  // to 0.
  const auto generation = words.size() == 2 ? parse_number<std::uint16_t>(words[1]) : std::optional<std::uint16_t>(0);
  if (!number || !generation) return std::nullopt;
  return std::pair{*number, *generation};
}

Arguments::Arguments(int argc, char** argv, int first) {
  for (int i = first; i < argc; ++i) args_.emplace_back(argv[i]);
}

Arguments::Arguments(std::span<const std::string> args) : args_(args.begin(), args.end()) {}

std::shared_ptr<const std::vector<std::uint8_t>> read_input_file(const std::string& path) {
  constexpr std::uint64_t max_file_bytes = std::uint64_t{1} << 34;
  auto bytes = base::read_file_bytes(path, max_file_bytes);
  if (!bytes) {
    fmt::print(stderr, "cannot read {}: {}\n", path, bytes.error().message());
    return nullptr;
  }
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
}

}  // namespace tool_args
