/*
 * Takes the expected values from an independent program: tiffdump's printed output is parsed into
 * DumpedIfd records, and read_tiff_ifd has to produce the same offsets, links, tags, types, counts
 * and values from the same bytes. The fixture makes three source images, which tiffcp rewrites in
 * different layouts; the last test writes its own files with TiffBuilder. expect_agreement walks
 * the chain of directories with sub-directories switched off, so those are compared on their own,
 * by starting tiffdump at their offsets.
 */
#include "tiff/tiff_structure_reader.hpp"

#include <gtest/gtest.h>

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "tiff_testing/tiff_builder.hpp"

// The reader against tiffdump, on files that libtiff's own tools write and
// on files built here with every field type and sub-directories.
namespace varnosta::tiff {
namespace {

// Runs a command line under a timeout; standard error is left out of the
// captured output.
base_testing::CommandResult run(const std::string& command) {
  return base_testing::run_command(command, 60, base_testing::ErrorOutput::discarded);
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  return base_testing::read_file_bytes(path);
}

// Binary mode keeps image bytes that happen to equal a line end from being translated.
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One entry as tiffdump prints it.
struct DumpedEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint64_t count = 0;
  // The text between the angle brackets, still unsplit: for ASCII entries its spaces belong to the
  // value, so splitting has to wait until the type is known.
  std::string values;
};

struct DumpedIfd {
  std::uint64_t offset = 0;
  std::uint64_t next = 0;
  std::vector<DumpedEntry> entries;
};

// Splits at any run of white space, so empty text gives no words.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// The number inside "(...)", or after "(0x" in hex.
std::uint64_t in_parentheses(const std::string& word) {
  // A word of another form gives all ones, which becomes 65535 when narrowed to a type or tag and
  // so fails the comparison.
  if (word.size() < 3 || word.front() != '(' || word.back() != ')') return ~std::uint64_t{0};
  // Base 0 lets the prefix decide: "(256)" and "(0x100)" both give 256.
  return std::strtoull(word.substr(1, word.size() - 2).c_str(), nullptr, 0);
}

// Lines "Directory N: offset O (0x..) next X (0x..)" and entry lines
// "Name (tag) TYPE (type) count<values>" or "tag (0xtag) TYPE (type) count<values>".
std::vector<DumpedIfd> parse_tiffdump(const std::string& output) {
  std::vector<DumpedIfd> ifds;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("Directory ")) {
      auto w = words(line);
      // The words are "Directory", "N:", "offset", O, "(0x..)", "next", X, so the decimal numbers
      // are words 3 and 6.
      if (w.size() >= 7 && w[2] == "offset" && w[5] == "next") {
        ifds.push_back({std::stoull(w[3]), std::stoull(w[6]), {}});
      }
      continue;
    }
    const auto open = line.find('<');
    // Lines before the first directory have nothing to belong to. The search for '<' comes before
    // line.back(), which must not be called on an empty line.
    if (ifds.empty() || open == std::string::npos || line.back() != '>') continue;
    // Cut at the first '<', so that brackets or spaces inside the values can't change the number
    // of words in front.
    auto head = words(line.substr(0, open));
    if (head.size() != 5) continue;
    DumpedEntry e;
    // A tag that tiffdump has a name for is in decimal inside the parentheses. Without a name the
    // number itself comes first and the parentheses repeat it in hex: "300 (0x12c)" is read from
    // its first word.
    e.tag = static_cast<std::uint16_t>(head[1].starts_with("(0x") ? std::stoul(head[0])
                                                                   : in_parentheses(head[1]));
    e.type = static_cast<std::uint16_t>(in_parentheses(head[3]));
    e.count = std::stoull(head[4]);
    // Leaves out both brackets: in "2<1 65535>" the first is at 1 and the length is 10, so 7
    // characters are kept.
    e.values = line.substr(open + 1, line.size() - open - 2);
    ifds.back().entries.push_back(e);
  }
  return ifds;
}

// ASCII bytes the way tiffdump writes them.
std::string dump_ascii(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t c : bytes) {
    // Printable bytes stand for themselves, the backslash included: it is not doubled, so the
    // output can't be turned back into bytes without doubt. That is why raw bytes are brought into
    // this form and not the reverse.
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      continue;
    }
    const char* named = nullptr;
    switch (c) {
      case '\t': named = "\\t"; break;
      case '\b': named = "\\b"; break;
      case '\r': named = "\\r"; break;
      case '\n': named = "\\n"; break;
      case '\v': named = "\\v"; break;
      default: break;
    }
    if (named != nullptr) {
      out += named;
    } else if (c != 0) {
      char buf[8];
      // Three octal digits, so 0xC3 becomes \303. NUL is left to the branch below, because it is
      // written short.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += "\\0";
    }
  }
  return out;
}

