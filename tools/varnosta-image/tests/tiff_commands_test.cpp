// varnosta-image's TIFF commands beside libtiff's tiffinfo and exiftool.
#include "image-codecs/tiff.hpp"

#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "tool_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

using base_testing::run_command;
using Bytes = std::vector<std::uint8_t>;

using tool_test::ok;
using tool_test::q;
using tool_test::tool;

// Runs varnosta-image's `tiff`, `exif` and `decode` commands on small files made by convert and
// tiffcp, and holds the results beside outside readers. For the directory listings, the tool's
// text and tiffinfo's are both parsed into Directory records, so one comparison covers a whole
// file. A rebuilt Exif block is checked twice, first byte by byte for its layout and then by
// letting exiftool read it back. Decoded pages are compared with tifftopnm's output, and float
// samples with the library's own decoder called in-process.
Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fields stay text, as either program printed them, so a name that from_tiffinfo can't
// translate shows up as a mismatch instead of being lost. Their order here is the order both
// parsers fill by position.
struct Directory {
  std::string offset, width, height, bits, compression, photometric, tiled, planar;
  bool operator==(const Directory&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when an EXPECT_EQ fails, so it has to stay in
// Directory's namespace.
std::ostream& operator<<(std::ostream& out, const Directory& d) {
  return out << d.offset << " " << d.width << "x" << d.height << " bits " << d.bits << " compression " << d.compression
             << " photometric " << d.photometric << " tiled " << d.tiled << " planar " << d.planar;
}

// tiffinfo's directories in the terms of `varnosta-image tiff`.
std::vector<Directory> from_tiffinfo(const std::string& text) {
  // tiffinfo prints names where the tool prints TIFF's numbers. A new test case with another
  // compression needs its name added here, or the raw name is compared with a number and fails.
  static const std::map<std::string, std::string> compressions = {
      {"None", "1"}, {"CCITT Group 4", "4"}, {"LZW", "5"}, {"JPEG", "7"}, {"AdobeDeflate", "8"}, {"PackBits", "32773"}};
  static const std::map<std::string, std::string> photometrics = {
      {"min-is-white", "0"}, {"min-is-black", "1"}, {"RGB color", "2"}, {"palette color (RGB from colormap)", "3"},
      {"separated", "5"},    {"YCbCr", "6"},        {"CIE L*a*b*", "8"}};
  std::vector<Directory> out;
  std::istringstream in(text);
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    // This line opens a record and the lines after it fill out.back(). Only the decimal offset in
    // parentheses is captured, since the tool prints offsets in decimal.
    if (std::regex_search(line, m, std::regex(R"(TIFF Directory at offset 0x[0-9a-f]+ \((\d+)\))"))) {
      // One bit and compression 1 are TIFF's defaults for absent tags, so a directory for which
      // tiffinfo prints no such line still compares equal.
      out.push_back(Directory{m[1], "", "", "1", "1", "-", "no", "no"});
    } else if (out.empty()) {
      // Text before the first directory is skipped, which also keeps out.back() below from running
      // on an empty vector.
      continue;
    } else if (std::regex_search(line, m, std::regex(R"(Image Width: (\d+) Image Length: (\d+))"))) {
      out.back().width = m[1];
      out.back().height = m[2];
    } else if (line.find("Tile Width:") != std::string::npos) {
      out.back().tiled = "yes";
    } else if (std::regex_search(line, m, std::regex(R"(Bits/Sample: (\d+))"))) {
      out.back().bits = m[1];
    } else if (std::regex_search(line, m, std::regex(R"(Compression Scheme: (.+)$)"))) {
      out.back().compression = compressions.count(m[1]) != 0 ? compressions.at(m[1]) : std::string(m[1]);
    } else if (std::regex_search(line, m, std::regex(R"(Photometric Interpretation: (.+)$)"))) {
      out.back().photometric = photometrics.count(m[1]) != 0 ? photometrics.at(m[1]) : std::string(m[1]);
    } else if (line.find("separate image planes") != std::string::npos) {
      out.back().planar = "yes";
    }
  }
  return out;
}

// A page line must match the pattern in full. One that doesn't is dropped without a message and
// shows up later as a missing record in the comparison. `complete` is reset first and becomes true
// only on the exact line "complete yes".
std::vector<Directory> from_tool(const std::string& text, bool& complete) {
  std::vector<Directory> out;
  std::istringstream in(text);
  std::smatch m;
  complete = false;
  const std::regex page(
      R"(page \d+: parent \S+ offset (\d+) kind \d+ width (\d+) height (\d+) photometric (\S+) bits (\d+) compression (\d+) tiled (\w+) planar (\w+))");
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, m, page)) {
      // The tool prints photometric before bits and compression, while Directory holds it after
      // them, hence groups 5, 6, 4.
      out.push_back(Directory{m[1], m[2], m[3], m[5], m[6], m[4], m[7], m[8]});
    } else if (line == "complete yes") {
      complete = true;
    }
  }
  return out;
}

