/*
 * Gives the image tests their common tools: file reading and writing, shell commands with quoted
 * paths, a small Netpbm reader for reference output, and ready-made limits and images. A typical
 * test names its programs with REQUIRE_TOOLS, builds a command with q and hands it to run. It then
 * reads the results back with read_file and compares pixels, often through parse_netpbm. The
 * helpers keep no state between calls.
 */
#pragma once

#include "image-codecs/decoded_image.hpp"

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace image_test {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A file that can't be opened gives an empty vector, not an error, so callers check the size or
// the decoded result.
inline Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held before.
inline void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Outside programs the test needs: their absence fails the test under CI and
// skips it elsewhere.
#define REQUIRE_TOOLS(...)                                      \
  for (const char* required_tool_ : {__VA_ARGS__}) {            \
    TOLVANESK_REQUIRE_PROGRAM(required_tool_);                  \
  }

// Runs a shell command line and answers its standard output; a failing
// command fails the test.
inline Bytes run(const std::string& command) {
  // Error output is dropped so that a tool's warnings can't mix with binary data on standard
  // output. The check below is an EXPECT because an ASSERT can't be used in a function that
  // returns a value; after a failure the caller goes on with what was printed.
  const auto result = base_testing::run_command(command, 120, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(result.status, 0) << command;
  return bytes_of(result.output);
}

// Like run, but error output is kept in the answer and repeated in the failure message. Meant for
// listings that are searched as text, not for image bytes.
inline std::string run_text(const std::string& command) {
  const auto result = base_testing::run_command(command, 120, base_testing::ErrorOutput::merged);
  EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
  return result.output;
}

inline std::string q(const fs::path& p) { return base_testing::shell_quote(p.string()); }

// A Netpbm file: P5, P6 or P7, with its samples as stored (big-endian).
struct Netpbm {
  std::uint32_t width = 0, height = 0, depth = 0, maxval = 0;
  // Filled only from a P7 header; P5 and P6 leave it empty.
  std::string tuple;
  // Everything after the header, not trimmed to width, height and depth, so surplus bytes show up
  // in a comparison.
  Bytes raster;
};

// Answers nothing for input under 3 bytes and for other Netpbm kinds. A header number that isn't a
// number makes std::stoul throw instead.
inline std::optional<Netpbm> parse_netpbm(const Bytes& b) {
  Netpbm n;
  std::size_t pos = 2;
  // A comment is skipped up to its newline, which the outer loop then takes as ordinary space.
  auto skip_space = [&] {
    while (pos < b.size() && (std::isspace(b[pos]) != 0 || b[pos] == '#')) {
      if (b[pos] == '#') {
        while (pos < b.size() && b[pos] != '\n') ++pos;
      } else {
        ++pos;
      }
    }
  };
  auto word = [&] {
    skip_space();
    std::string w;
    while (pos < b.size() && std::isspace(b[pos]) == 0) w.push_back(static_cast<char>(b[pos++]));
    return w;
  };
  if (b.size() < 3 || b[0] != 'P') return std::nullopt;
  if (b[1] == '5' || b[1] == '6') {
    n.depth = b[1] == '5' ? 1 : 3;
    n.width = static_cast<std::uint32_t>(std::stoul(word()));
    n.height = static_cast<std::uint32_t>(std::stoul(word()));
    n.maxval = static_cast<std::uint32_t>(std::stoul(word()));
    // Exactly one separator byte follows the maximum value. Calling skip_space here would eat
    // samples that happen to equal a space or '#'.
    ++pos;
  } else if (b[1] == '7') {
    // Reads keyword and value pairs in whatever order they come. The second condition ends the
    // loop when the data runs out before ENDHDR.
    for (std::string w = word(); w != "ENDHDR" && pos < b.size(); w = word()) {
      if (w == "WIDTH") n.width = static_cast<std::uint32_t>(std::stoul(word()));
      if (w == "HEIGHT") n.height = static_cast<std::uint32_t>(std::stoul(word()));
      if (w == "DEPTH") n.depth = static_cast<std::uint32_t>(std::stoul(word()));
      if (w == "MAXVAL") n.maxval = static_cast<std::uint32_t>(std::stoul(word()));
      if (w == "TUPLTYPE") n.tuple = word();
    }
    ++pos;
  } else {
    return std::nullopt;
  }
  // The step over the separator can land one past the end: "P5 1 1 255" is 10 bytes and leaves pos
  // at 11.
  if (pos > b.size()) return std::nullopt;
  n.raster.assign(b.begin() + static_cast<std::ptrdiff_t>(pos), b.end());
  return n;
}

// The image's pixels as Netpbm stores them (16-bit samples big-endian).
inline Bytes big_endian_pixels(const varnosta::image::DecodedImage& image) {
  Bytes out(image.pixels().begin(), image.pixels().end());
  if (image.sample_type() == varnosta::image::SampleType::U16) {
    // Reads each sample in the host's order and writes its high byte first, so 0x1234 becomes 12
    // 34 on every machine. Other sample types are copied unchanged.
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
      std::uint16_t v;
      std::memcpy(&v, out.data() + i, 2);
      out[i] = static_cast<std::uint8_t>(v >> 8);
      out[i + 1] = static_cast<std::uint8_t>(v);
    }
  }
  return out;
}

inline varnosta::image::DecodeLimits generous_limits() {
  // Set by position, so the values must follow the field order of DecodeLimits. Tests that need a
  // tighter bound change one field of their copy.
  return varnosta::image::DecodeLimits{std::uint64_t{1} << 30, std::uint64_t{1} << 32, 65535, 65535, false};
}

// An image made from raw samples (native byte order).
inline varnosta::image::DecodedImage make_image(std::uint32_t w, std::uint32_t h, varnosta::image::ChannelLayout l,
                                                varnosta::image::SampleType t, Bytes pixels) {
  // value() throws if the size check refuses the arguments, so a mistake in a test's own data ends
  // that test at once.
  return std::move(varnosta::image::check_image_size(w, h, l, t, std::move(pixels)).value());
}

}  // namespace image_test
