#pragma once

// JPEG codestreams made by dcmtk for tests: a DICOM image of 16-bit words
// holding 12-bit gray samples, compressed by dcmcjpeg, the codestream taken
// out as the pixel data's second fragment (dcmdump +W). dcmdjpeg's own
// decode of the same file comes back as the reference samples.

#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace jpeg_testing {

using Bytes = std::vector<std::uint8_t>;

// The programs dcmtk_stream runs.
inline constexpr const char* dcmtk_programs[] = {"dump2dcm", "dcmcjpeg", "dcmdjpeg", "dcmdump"};

// 12-bit samples as little-endian words: ramps, a sharp edge and a fine
// texture.
inline Bytes twelve_bit_samples(int width, int height) {
  Bytes raw;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int v = (x * 4095 / (width - 1) + y * 20 + (x > width / 2 && y > height / 2 ? 1500 : 0) +
                     (x * y) % 13 * 7) %
                    4096;
      raw.push_back(static_cast<std::uint8_t>(v & 0xFF));
      raw.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  }
  return raw;
}

struct DcmtkStream {
  Bytes stream;     // the JPEG codestream
  Bytes reference;  // dcmdjpeg's samples, little-endian words
};

// Compresses `raw` (width x height words) with dcmcjpeg `option` (+ee,
// +es, +ep, +el, ...) in `dir`.
inline DcmtkStream dcmtk_stream(const base_testing::TempDir& dir, const Bytes& raw, int width, int height,
                                const std::string& option) {
  namespace fs = std::filesystem;
  const auto q = [](const fs::path& p) { return base_testing::shell_quote(p.string()); };
  const auto run = [](const std::string& command) {
    EXPECT_EQ(base_testing::run_command(command, 120, base_testing::ErrorOutput::discarded).status, 0) << command;
  };
  const auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string name = "dcmtk" + option.substr(1);
  const fs::path samples = dir / (name + ".raw");
  std::ofstream(samples, std::ios::binary)
      .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  const std::string dump = "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                           "(0008,0018) UI [1.2.826.0.1.3680043.2.1143.1]\n"
                           "(0008,0060) CS [OT]\n"
                           "(0028,0002) US 1\n"
                           "(0028,0004) CS [MONOCHROME2]\n"
                           "(0028,0010) US " + std::to_string(height) + "\n"
                           "(0028,0011) US " + std::to_string(width) + "\n"
                           "(0028,0100) US 16\n"
                           "(0028,0101) US 12\n"
                           "(0028,0102) US 11\n"
                           "(0028,0103) US 0\n"
                           "(7fe0,0010) OW =" + samples.string() + "\n";
  std::ofstream(dir / (name + ".dump")) << dump;
  const fs::path plain = dir / (name + ".dcm");
  const fs::path compressed = dir / (name + "-c.dcm");
  const fs::path restored = dir / (name + "-d.dcm");
  run("dump2dcm +te " + q(dir / (name + ".dump")) + " " + q(plain));
  run("dcmcjpeg " + option + " " + q(plain) + " " + q(compressed));
  DcmtkStream out;
  // The first (only) file dcmdump writes for fragment `fragment` of a file.
  const auto pixel_data = [&](const fs::path& file, const std::string& fragment) {
    const fs::path folder = dir / (file.filename().string() + ".out");
    fs::create_directory(folder);
    run("dcmdump +W " + q(folder) + " " + q(file));
    return read(folder / (file.filename().string() + "." + fragment + ".raw"));
  };
  out.stream = pixel_data(compressed, "1");
  if (base_testing::run_command("dcmdjpeg " + q(compressed) + " " + q(restored), 120).status == 0) {
    out.reference = pixel_data(restored, "0");
  }
  return out;
}

}  // namespace jpeg_testing
