/*
 * Opens small PDF files built in memory and checks how open_document copes with them: header
 * position, decode limit, damaged or incomplete cross-reference data, and the notices that report
 * repairs. The builder records where objects land, so a test writes the objects first, then a
 * table with right or deliberately wrong offsets, and last the startxref that points at the table.
 * Notices are compared by full text or by their opening words, so rewording one breaks tests here.
 * The scan for object headers is also tested by itself.
 */
#include "pdf/open_document.hpp"

#include "document/document_state.hpp"
#include "xref_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>

namespace varnosta::pdf {
namespace {

using testing::PdfBuilder;

// Copies the text into a buffer with shared ownership, so the opened document does not depend on
// the caller's string and temporaries can be passed.
SharedBuffer buffer_of(const std::string& text) {
  return std::make_shared<const ByteBuffer>(text.begin(), text.end());
}

PdfResult<CosDocument> open_text(const std::string& text, std::uint64_t limit = max_decode_limit) {
  return open_document(buffer_of(text), SecurityCredentials::none(), limit);
}

// Makes a minimal sound file with a catalog and an empty page tree. The table has to be written
// before startxref, which needs the table's offset.
std::string file_with_prefix(const std::string& prefix, std::string_view header = "%PDF-1.7\n") {
  PdfBuilder b(prefix + std::string(header));
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  std::uint64_t x = b.table(3, "<< /Size 3 /Root 1 0 R >>");
  b.startxref(x);
  return b.text();
}

TEST(Header, VersionAndOffset) {
  auto plain = open_text(file_with_prefix(""));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->version(), "1.7");
  EXPECT_EQ(plain->header_offset(), 0u);

  // Junk before the header.
  std::string junked = std::string(300, 'j') + file_with_prefix("", "%PDF-2.0\n");
  // The junk goes in front of a finished file, so the table offsets and startxref count from the
  // header and are all 300 too small for the buffer. Finding object 2 below shows that the header
  // offset is allowed for.
  auto shifted = open_text(junked);
  ASSERT_TRUE(shifted.has_value());
  EXPECT_EQ(shifted->version(), "2.0");
  EXPECT_EQ(shifted->header_offset(), 300u);
  EXPECT_TRUE(get_object(*shifted, 2, 0)->as_dictionary() != nullptr);
}

TEST(Header, HeaderEndingPastByte1024IsNotSeen) {
  // After 1020 spaces the five bytes of "%PDF-" take offsets 1020 to 1024, so the marker ends one
  // byte beyond the first 1024.
  std::string text = file_with_prefix(std::string(1020, ' '));
  auto doc = open_text(text);
  // " obj" appears within 4096 bytes, so the file opens as PDF 1.4.
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->version(), "1.4");
  ASSERT_FALSE(doc->notices().empty());
  EXPECT_EQ(doc->notices()[0], "the %PDF- header is missing; reading the file as PDF 1.4");

  // Appended in place: g++ 12 misreads `std::string(n, c) + "..."` as a read past the temporary.
  std::string no_header(5000, 'x');
  // This object header begins at offset 5000, beyond the 4096 bytes searched, so nothing marks the
  // data as a PDF.
  no_header += "1 0 obj << >> endobj";
  auto not_pdf = open_text(no_header);
  ASSERT_FALSE(not_pdf.has_value());
  EXPECT_EQ(not_pdf.error().text(), "not a PDF file (no %PDF- header)");
}

// A request for 2 GiB is cut to 1 GiB, while 256 MiB lies below the cap and is kept.
TEST(Header, DecodeLimitIsClamped) {
  auto doc = open_text(file_with_prefix(""), 2147483648ULL);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->decode_limit(), 1073741824u);
  auto small = open_text(file_with_prefix(""), 268435456);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->decode_limit(), 268435456u);
}

