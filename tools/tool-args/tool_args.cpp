#include "tool_args.hpp"

namespace tool_args {

std::optional<double> parse_real(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Arguments::Arguments(int argc, char** argv, int first) {
  for (int i = first; i < argc; ++i) args_.emplace_back(argv[i]);
}

Arguments::Arguments(std::span<const std::string> args) : args_(args.begin(), args.end()) {}

}  // namespace tool_args
