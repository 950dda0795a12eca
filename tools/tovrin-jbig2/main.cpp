// tovrin-jbig2: the JBIG2 decoder from the command line, for tests and
// benchmarks.
//
//   tovrin-jbig2 decode [--globals G] [--allowance N] FILE
//       decodes FILE (a JBIG2 file, or an embedded stream with the globals
//       stream G) and writes the page to standard output as PBM, 1 for
//       black; standard error gets the up-front charge of the page and the
//       work units the decoding spent. N is the allowance of the decoding
//       (default 2^40).
//   tovrin-jbig2 segments [--globals G] FILE
//       lists the segments in decoding order: number, type, referred-to
//       segments, page association and data length.
//
// A failure prints its group, code and text and exits with status 2.
#include "base/command_line.hpp"
#include "tovrin-jbig2/jbig2_decoder.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace jb = tovrin::jbig2;

constexpr int exit_usage = 1;
constexpr int exit_error = 2;
constexpr std::uint64_t default_allowance = std::uint64_t{1} << 40;

const char* usage_text =
    "usage: tovrin-jbig2 decode [--globals G] [--allowance N] FILE\n"
    "       tovrin-jbig2 segments [--globals G] FILE\n";

int usage() {
  std::fputs(usage_text, stderr);
  return exit_usage;
}

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int report(const jb::Jbig2Error& e) {
  std::fprintf(stderr, "error %u.%u: %s\n", static_cast<unsigned>(e.kind),
               static_cast<unsigned>(e.detail), jb::jbig2_error_display(e).c_str());
  return exit_error;
}

struct Options {
  std::optional<std::string> globals;
  std::uint64_t allowance = default_allowance;
  std::string file;
};

std::optional<Options> parse_options(int argc, char** argv, bool allow_budget) {
  Options o;
  for (tool_args::Arguments arg(argc, argv, 2); !arg.done(); arg.next()) {
    const std::string_view a = arg.current();
    if (arg.option("--globals", 1)) {
      o.globals = std::string(*arg.take());
    } else if (allow_budget && arg.option("--allowance", 1)) {
      const auto allowance = tool_args::parse_number(*arg.take());
      if (!allowance) return std::nullopt;
      o.allowance = *allowance;
    } else if (o.file.empty() && !a.starts_with("--")) {
      o.file = a;
    } else {
      return std::nullopt;
    }
  }
  if (o.file.empty()) return std::nullopt;
  return o;
}

int run(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string_view command = argv[1];
  const bool decode = command == "decode";
  if (!decode && command != "segments") return usage();
  auto options = parse_options(argc, argv, decode);
  if (!options) return usage();
  auto data = read_file(options->file);
  if (!data) {
    std::fprintf(stderr, "cannot read %s\n", options->file.c_str());
    return exit_error;
  }
  std::optional<std::vector<std::uint8_t>> globals;
  if (options->globals) {
    globals = read_file(*options->globals);
    if (!globals) {
      std::fprintf(stderr, "cannot read %s\n", options->globals->c_str());
      return exit_error;
    }
  }
  std::optional<std::span<const std::uint8_t>> globals_span;
  if (globals) globals_span = std::span<const std::uint8_t>(*globals);
  auto page = jb::decode_jbig2(*data, globals_span);
  if (!page) return report(page.error());

  if (!decode) {
    for (const jb::Jbig2Segment& s : page->segments) {
      std::string referred;
      for (const std::uint32_t r : s.referred_to) referred += fmt::format("{}{}", referred.empty() ? "" : ",", r);
      fmt::print("{} type {} refers [{}] page {} length {}{}\n", s.number, s.type, referred, s.page,
                 s.data_length, s.length_known ? "" : " (unknown)");
    }
    return 0;
  }

  const std::uint64_t up_front = (std::uint64_t{page->width} + 4) * page->height + page->segment_count();
  std::uint64_t allowance = options->allowance;
  jb::Jbig2DecoderState state;
  auto decoded = jb::jbig2_decode_segments(*page, state, allowance);
  fmt::print(stderr, "up-front {} spent {}\n", up_front, options->allowance - allowance);
  if (!decoded) return report(decoded.error());

  std::string out = fmt::format("P4\n{} {}\n", state.width, state.height);
  const std::size_t row_bytes = (std::size_t{state.width} + 7) / 8;
  out.reserve(out.size() + row_bytes * state.height);
  for (std::uint32_t y = 0; y < state.height; ++y) {
    const std::span<const std::uint32_t> words = state.row(y);
    for (std::size_t j = 0; j < row_bytes; ++j) {
      out.push_back(static_cast<char>(words[j / 4] >> (24 - 8 * (j % 4))));
    }
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
    std::fputs("cannot write the page\n", stderr);
    return exit_error;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answer =
          base::answer_usage(argc, argv, usage_text, {{"--globals", 1}, {"--allowance", 1}}))
    return *answer;
  return run(argc, argv);
}