TEST(Repair, StartxrefIntoNowhere) {
  std::string text = file_with_prefix("");
  // Adding 10, the length of "startxref\n", lands on the first digit of the offset. Only the
  // digits up to the line feed are replaced, with an offset far past the end of the file.
  std::size_t at = text.rfind("startxref\n") + 10;
  text.replace(at, text.find('\n', at) - at, "999999");
  auto doc = open_text(text);
  ASSERT_TRUE(doc.has_value());
  ASSERT_EQ(doc->notices().size(), 2u);
  // A result of 0 from rfind with position 0 means that the notice starts with this text; the
  // cause in the parentheses is left open.
  EXPECT_EQ(doc->notices()[0].rfind("cross-reference data unreadable (", 0), 0u);
  EXPECT_EQ(doc->notices()[1], "rebuilt cross-reference index from 2 object headers");
  EXPECT_TRUE(doc->xref_links().empty());
}

TEST(Repair, MissingObjectLocatedByItsHeader) {
  // The only subsection starts at 0 with count 5 and an in-use entry for
  // object 0; object 5 has a header and no entry.
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.object(3, "3");
  b.object(4, "4");
  b.object(5, "(five)");
  std::string table = "xref\n0 5\n" + testing::table_entry(b.offset_of(1), 0, 'n');
  for (std::uint32_t n = 1; n < 5; ++n) table += testing::table_entry(b.offset_of(n), 0, 'n');
  // /Size 6 allows for object 5, but the subsection "0 5" ends at object 4. That gap is the one
  // object the notice counts.
  std::uint64_t x = b.raw(table + "trailer\n<< /Size 6 /Root 1 0 R >>\n");
  b.startxref(x);
  auto doc = open_text(b.text());
  ASSERT_TRUE(doc.has_value());
  ASSERT_EQ(doc->notices().size(), 1u);
  EXPECT_EQ(doc->notices()[0],
            "the cross-reference data leaves out 1 objects the file contains; located them by "
            "their object headers");
  EXPECT_EQ(get_object(*doc, 5, 0)->as_string()->bytes, "five");
}

// Entries that place their objects where no header of them stands: the
// objects are read from their headers and the opening says so; an older
// section's stale entry for an object a newer one moved does not count.
TEST(Repair, MisplacedObjectsAreTold) {
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.object(3, "(three)");
  // Moves each in-use entry by the same shift. The sum is done in signed arithmetic, so a negative
  // shift would work as well.
  const auto table_of = [&](std::int64_t shift) {
    std::string table = "xref\n0 4\n" + testing::table_entry(0, 65535, 'f');
    for (std::uint32_t n = 1; n < 4; ++n) {
      table += testing::table_entry(
          static_cast<std::uint64_t>(static_cast<std::int64_t>(b.offset_of(n)) + shift), 0, 'n');
    }
    return table + "trailer\n<< /Size 4 /Root 1 0 R >>\n";
  };
  // Works on a copy, so that the second half of the test starts again from the same three
  // untouched objects.
  PdfBuilder shifted = b;
  shifted.startxref(shifted.raw(table_of(7)));
  auto doc = open_text(shifted.text());
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->notices(),
            std::vector<std::string>{
                "the cross-reference data places 3 objects where they are not; they are read from "
                "their object headers elsewhere in the file"});
  EXPECT_EQ(get_object(*doc, 3, 0)->as_string()->bytes, "three");

  // The first section names object 3 wrongly; the update moves it.
  PdfBuilder updated = b;
  std::string first =
      "xref\n0 4\n" + testing::table_entry(0, 65535, 'f') +
      testing::table_entry(b.offset_of(1), 0, 'n') + testing::table_entry(b.offset_of(2), 0, 'n') +
      testing::table_entry(b.offset_of(3) + 3, 0, 'n') + "trailer\n<< /Size 4 /Root 1 0 R >>\n";
  // The older section places object 3 three bytes too far on. The update's section "3 1" lists
  // object 3 alone and reaches the older one through /Prev, so its right entry hides the stale one
  // and no notice is due.
  const std::uint64_t x1 = updated.raw(first);
  updated.raw(fmt::format("startxref\n{}\n%%EOF\n", x1));
  const std::uint64_t moved = updated.object(3, "(new three)");
  const std::uint64_t x2 =
      updated.raw("xref\n3 1\n" + testing::table_entry(moved, 0, 'n') +
                  fmt::format("trailer\n<< /Size 4 /Root 1 0 R /Prev {} >>\n", x1));
  updated.startxref(x2);
  auto newer = open_text(updated.text());
  ASSERT_TRUE(newer.has_value());
  // gtest evaluates the streamed message only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(newer->notices().empty()) << newer->notices().front();
}

