/*
 * Checks the bytes of the built sRGB profile at fixed offsets, then sample entries of its tone
 * curve, and last how outside programs read it. The final test writes the profile to a temporary
 * directory, has iccdump parse it, and sends 27 RGB colours through transicc twice, once with this
 * profile and once with transicc's built-in sRGB. Comparing the two lists of Lab values shows a
 * colour error even where the byte checks pass.
 */
#include "preflight/srgb_profile.hpp"

#include <gtest/gtest.h>

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace preflight = varnosta::preflight;

// Reads four bytes as a big-endian number, the byte order of ICC profiles: 00 00 09 DC gives 2524.
// The casts come before the shifts because a plain uint8_t is promoted to int, where a high byte
// shifted by 24 could reach the sign bit. The caller must make sure at + 3 lies inside p.
std::uint32_t u32_at(const std::vector<std::uint8_t>& p, std::size_t at) {
  return (std::uint32_t{p[at]} << 24) | (std::uint32_t{p[at + 1]} << 16) | (std::uint32_t{p[at + 2]} << 8) | p[at + 3];
}

TEST(SrgbProfile, Bytes) {
  const std::vector<std::uint8_t> p = preflight::build_srgb_profile();
  // An assertion, since the offsets below index p directly and a short profile must end the test
  // here.
  ASSERT_EQ(p.size(), 2524u);
  EXPECT_EQ(u32_at(p, 0), 0x000009DCu);
  EXPECT_EQ(u32_at(p, 8), 0x02100000u);
  EXPECT_EQ(std::string(p.begin() + 12, p.begin() + 24), "mntrRGB XYZ ");
  EXPECT_EQ(std::string(p.begin() + 36, p.begin() + 40), "acsp");
  // Date, platform, flags, manufacturer, model, attributes, intent: zero;
  // the creator and the reserved bytes too.
  for (std::size_t at = 24; at < 36; ++at) EXPECT_EQ(p[at], 0) << at;
  for (std::size_t at = 40; at < 68; ++at) EXPECT_EQ(p[at], 0) << at;
  for (std::size_t at = 80; at < 128; ++at) EXPECT_EQ(p[at], 0) << at;
  // Nine tags; the three tone curves share the bytes at 464.
  ASSERT_EQ(u32_at(p, 128), 9u);
  std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>>> tags;
  for (std::size_t k = 0; k < 9; ++k) {
    // The tag table follows the 128-byte header and a 4-byte count; an entry is name, offset and
    // size, 12 bytes. Entry 8 starts at 228, so the table ends at 240.
    const std::size_t at = 132 + 12 * k;
    tags.push_back({std::string(p.begin() + at, p.begin() + at + 4), {u32_at(p, at + 4), u32_at(p, at + 8)}});
  }
  for (const char* name : {"rTRC", "gTRC", "bTRC"}) {
    const auto it = std::find_if(tags.begin(), tags.end(), [&](const auto& t) { return t.first == name; });
    ASSERT_NE(it, tags.end()) << name;
    EXPECT_EQ(it->second.first, 464u) << name;
  }
  const auto desc = std::find_if(tags.begin(), tags.end(), [](const auto& t) { return t.first == "desc"; });
  ASSERT_NE(desc, tags.end());
  EXPECT_EQ(u32_at(p, desc->second.first + 8), 16u);
}

TEST(SrgbProfile, CurveEntries) {
  // Entry i stands for the encoded value i / 1023, scaled to 65535 and rounded: entry 1 is 65535 /
  // 1023 / 12.92 = 4.96, so 5. Entries 41 and 42 (0.0401 and 0.0411) lie on either side of
  // 0.04045, where sRGB's straight part gives way to its power curve.
  const std::pair<std::uint32_t, std::uint16_t> cases[] = {
      {0, 0},       {1, 5},       {2, 10},      {41, 203},    {42, 208},    {100, 634},
      {255, 3315},  {511, 13998}, {767, 34219}, {1000, 62233}, {1022, 65389}, {1023, 65535},
  };
  for (const auto& [i, v] : cases) EXPECT_EQ(preflight::srgb_curve_entry(i), v) << i;
  // Rising throughout.
  for (std::uint32_t i = 1; i < 1024; ++i) EXPECT_GT(preflight::srgb_curve_entry(i), preflight::srgb_curve_entry(i - 1));
}

std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    // A word counts when strtod reads it to its last character, so labels in the output drop out.
    if (end != word.c_str() && *end == '\0') out.push_back(v);
  }
  return out;
}

TEST(SrgbProfile, ReadByArgyllAndLittleCms) {
  TOLVANESK_REQUIRE_PROGRAM("iccdump");
  TOLVANESK_REQUIRE_PROGRAM("transicc");
  base_testing::TempDir dir;
  const std::vector<std::uint8_t> p = preflight::build_srgb_profile();
  {
    std::ofstream out(dir.file("p.icc"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
  }
  const std::string path = dir.file("p.icc").string();
  const base_testing::CommandResult dump = base_testing::run_command("iccdump -v 3 " + path);
  ASSERT_EQ(dump.status, 0) << dump.output;
  EXPECT_NE(dump.output.find("2.1.0"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("Display"), std::string::npos);
  EXPECT_NE(dump.output.find("RGB"), std::string::npos);
  EXPECT_NE(dump.output.find("XYZ"), std::string::npos);
  // Nine tags, numbered from 0.
  EXPECT_NE(dump.output.find("\ntag 8:"), std::string::npos) << dump.output;
  EXPECT_EQ(dump.output.find("\ntag 9:"), std::string::npos);

  std::string colours;
  for (int r : {0, 128, 255}) {
    for (int g : {0, 128, 255}) {
      for (int b : {0, 128, 255}) colours += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
    }
  }
  {
    std::ofstream out(dir.file("colours.txt"));
    out << colours;
  }
  const std::string in = " -n < " + dir.file("colours.txt").string();
  const base_testing::CommandResult ours = base_testing::run_command("transicc -t 1 -i " + path + " -o '*Lab'" + in, 60, base_testing::ErrorOutput::discarded);
  const base_testing::CommandResult reference = base_testing::run_command("transicc -t 1 -i '*sRGB' -o '*Lab'" + in, 60, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(ours.status, 0) << ours.output;
  ASSERT_EQ(reference.status, 0) << reference.output;
  const std::vector<double> a = numbers(ours.output);
  const std::vector<double> b = numbers(reference.output);
  ASSERT_EQ(a.size(), 81u) << ours.output;
  ASSERT_EQ(b.size(), 81u) << reference.output;
  double worst = 0;
  // Three numbers make one colour, 27 * 3 = 81; the distance is the plain Euclidean one in Lab.
  for (std::size_t k = 0; k < 81; k += 3) {
    const double de = std::sqrt((a[k] - b[k]) * (a[k] - b[k]) + (a[k + 1] - b[k + 1]) * (a[k + 1] - b[k + 1]) +
                                (a[k + 2] - b[k + 2]) * (a[k + 2] - b[k + 2]));
    worst = std::max(worst, de);
  }
  EXPECT_LE(worst, 0.5);
  RecordProperty("worst_delta_e", std::to_string(worst));
}

}  // namespace