// Our numbers of the entry as text in the form tiffdump's tokens parse to.
void expect_same_values(const TiffIfdEntry& ours, const DumpedEntry& dumped,
                        std::span<const std::uint8_t> data) {
  SCOPED_TRACE("tag " + std::to_string(dumped.tag));
  EXPECT_EQ(static_cast<std::uint16_t>(tiff_value_type(ours.value)), dumped.type);
  if (const auto* text = std::get_if<TiffText>(&ours.value)) {
    // subspan has no bounds check of its own, so the range is tested first and a failure leaves
    // this function.
    ASSERT_LE(ours.value_offset + dumped.count, data.size());
    auto raw = data.subspan(ours.value_offset, dumped.count);
    // The decoded text has lost its trailing NULs and perhaps invalid bytes, so tiffdump's output
    // is compared with the raw bytes at value_offset. This also checks that offset, for inline and
    // distant text alike.
    EXPECT_EQ(dump_ascii(raw), dumped.values);
    std::string_view chars(reinterpret_cast<const char*>(raw.data()), raw.size());
    while (!chars.empty() && chars.back() == '\0') chars.remove_suffix(1);
    // With the raw bytes confirmed, the decoding is checked separately: NULs off the end, then
    // lossy UTF-8.
    EXPECT_EQ(text->text, base::utf8_lossy(chars));
    return;
  }
  // Text has returned before this point, because its count is worked out from the decoded string
  // and can be below the one in the file.
  EXPECT_EQ(tiff_value_count(ours.value), dumped.count);
  auto tokens = words(dumped.values);
  // The loop below indexes the tokens. A printed list that was cut short would also be caught
  // here.
  ASSERT_EQ(tokens.size(), dumped.count);
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        // The visitor is compiled for each alternative, and TiffText has no element_type to name,
        // so it must be excluded at compile time.
        if constexpr (!std::is_same_v<V, TiffText>) {
          using E = typename V::element_type;
          for (std::size_t i = 0; i < v.elements.size(); ++i) {
            const E& e = v.elements[i];
            const char* token = tokens[i].c_str();
            if constexpr (std::is_floating_point_v<E>) {
              // Printed decimals are rounded, hence a relative tolerance: 0.333333 differs from
              // 1/3 by about 3.3e-7, with about 3.3e-6 allowed. The small constant keeps the
              // tolerance above zero for a value of 0.
              EXPECT_NEAR(std::strtod(token, nullptr), e, 1e-5 * std::fabs(e) + 1e-9);
            } else if constexpr (std::is_integral_v<E>) {
              if constexpr (std::is_signed_v<E>) {
                // Base 0 accepts decimal and 0x tokens alike.
                EXPECT_EQ(std::strtoll(token, nullptr, 0), e) << token;
              } else {
                EXPECT_EQ(std::strtoull(token, nullptr, 0), e) << token;
              }
            } else {
              // What remains is a numerator and denominator pair, compared as a quotient. A zero
              // denominator counts as 0, which avoids a division that would give infinity or NaN.
              double value = e.denominator == 0
                                 ? 0.0
                                 : static_cast<double>(e.numerator) / static_cast<double>(e.denominator);
              EXPECT_NEAR(std::strtod(token, nullptr), value, 1e-5 * std::fabs(value) + 1e-9);
            }
          }
        }
      },
      ours.value);
}

struct Header {
  bool big_endian = false;
  bool bigtiff = false;
  std::uint64_t first = 0;
};

// Reads the header apart from the reader under test. at() throws on a file too short to hold one.
Header header_of(const std::vector<std::uint8_t>& d) {
  Header h;
  // Must be set before number() is called, since the lambda picks its shifts by it.
  h.big_endian = d.at(0) == 'M';
  auto number = [&](std::size_t at, unsigned size) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) {
      unsigned shift = h.big_endian ? 8 * (size - 1 - i) : 8 * i;
      v |= static_cast<std::uint64_t>(d.at(at + i)) << shift;
    }
    return v;
  };
  h.bigtiff = number(2, 2) == 43;
  // In BigTIFF bytes 4 to 7 hold the offset size and a zero, so the first offset starts at 8 and
  // is 8 bytes wide.
  h.first = h.bigtiff ? number(8, 8) : number(4, 4);
  return h;
}

