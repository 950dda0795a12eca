/*
 * Settles whether a command line is answered with the usage text instead of being run. A returned
 * value is the status of that answer, 0 for help on standard output or 2 for an unknown option on
 * standard error; no value means nothing was printed. "--" ends either scan.
 */
#include "base/command_line.hpp"

#include <algorithm>
#include <cstdio>

namespace base {

namespace {

bool is_option(std::string_view a) {
  if (a.size() < 2 || a[0] != '-') return false;
  // Looks past a leading '.', so that -5 and -.5 count as numbers, not options.
  const char c = a[1] == '.' && a.size() > 2 ? a[2] : a[1];
  return c < '0' || c > '9';
}

int print(std::FILE* to, std::string_view usage, int status) {
  std::fwrite(usage.data(), 1, usage.size(), to);
  if (!usage.ends_with('\n')) std::fputc('\n', to);
  std::fflush(to);
  return status;
}

}  // namespace

std::optional<int> answer_usage(std::span<char* const> arguments, std::string_view usage,
                                std::initializer_list<KnownOption> known) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view a = arguments[i] != nullptr ? arguments[i] : "";
    if (a == "--") break;
    if (a == "--help" || a == "-h") return print(stdout, usage, 0);
    if (!is_option(a)) continue;
    const auto it =
        std::find_if(known.begin(), known.end(), [a](const KnownOption& o) { return o.name == a; });
    if (it == known.end()) return print(stderr, usage, 2);
    // Steps over the option's values, so one that starts with '-' is not looked up as an option.
    i += it->values;
  }
  return std::nullopt;
}

std::optional<int> answer_help(std::span<char* const> arguments, std::string_view usage) {
  for (char* const argument : arguments) {
    const std::string_view a = argument != nullptr ? argument : "";
    if (a == "--") break;
    if (a == "--help" || a == "-h") return print(stdout, usage, 0);
  }
  return std::nullopt;
}

}  // namespace base