TEST(Repair, CatalogChecks) {
  // The cross-reference data is sound whatever the body, so only the content of object 1 decides
  // whether it passes as a catalog.
  auto with_root = [](const std::string& root_body) {
    PdfBuilder b;
    b.object(1, root_body);
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    std::uint64_t x = b.table(3, "<< /Size 3 /Root 1 0 R >>");
    b.startxref(x);
    return b.text();
  };
  // /Pages without /Type passes.
  auto pages_only = open_text(with_root("<< /Pages 2 0 R >>"));
  ASSERT_TRUE(pages_only.has_value());
  EXPECT_TRUE(pages_only->notices().empty());
  // Neither: rebuilt; the trailer found again is the best candidate there is.
  auto neither = open_text(with_root("<< /Foo 1 >>"));
  ASSERT_TRUE(neither.has_value());
  EXPECT_EQ(neither->notices(),
            (std::vector<std::string>{
                "cross-reference data does not lead to a valid catalog; rebuilding from object "
                "headers",
                "rebuilt cross-reference index from 2 object headers"}));
  // With no trailer and no catalog anywhere the opening fails.
  auto nothing = open_text("%PDF-1.4\n1 0 obj << /Foo 1 >> endobj\n");
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error().text(), "syntax error at byte 0: no document catalog found");
}

TEST(Repair, LastUpdateWithoutPrev) {
  // Revision 1 holds the page tree; revision 2 rewrites the catalog without
  // /Pages and has no /Prev.
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  std::uint64_t x1 = b.table(3, "<< /Size 3 /Root 1 0 R >>");
  b.startxref(x1);
  std::uint64_t cat = b.raw("1 0 obj\n<< /Type /Catalog >>\nendobj\n");
  // This second table covers objects 0 and 1 only, and its trailer has no /Prev. Object 2, the
  // page tree, is therefore listed only in the first table, which nothing in the newest section
  // leads to.
  std::uint64_t x2 = b.raw("xref\n0 2\n" + testing::table_entry(0, 65535, 'f') +
                           testing::table_entry(cat, 0, 'n') + "trailer\n<< /Size 2 /Root 1 0 R >>\n");
  b.startxref(x2);
  auto doc = open_text(b.text());
  ASSERT_TRUE(doc.has_value());
  EXPECT_TRUE(doc->rebuilt_for_missing_prev());
  ASSERT_EQ(doc->notices().size(), 2u);
  EXPECT_EQ(doc->notices()[0].rfind("the file's last update has no /Prev link", 0), 0u);
}

TEST(Repair, SizeAndNextObjectNumber) {
  auto with_size = [](const std::string& size) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The table keeps its three entries whatever /Size says, so the tests below vary the trailer's
    // claim alone.
    std::uint64_t x = b.table(3, fmt::format("<< /Size {} /Root 1 0 R >>", size));
    b.startxref(x);
    return b.text();
  };
  auto exhausted = open_text(with_size("4294967295"));
  ASSERT_TRUE(exhausted.has_value());
  // 4294967295 is the largest 32-bit number, so counting upwards has no room left and new objects
  // must take numbers that are not in use.
  EXPECT_EQ(detail::state(*exhausted).next_object_number, 4294967295u);
  EXPECT_EQ(exhausted->notices().back(),
            "exhausted trailer /Size; new objects use unused object numbers");
  for (const char* odd : {"-5", "/Name"}) {
    auto doc = open_text(with_size(odd));
    ASSERT_TRUE(doc.has_value()) << odd;
    // A negative /Size or one that is not a number is ignored, and the next number is one above
    // the highest object: 2 + 1 = 3.
    EXPECT_EQ(detail::state(*doc).next_object_number, 3u) << odd;
  }
}