// Walks the chain from `first` and compares every directory with tiffdump's.
void expect_agreement(const std::string& path, std::uint64_t first, const std::string& dump,
                      std::size_t expected_ifds) {
  SCOPED_TRACE(path);
  auto data = read_bytes(path);
  Header h = header_of(data);
  auto dumped = parse_tiffdump(dump);
  // Checked first, because a dump that failed to parse would leave the loop below with nothing to
  // compare.
  ASSERT_EQ(dumped.size(), expected_ifds) << dump;
  TiffReadLimits limits;
  limits.follow_sub_ifds = false;
  std::uint64_t offset = first;
  for (const DumpedIfd& expected : dumped) {
    // The offset comes from the reader's own previous link, so a wrong link stops the walk at the
    // directory after it.
    ASSERT_EQ(offset, expected.offset);
    auto read = read_tiff_ifd(data, offset, h.big_endian, h.bigtiff, limits);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(read->next_offset, expected.next);
    // The counts must match before entries are paired by index. This also catches an entry that
    // the reader skipped but tiffdump printed.
    ASSERT_EQ(read->ifd.entries.size(), expected.entries.size());
    for (std::size_t i = 0; i < expected.entries.size(); ++i) {
      EXPECT_EQ(read->ifd.entries[i].tag, expected.entries[i].tag);
      expect_same_values(read->ifd.entries[i], expected.entries[i], data);
    }
    offset = read->next_offset;
  }
  // After the last directory the reader's link must be 0, so the chain ends where tiffdump's does.
  EXPECT_EQ(offset, 0u);
}

class TiffdumpAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"tiffdump", "tiffcp", "pnmtotiff"}) {
      TOLVANESK_REQUIRE_PROGRAM(tool);
    }
    // A grey ramp and a colour image, written by hand as PGM and PPM.
    std::string pgm = "P5\n100 60\n255\n";
    for (int y = 0; y < 60; ++y) {
      // A ramp that wraps at the far corner: 99 * 2 + 59 = 257 becomes 1.
      for (int x = 0; x < 100; ++x) pgm += static_cast<char>((x * 2 + y) & 0xFF);
    }
    std::string ppm = "P6\n33 17\n255\n";
    for (int i = 0; i < 33 * 17; ++i) {
      ppm += static_cast<char>(i & 0xFF);
      ppm += static_cast<char>((i * 7) & 0xFF);
      ppm += static_cast<char>((i * 13) & 0xFF);
    }
    std::string pbm = "P4\n40 20\n";
    // A row of 40 pixels at one bit each is 5 bytes, so 20 rows take 100.
    for (int i = 0; i < 5 * 20; ++i) pbm += static_cast<char>(i % 3 == 0 ? 0xF0 : 0x0F);
    write_bytes(at("grey.pgm"), {pgm.begin(), pgm.end()});
    write_bytes(at("colour.ppm"), {ppm.begin(), ppm.end()});
    write_bytes(at("bilevel.pbm"), {pbm.begin(), pbm.end()});
    // The two resolutions differ, so swapping them would show.
    ASSERT_EQ(run("pnmtotiff -xresolution 72 -yresolution 150 " + at("grey.pgm") + " > " +
                  at("grey.tif"))
                  .status,
              0);
    ASSERT_EQ(run("pnmtotiff " + at("colour.ppm") + " > " + at("colour.tif")).status, 0);
    ASSERT_EQ(run("pnmtotiff -g4 " + at("bilevel.pbm") + " > " + at("bilevel.tif")).status, 0);
  }

  // Makes out with tiffcp and checks the reader against tiffdump on it.
  void check_tiffcp(const std::string& options, const std::string& inputs, std::size_t ifds) {
    const std::string out = at("out.tif");
    // The name is used again by every case; removing the file keeps an earlier result from being
    // dumped in place of a new one.
    std::filesystem::remove(out);
    ASSERT_EQ(run("tiffcp " + options + " " + inputs + " " + out).status, 0) << options;
    // By default tiffdump prints just the start of a long list. The high limit gets every number
    // printed, as the token count needs.
    auto dump = run("tiffdump -m 1000000 " + out);
    ASSERT_EQ(dump.status, 0);
    expect_agreement(out, header_of(read_bytes(out)).first, dump.output, ifds);
  }

  // A file of the test's folder, as a word of a command line.
  std::string at(const std::string& name) const { return dir_.file(name).string(); }

  base_testing::TempDir dir_;
};