TEST(VarnostaImageTiff, DirectoriesAgreeWithTiffinfo) {
  REQUIRE_TOOLS("convert", "tiffcp", "tiffinfo");
  base_testing::TempDir dir;
  ok("convert rose: -compress none " + q(dir / "rgb.tif") + " && convert rose: -colors 16 -type Palette -compress none " +
     q(dir / "pal.tif") + " && convert -size 64x64 gradient: -type bilevel -depth 1 -compress none " + q(dir / "bw.tif") +
     " && convert rose: -colorspace CMYK -compress none " + q(dir / "cmyk.tif"));
  // The tiffcp arguments name their inputs relative to the temporary directory, which is why the
  // command below starts with cd. Each case varies the structure: tiles, separate planes, BigTIFF,
  // byte order, several pages or bilevel G4.
  const std::pair<const char*, std::string> cases[] = {
      {"lzw-tiles", "-c lzw -t -w 16 -l 16 rgb.tif"}, {"separate", "-p separate -c zip rgb.tif"},
      {"bigtiff", "-8 -c packbits rgb.tif"},          {"big-endian", "-B -c jpeg -r 16 rgb.tif"},
      {"pages", "rgb.tif pal.tif bw.tif cmyk.tif"},   {"g4", "-c g4 bw.tif"},
  };
  for (const auto& [name, args] : cases) {
    const auto out = dir / (std::string(name) + ".tif");
    ok("cd " + q(dir.path()) + " && tiffcp " + args + " " + q(out));
    bool complete = false;
    const auto ours = from_tool(ok(tool + " tiff " + q(out)), complete);
    const auto theirs = from_tiffinfo(ok("tiffinfo " + q(out)));
    EXPECT_TRUE(complete) << name;
    // Two empty lists would compare equal, so the tool must have listed at least one page.
    ASSERT_FALSE(ours.empty()) << name;
    EXPECT_EQ(ours, theirs) << name;
  }
  EXPECT_NE(run_command(tool + " tiff " + q(dir / "missing.tif")).status, 0);
}

// Assembles `size` bytes, at most 4, in the block's byte order. The bytes 01 02 give 0x0201 when
// little and 0x0102 otherwise. The caller keeps at + size within the block.
std::uint32_t get(const Bytes& b, std::size_t at, unsigned size, bool little) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < size; ++i) v |= std::uint32_t{b[at + i]} << (8 * (little ? i : size - 1 - i));
  return v;
}

// Checks that each directory of a classic TIFF block lists its entries in
// tag order, places its long values right after itself in entry order, each
// padded to an even length, and that the next directory follows them.
void expect_exif_layout(const Bytes& b, bool little) {
  // A failed ASSERT leaves only this function; the calling test carries on with its exiftool
  // comparison.
  ASSERT_GE(b.size(), 8U);
  EXPECT_EQ(get(b, 4, 4, little), 8U);
  std::vector<std::size_t> directories{8};
  std::map<std::uint16_t, std::uint32_t> pointers;
  // Walks by index because directory 0 appends to the vector inside the loop, which could
  // invalidate iterators.
  for (std::size_t d = 0; d < directories.size(); ++d) {
    const std::size_t at = directories[d];
    ASSERT_LE(at + 2, b.size());
    const std::uint32_t count = get(b, at, 2, little);
    // Where the long values must start: after the 2-byte count, 12 bytes an entry and the 4-byte
    // next-directory offset. Three entries at offset 8 give 8 + 2 + 36 + 4 = 50.
    std::size_t data = at + 2 + 12 * count + 4;
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t e = at + 2 + 12 * i;
      const std::uint16_t tag = static_cast<std::uint16_t>(get(b, e, 2, little));
      const std::uint16_t type = static_cast<std::uint16_t>(get(b, e + 2, 2, little));
      const std::uint32_t n = get(b, e + 4, 4, little);
      EXPECT_GE(tag, last);
      last = tag;
      // Bytes per value, indexed by TIFF field type; a RATIONAL is type 5 and takes 8, so three of
      // them make 24 bytes.
      static const unsigned sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
      const std::uint64_t length = std::uint64_t{n} * (type < 13 ? sizes[type] : 1);
      if (d == 0 && (tag == 34665 || tag == 34853)) pointers[tag] = get(b, e + 8, 4, little);
      // Values of up to four bytes sit in the entry itself. For longer ones the same field holds
      // an offset, which must equal the running end of the data, so gaps and overlaps both fail.
      if (length > 4) {
        EXPECT_EQ(get(b, e + 8, 4, little), data) << "tag " << tag;
        // A five-byte value moves the cursor by six, a six-byte one by six as well.
        data += length + (length & 1);
      }
    }
    // No directory is chained to another; the further ones are reached only through the pointer
    // tags of directory 0.
    EXPECT_EQ(get(b, at + 2 + 12 * count, 4, little), 0U);
    if (d == 0) {
      // The order of this list is also the order in which the two directories must lie in the
      // block, because the check below compares neighbours.
      for (const std::uint16_t tag : {34665, 34853}) {
        if (pointers.count(tag) != 0) directories.push_back(pointers[tag]);
      }
    }
    if (d + 1 < directories.size()) {
      EXPECT_EQ(directories[d + 1], data);
    } else {
      // The last directory's data ends the block, so trailing bytes fail too.
      EXPECT_EQ(b.size(), data);
    }
  }
  EXPECT_EQ(directories.size(), 3U);
}

