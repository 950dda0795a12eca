/*
 * Lets base::answer_usage answer first, and otherwise hands the words after the program name to
 * run_fontes_command.
 */
#include "fontes_commands.hpp"

#include <base/command_line.hpp>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (auto answer = base::answer_usage(argc, argv, fontes_usage, {{"--negrito", 0}, {"--espaco", 1}, {"--variante", 3}})) {
    return *answer;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  return run_fontes_command(args, std::cout, std::cerr);
}