TEST_F(TiffdumpAgreement, StripsTilesAndByteOrders) {
  const std::string grey = at("grey.tif");
  struct Case {
    std::string options;
  };
  // The image is 100 by 60, so these options change the length of the offset and byte count lists:
  // 7 rows to a strip give 9 strips, 1 row gives 60, and tiles of 16 by 16 give 7 * 4 = 28. Both
  // byte orders and BigTIFF are among them.
  const std::vector<Case> cases = {
      {"-L -r 7"},          {"-B -r 7"},          {"-L -s -r 1"},       {"-B -t -w 16 -l 16"},
      {"-L -t -w 32 -l 48"}, {"-8 -L -r 5"},      {"-8 -B -t -w 16 -l 16"}, {"-B -c lzw:2"},
      {"-L -c zip -r 10"},  {"-B -c packbits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    check_tiffcp(c.options, grey, 1);
  }
}

TEST_F(TiffdumpAgreement, SeveralPages) {
  // Grey, colour and bilevel pages differ in their entries, so a directory read in place of
  // another would not match.
  const std::string pages = at("grey.tif") + " " + at("colour.tif") + " " + at("bilevel.tif");
  check_tiffcp("-L", pages, 3);
  check_tiffcp("-B -t -w 16 -l 16", pages, 3);
  check_tiffcp("-8 -B", pages, 3);
}

TEST_F(TiffdumpAgreement, BuiltFilesWithEveryFieldTypeAndSubDirectories) {
  for (bool big_endian : {false, true}) {
    for (bool bigtiff : {false, true}) {
      SCOPED_TRACE(std::string(big_endian ? "MM" : "II") + (bigtiff ? " BigTIFF" : ""));
      tiff_test::TiffBuilder b(big_endian, bigtiff);
      using tiff_test::ascii;
      using tiff_test::shorts;
      using tiff_test::typed;
      // -7u has the low 32 bits of a signed -7, and the builder writes just those four bytes.
      std::uint64_t exif = b.add_ifd({typed(0x829A, 5, {1, 250}), shorts(0x9000, {1}),
                                      ascii(0x9003, "2024:01:02 03:04:05"),
                                      typed(0x9201, 10, {-7u, 3})});
      std::uint64_t sub = b.add_ifd({shorts(256, {8}), shorts(257, {4}),
                                     typed(273, 4, {8, 16, 24})});
      std::uint64_t second = b.add_ifd({shorts(256, {3})});
      // Written last, since it names the three others. The chain therefore runs backwards in the
      // file, from root to second.
      std::uint64_t root = b.add_ifd(
          {typed(256, 1, {1, 2, 255}), ascii(269, std::string("ab\tc\xC3\xA9\\\0\0", 9)),
           shorts(300, {1, 65535}), typed(301, 4, {4000000000u}), typed(302, 5, {72, 1, 1, 3}),
           typed(303, 6, {0xFF, 5}), typed(304, 7, {0, 1, 2, 3, 4, 5}),
           typed(305, 8, {0xFFFF, 7}), typed(306, 9, {0xFFFFFFFF}), typed(307, 10, {0xFFFFFFFF, 2}),
           typed(308, 11, {std::bit_cast<std::uint32_t>(1.25f)}),
           typed(309, 12, {std::bit_cast<std::uint64_t>(-2.5)}), typed(310, 13, {8}),
           typed(311, 16, {std::uint64_t{1} << 40}), typed(312, 17, {~std::uint64_t{0}}),
           typed(313, 18, {16}), typed(330, bigtiff ? 18 : 13, {sub}),
           typed(34665, 4, {exif})},
          second);
      b.set_first(root);
      const std::string path = at("built.tif");
      write_bytes(path, b.bytes());
      auto dump = run("tiffdump -m 1000000 " + path);
      ASSERT_EQ(dump.status, 0);
      expect_agreement(path, root, dump.output, 2);

      // The sub-directories as the reader finds them, against tiffdump
      // started at their offsets.
      auto read = read_tiff_ifd(b.bytes(), root, big_endian, bigtiff, TiffReadLimits{});
      ASSERT_TRUE(read.has_value());
      // Entries 310 and 313 have directory types too, but just tag 330 yields a SubIFD: the tag
      // decides, not the type.
      ASSERT_EQ(read->ifd.sub_ifds.size(), 1u);
      ASSERT_NE(read->ifd.exif, nullptr);
      // Inside this loop at is an offset and hides the fixture's function of that name; path was
      // made before it.
      for (std::uint64_t at : {sub, exif}) {
        auto sub_dump = run("tiffdump -m 1000000 -o " + std::to_string(at) + " " + path);
        auto dumped = parse_tiffdump(sub_dump.output);
        ASSERT_FALSE(dumped.empty()) << sub_dump.output;
        // The two offsets differ, so the offset tells which of our directories belongs to this
        // dump.
        const TiffIfd& ours = at == sub ? read->ifd.sub_ifds[0] : *read->ifd.exif;
        EXPECT_EQ(ours.offset, dumped[0].offset);
        ASSERT_EQ(ours.entries.size(), dumped[0].entries.size());
        for (std::size_t i = 0; i < ours.entries.size(); ++i) {
          EXPECT_EQ(ours.entries[i].tag, dumped[0].entries[i].tag);
          expect_same_values(ours.entries[i], dumped[0].entries[i], b.bytes());
        }
      }
    }
  }
}

}  // namespace
}  // namespace varnosta::tiff