// exiftool's tag lines of these groups, "[group] name : value".
std::vector<std::string> exif_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    for (const char* tag : {"Make", "Model", "Artist", "ExposureTime", "GPSLatitude", "GPSLatitudeRef"}) {
      // The tag must be followed by blanks and the colon, so GPSLatitude doesn't also take the
      // GPSLatitudeRef line. Limiting the groups leaves out the same tag reported under any other
      // group.
      if (std::regex_match(line, std::regex(R"(\[(IFD0|ExifIFD|GPS)\]\s+)" + std::string(tag) + R"(\s+:.*)"))) {
        // Runs of blanks shrink to one, so column padding can't make two listings differ.
        out.push_back(std::regex_replace(line, std::regex(R"(\s+)"), " "));
      }
    }
  }
  return out;
}

TEST(VarnostaImageTiff, RebuiltExifReadsBackInExiftool) {
  REQUIRE_TOOLS("convert", "exiftool", "tiffcp");
  base_testing::TempDir dir;
  // Once in tiffcp's default byte order and once forced to big-endian.
  for (const char* order : {"", "-B "}) {
    ok("convert rose: -compress none " + q(dir / "a.tif") + " && tiffcp " + order + q(dir / "a.tif") + " " +
       q(dir / "t.tif") + " && exiftool -q -overwrite_original -Make=Acme -Model='Model 7' -Artist=Odd " +
       "-ExposureTime=1/250 -GPSLatitude=48.8583 -GPSLatitudeRef=N " + q(dir / "t.tif"));
    ok(tool + " exif " + q(dir / "t.tif") + " " + q(dir / "exif.bin"));
    const Bytes block = read_file(dir / "exif.bin");
    // A TIFF block starts with "II" when little-endian. An empty block counts as big-endian here
    // and then fails the size check.
    expect_exif_layout(block, block.size() > 1 && block[0] == 'I');
    const auto theirs = exif_lines(ok("exiftool -G1 -a -s " + q(dir / "t.tif")));
    const auto ours = exif_lines(ok("exiftool -G1 -a -s " + q(dir / "exif.bin")));
    // Six tags were written above, so this keeps the comparison from passing on two short or empty
    // lists.
    EXPECT_EQ(theirs.size(), 6U) << order;
    EXPECT_EQ(ours, theirs) << order;
  }
  // a.tif was never given tags by exiftool, and the command must fail on it.
  EXPECT_NE(run_command(tool + " exif " + q(dir / "a.tif") + " " + q(dir / "none.bin")).status, 0);
}

TEST(VarnostaImageTiff, DecodesPagesAndFloats) {
  REQUIRE_TOOLS("convert", "tiffcp", "tifftopnm");
  base_testing::TempDir dir;
  // In the last group the `;` ignores convert's own exit status; `test -s` decides instead, by
  // asking for a non-empty float file.
  ok("convert rose: -compress none " + q(dir / "rgb.tif") + " && convert -size 32x16 gradient: -colorspace gray " +
     "-compress none " + q(dir / "gray.tif") + " && tiffcp " + q(dir / "rgb.tif") + " " + q(dir / "gray.tif") + " " +
     q(dir / "two.tif") + " && (convert rose: -define quantum:format=floating-point -depth 32 -compress none " +
     q(dir / "float.tif") + "; test -s " + q(dir / "float.tif") + ")");
  // Pages count from 0: page 1 is the gray image, and page 2 is past the end of this two-page
  // file.
  EXPECT_EQ(ok(tool + " decode " + q(dir / "two.tif") + " --page 1"), ok("tifftopnm " + q(dir / "gray.tif")));
  EXPECT_NE(run_command(tool + " decode " + q(dir / "two.tif") + " --page 2").status, 0);
  // Floats as PFM: little-endian, rows bottom to top.
  const std::string pfm = ok(tool + " decode " + q(dir / "float.tif"));
  const std::string header = "PF\n70 46\n-1.0\n";
  // Twelve bytes a pixel, three 4-byte floats. This is an ASSERT because the comparisons below
  // index into the output by these sizes.
  ASSERT_EQ(pfm.size(), header.size() + 70 * 46 * 12);
  EXPECT_EQ(pfm.substr(0, header.size()), header);
  const Bytes file = read_file(dir / "float.tif");
  const auto image = varnosta::image::decode_tiff(file, std::nullopt, {1 << 24, 1 << 28, 4096, 4096, false});
  ASSERT_TRUE(image);
  const auto px = image->pixels();
  const std::size_t row = 70 * 12;
  // The first row in the PFM is the image's last, row 45, and the last row in the PFM is the
  // image's row 0.
  EXPECT_EQ(std::memcmp(pfm.data() + header.size(), px.data() + 45 * row, row), 0);
  EXPECT_EQ(std::memcmp(pfm.data() + header.size() + 45 * row, px.data(), row), 0);
}

}  // namespace
