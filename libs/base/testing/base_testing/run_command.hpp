#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace base_testing {

struct CommandResult {
  int status = -1;  // the exit status; -1 when the command did not exit normally
  std::string output;
};

// Where the standard error of a command goes.
enum class ErrorOutput {
  merged,     // into the captured output
  discarded,  // to /dev/null
  inherited,  // to the test program's own standard error
};

// `text` as one word of a shell command line.
inline std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Runs a shell command line (pipes and redirections allowed) under a time
// limit of `seconds` that covers the whole line, and captures its standard
// output.
inline CommandResult run_command(std::string_view command, int seconds = 60,
                                 ErrorOutput error_output = ErrorOutput::merged) {
  std::string line = "timeout -k 5 " + std::to_string(seconds) + " sh -c " + shell_quote(command);
  if (error_output == ErrorOutput::merged) {
    line += " 2>&1";
  } else if (error_output == ErrorOutput::discarded) {
    line += " 2>/dev/null";
  }
  CommandResult result;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// A PFM file read at 16 bits by ImageMagick (`convert`), as a PAM file with
// maxval 65535. Not `pfmtopam -maxval 65535`: Debian 12's netpbm (11.01)
// refuses any -maxval ("Maximum allowed -maxval is 65535.  You specified
// 65535") when stack bytes it never set are not zero. Where they lie moves
// with the size of the environment and with address randomisation, so it
// fails about one run in four, and in some fixed layouts (randomisation
// off) every time, which no retry mends. Without -maxval it reads every
// file.
inline CommandResult pfm_16_bits(std::string_view pfm_path, int seconds = 60) {
  return run_command("convert " + shell_quote("pfm:" + std::string(pfm_path)) + " -depth 16 pam:-", seconds,
                     ErrorOutput::inherited);
}

// Whether a program of this name is on the PATH.
inline bool have_program(std::string_view name) {
  return run_command("command -v " + shell_quote(name) + " >/dev/null", 10).status == 0;
}

}  // namespace base_testing
