#pragma once

// What the developer tools share in reading their command lines: whole
// arguments read as numbers, a walk over the arguments that takes an
// option's values only when they are there, and the input file itself.
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tool_args {

// The whole of `text` as a number in `base`: nothing before or after the
// digits, no sign on an unsigned type, nothing outside the type's range.
template <std::integral T = std::uint64_t>
std::optional<T> parse_number(std::string_view text, int base = 10) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The whole of `text` as a real number in the forms std::from_chars reads
// ("2", "-0.5", "1e3", "inf"; no leading space, '+' or "0x").
std::optional<double> parse_real(std::string_view text);

// "N" or "N G": an object number (to 4294967295) and generation (to 65535;
// 0 when not given). None for no word, more than two, or a bad number.
std::optional<std::pair<std::uint32_t, std::uint16_t>> parse_object_id(std::span<const std::string> words);

// The arguments from one place on, walked one at a time:
//
//   for (tool_args::Arguments a(argc, argv, 2); !a.done(); a.next()) {
//     if (a.option("--password", 1)) password = *a.take();
//     else if (a.option("--raw")) raw = true;
//     else positional.emplace_back(a.current());
//   }
class Arguments {
 public:
  Arguments(int argc, char** argv, int first);
  explicit Arguments(std::span<const std::string> args);

  bool done() const { return at_ >= args_.size(); }
  std::string_view current() const { return args_[at_]; }
  void next() { ++at_; }

  // The argument at hand is `name` and at least `values` arguments follow it.
  bool option(std::string_view name, std::size_t values = 0) const {
    return current() == name && args_.size() - at_ - 1 >= values;
  }
  // The next argument, moving onto it; none past the end.
  std::optional<std::string_view> take() {
    if (at_ + 1 >= args_.size()) return std::nullopt;
    return args_[++at_];
  }

 private:
  std::vector<std::string_view> args_;
  std::size_t at_ = 0;
};

// The whole input file at `path` (at most 16 GiB); none, after saying
// "cannot read PATH: REASON" on standard error, when it cannot be read.
std::shared_ptr<const std::vector<std::uint8_t>> read_input_file(const std::string& path);

}  // namespace tool_args
