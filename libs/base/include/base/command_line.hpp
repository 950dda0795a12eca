#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace base {

// An option a program knows, with the number of arguments that follow it as
// its values (a value may itself start with "-").
struct KnownOption {
  std::string_view name;
  std::size_t values = 0;
};

// What every program answers before it reads its arguments: "--help" or
// "-h" prints the usage on standard output and answers 0; an option that is
// not among `known` prints the usage on standard error and answers 2. The
// arguments are the command line without the program's name. An option is
// an argument that starts with "-" and is neither a lone "-" nor a negative
// number; after "--" nothing is one. None: the program goes on.
std::optional<int> answer_usage(std::span<char* const> arguments, std::string_view usage,
                                std::initializer_list<KnownOption> known = {});

// The same for main's (argc, argv).
inline std::optional<int> answer_usage(int argc, char** argv, std::string_view usage,
                                       std::initializer_list<KnownOption> known = {}) {
  return answer_usage(std::span<char* const>(argv + (argc > 0 ? 1 : 0),
                                             argc > 1 ? static_cast<std::size_t>(argc - 1) : 0),
                      usage, known);
}

// For a program whose commands check their own options: only "--help" or
// "-h" (before "--") is answered, with the usage on standard output and 0.
std::optional<int> answer_help(std::span<char* const> arguments, std::string_view usage);

inline std::optional<int> answer_help(int argc, char** argv, std::string_view usage) {
  return answer_help(std::span<char* const>(argv + (argc > 0 ? 1 : 0),
                                            argc > 1 ? static_cast<std::size_t>(argc - 1) : 0),
                     usage);
}

}  // namespace base