TEST(Rebuild, HeadersTrailersAndStreams) {
  EXPECT_EQ(scan_object_headers(std::span<const std::uint8_t>()).size(), 0u);
  // Four candidates give two headers. Generation 70000 exceeds the PDF maximum of 65535 and is
  // read as 0, but the object is kept. 4294967296 is 2^32, too large for an object number, and is
  // dropped both after a letter and after a delimiter. The header of object 8 counts although it
  // does not start a line.
  std::string text = "7 70000 obj\nx4294967296 0 obj\n>4294967296 0 obj 8 0 obj";
  auto headers = scan_object_headers(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].number, 7u);
  EXPECT_EQ(headers[0].generation, 0u);
  EXPECT_EQ(headers[1].number, 8u);

  auto none = open_text("%PDF-1.4\nnothing here\n");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "syntax error at byte 0: no objects found");

  // No trailer at all: /Root is the lowest catalog.
  auto bare = open_text(
      "%PDF-1.4\n3 0 obj << /Type /Catalog /Pages 4 0 R >> endobj\n"
      "4 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n");
  ASSERT_TRUE(bare.has_value());
  // The trailer is made up during the rebuild and holds /Root and nothing else.
  EXPECT_EQ(bare->trailer().size(), 1u);
  EXPECT_EQ(dict_get_reference(bare->trailer(), "Root"), (CosObjectId{3, 0}));

  // Two trailers leading to catalogs: the later wins.
  auto two = open_text(
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 3 0 R >> endobj\n"
      "2 0 obj << /Type /Catalog /Pages 3 0 R >> endobj\n"
      "3 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
      "trailer << /Root 1 0 R >>\ntrailer << /Root 2 0 R /Size 4 >>\n");
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(dict_get_reference(two->trailer(), "Root"), (CosObjectId{2, 0}));
}

TEST(Repair, SilentRepairsGiveNoNotice) {
  // A wrong /Length is corrected by the endstream rule without a notice.
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  // /Length claims 5 bytes where 12 stand before endstream. Both the data and the dictionary's
  // /Length must come out as 12, without the line feed before the keyword.
  std::uint64_t s = b.raw("3 0 obj\n<< /Length 5 >>\nstream\n0123456789AB\nendstream\nendobj\n");
  std::uint64_t x = b.raw("xref\n0 4\n" + testing::table_entry(0, 65535, 'f') +
                          testing::table_entry(b.offset_of(1), 0, 'n') +
                          testing::table_entry(b.offset_of(2), 0, 'n') +
                          testing::table_entry(s, 0, 'n') + "trailer\n<< /Size 4 /Root 1 0 R >>\n");
  b.startxref(x);
  auto doc = open_text(b.text());
  ASSERT_TRUE(doc.has_value());
  const CosStream* stream = get_object(*doc, 3, 0)->as_stream();
  ASSERT_NE(stream, nullptr);
  auto data = stream->data.bytes();
  EXPECT_EQ(std::string(data.begin(), data.end()), "0123456789AB");
  EXPECT_EQ(dict_get_integer(stream->dict, "Length"), 12);
  EXPECT_TRUE(doc->notices().empty());
}

// A file of many object headers each followed by an unterminated string,
// with a startxref that points nowhere: every parse must stop at the next
// header instead of running to the end of the file.
TEST(Repair, HostileFileOpensQuickly) {
  std::string text = "%PDF-1.7\n";
  // The extra 1000 bytes leave room for the last round, which may pass 10 MiB, and for the closing
  // lines.
  text.reserve(10 * 1024 * 1024 + 1000);
  text += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
  text += "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
  std::string filler(100, 'a');
  for (std::uint32_t n = 3; text.size() < 10 * 1024 * 1024; ++n) {
    // The numbers run from 3 to 2002 and then repeat, so the good catalog and page tree in objects
    // 1 and 2 are never redefined. A round adds about 145 bytes, which makes more than 70,000
    // headers, each a possible start for a parse.
    text += fmt::format("{} 0 obj << /S ({}\nendobj\n", n % 2000 + 3, filler);
    text += "trailer << /Root (\n";
  }
  text += "startxref\n123456789\n%%EOF\n";
  auto started = std::chrono::steady_clock::now();
  auto doc = open_text(text);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  // Not a timing test of speed: a bound on the work, generous for sanitizer
  // builds; the quadratic form takes hours.
  EXPECT_LT(seconds, 60.0);
  EXPECT_TRUE(get_object(*doc, 2, 0)->as_dictionary() != nullptr);
}

}  // namespace
}  // namespace varnosta::pdf
