/*
 * Checks how a file is classified from its name and leading bytes. Each test passes a name and an
 * in-memory buffer to the sniffing function and compares the returned kind, so nothing is read
 * from disk. Accepted inputs sit next to near misses that differ by a byte or an offset, which
 * pins the exact limits. The last test covers the extension lookup on its own, without any file
 * data.
 */
#include "create/input_file_kind.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using varnosta::create::InputFileKind;
using varnosta::create::office_extension;
using varnosta::create::sniff_input_file_kind;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The filler is spaces, so the marker is the only meaningful content. The caller must keep offset
// plus marker length within total, because std::copy does no bounds check.
std::vector<std::uint8_t> padded(std::size_t offset, std::string_view marker, std::size_t total) {
  std::vector<std::uint8_t> v(total, ' ');
  std::copy(marker.begin(), marker.end(), v.begin() + static_cast<std::ptrdiff_t>(offset));
  return v;
}

TEST(InputFileKind, PdfMarkerMustLieWithinTheFirstKilobyte) {
  // The whole five-byte marker has to fit in the first 1024 bytes: starting at 1019 it ends
  // exactly at 1024, while starting at 1020 its last byte falls outside.
  EXPECT_EQ(sniff_input_file_kind("a.bin", padded(1019, "%PDF-", 2000)), InputFileKind::Pdf);
  EXPECT_EQ(sniff_input_file_kind("a.bin", padded(1020, "%PDF-", 2000)), InputFileKind::Unknown);
  EXPECT_EQ(sniff_input_file_kind("a.bin", bytes("%PDF-")), InputFileKind::Pdf);
  EXPECT_EQ(sniff_input_file_kind("a.bin", bytes("%PDF")), InputFileKind::Unknown);
  // A JPEG start with the marker inside still counts as a PDF: that rule
  // comes first.
  std::vector<std::uint8_t> jpeg = padded(10, "%PDF-", 100);
  jpeg[0] = 0xFF;
  jpeg[1] = 0xD8;
  EXPECT_EQ(sniff_input_file_kind("x.jpg", jpeg), InputFileKind::Pdf);
}

TEST(InputFileKind, RasterSignatures) {
  struct Case {
    std::vector<std::uint8_t> data;
    InputFileKind kind;
  };
  // Eighteen bytes is the shortest BMP accepted here: the four-byte header size starts at offset
  // 14 and ends at 17. Dropping the last byte cuts that field, and a size of 41 instead of 40 is
  // rejected.
  std::vector<std::uint8_t> bmp(18, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[14] = 40;
  std::vector<std::uint8_t> bmp_bad_header = bmp;
  bmp_bad_header[14] = 41;
  std::vector<std::uint8_t> bmp_short(bmp.begin(), bmp.end() - 1);
  const Case cases[] = {
      {{0xFF, 0xD8}, InputFileKind::Image},
      {{0xFF}, InputFileKind::Unknown},
      {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, InputFileKind::Image},
      {{0x49, 0x49, 0x2A, 0x00}, InputFileKind::Image},
      {{0x4D, 0x4D, 0x00, 0x2A}, InputFileKind::Image},
      {{0x49, 0x49, 0x2B, 0x00}, InputFileKind::Image},
      {{0x4D, 0x4D, 0x00, 0x2B}, InputFileKind::Image},
      {bytes("GIF87a"), InputFileKind::Image},
      {bytes("GIF89a"), InputFileKind::Image},
      {bytes("GIF88a"), InputFileKind::Unknown},
      {{0x0A, 0x05, 0x01, 0x08}, InputFileKind::Image},
      {{0x0A, 0x01, 0x01, 0x08}, InputFileKind::Unknown},
      {{0x0A, 0x05, 0x01, 0x04}, InputFileKind::Unknown},
      {{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}, InputFileKind::Image},
      {{0xFF, 0x4F, 0xFF, 0x51}, InputFileKind::Image},
      {bmp, InputFileKind::Image},
      {bmp_bad_header, InputFileKind::Unknown},
      {bmp_short, InputFileKind::Unknown},
  };
  for (const Case& c : cases) {
    // The bytes are printed on failure because every row uses the same name, so the message alone
    // would not tell which row broke.
    EXPECT_EQ(sniff_input_file_kind("file", c.data), c.kind) << testing::PrintToString(c.data);
  }
}

TEST(InputFileKind, OfficeNeedsExtensionAndContainer) {
  const std::vector<std::uint8_t> zip = {0x50, 0x4B, 0x03, 0x04, 0, 0};
  const std::vector<std::uint8_t> ole = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // The container need not match the extension's usual format: a ZIP signature is enough for .doc.
  EXPECT_EQ(sniff_input_file_kind("notes.txt.doc", zip), InputFileKind::Office);
  EXPECT_EQ(sniff_input_file_kind("Report.DOCX", zip), InputFileKind::Office);
  EXPECT_EQ(sniff_input_file_kind("sheet.xls", ole), InputFileKind::Office);
  EXPECT_EQ(sniff_input_file_kind("letter.rtf", bytes("{\\rtf1 hi}")), InputFileKind::Office);
  EXPECT_EQ(sniff_input_file_kind("notes.doc", bytes("plain text")), InputFileKind::Unknown);
  EXPECT_EQ(sniff_input_file_kind("archive.zip", zip), InputFileKind::Unknown);
  EXPECT_EQ(sniff_input_file_kind("Notes.TXT", bytes("plain text")), InputFileKind::Text);
  EXPECT_EQ(sniff_input_file_kind("notes.text", bytes("plain text")), InputFileKind::Text);
  EXPECT_EQ(sniff_input_file_kind("notes.dat", bytes("plain text")), InputFileKind::Unknown);
  // Only the last extension counts: a ZIP named .docx.txt is text.
  EXPECT_EQ(sniff_input_file_kind("x.docx.txt", zip), InputFileKind::Text);
}

TEST(InputFileKind, OfficeExtensionUsesTheLastDot) {
  EXPECT_EQ(office_extension("report.doc.txt"), std::nullopt);
  EXPECT_EQ(office_extension("name."), std::nullopt);
  EXPECT_EQ(office_extension("doc"), std::nullopt);
  // The result is lower-cased and has no dot, so callers can compare it directly.
  EXPECT_EQ(office_extension("a.PpSx"), "ppsx");
  EXPECT_EQ(office_extension("a.otp"), "otp");
}

}  // namespace
