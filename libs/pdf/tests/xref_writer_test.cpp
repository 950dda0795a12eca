/*
 * Checks the bytes written for classic cross-reference tables and for cross-reference streams.
 * Table output is compared as text. Stream output is parsed back, inflated and freed of its row
 * predictor, so that the dictionary, the rows and the closing startxref part can each be compared.
 * The stream writer also changes the trailer and entry map it is given, and tests read those after
 * the call. At the end, a small document is written once in each form and handed to the qpdf
 * command, which has to be installed for that test to pass.
 */
#include "pdf/xref_writer.hpp"

#include "pdf/object_writer.hpp"
#include "pdf/parser.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace varnosta::pdf {
namespace {

std::string text_of(const ByteBuffer& out) { return std::string(out.begin(), out.end()); }

TEST(XrefTable, EmptyTableWithoutObjectZero) {
  ByteBuffer out;
  write_xref_table(out, {}, false);
  EXPECT_EQ(text_of(out), "xref\n0 0\n");
}

TEST(XrefTable, ObjectZeroAloneAndFirst) {
  ByteBuffer out;
  // The flag adds the free entry for object 0 with generation 65535, even when the map is empty.
  // Without it the empty table is written as "0 0".
  write_xref_table(out, {}, true);
  EXPECT_EQ(text_of(out), "xref\n0 1\n0000000000 65535 f \n");
  // The writer appends to the buffer, so the earlier table has to be removed first.
  out.clear();
  write_xref_table(out, {{1, {15, 0, true}}, {2, {120, 0, true}}}, true);
  EXPECT_EQ(text_of(out),
            "xref\n0 3\n0000000000 65535 f \n0000000015 00000 n \n0000000120 00000 n \n");
}

TEST(XrefTable, RunsOfConsecutiveNumbers) {
  ByteBuffer out;
  // The jump from 4 to 9 starts a new subsection with its own "first count" line. Ten digits are a
  // minimum width: 10000000000 keeps all eleven of its digits.
  write_xref_table(out,
                   {{3, {100, 0, true}},
                    {4, {0, 2, false}},
                    {9, {10000000000ULL, 65535, true}},
                    {10, {999, 7, true}}},
                   false);
  EXPECT_EQ(text_of(out),
            "xref\n3 2\n0000000100 00000 n \n0000000000 00002 f \n9 2\n10000000000 65535 n \n"
            "0000000999 00007 n \n");
}

TEST(XrefTable, EveryLineIsTwentyBytes) {
  XrefTableEntries entries;
  // Every third object is free, so both kinds of line are measured. Offsets and generations vary
  // in digit count to exercise the zero padding.
  for (std::uint32_t n = 1; n <= 50; ++n) entries[n] = {n * 1000ULL, static_cast<std::uint16_t>(n), n % 3 != 0};
  ByteBuffer out;
  write_xref_table(out, entries, true);
  const std::string text = text_of(out);
  const std::string head = "xref\n0 51\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  // Object 0 plus 50 entries make 51 lines, or 1020 bytes after the head. A fixed length is what
  // lets a reader jump to an entry by multiplication.
  EXPECT_EQ(text.size(), head.size() + 51 * 20);
}

// The decoded rows of a cross-reference stream written by write_xref_stream.
struct DecodedXrefStream {
  CosDictionary dict;
  std::vector<std::uint8_t> raw;   // after inflating, filter bytes included
  std::vector<std::uint8_t> rows;  // after undoing the predictor
  std::string tail;                // what follows "endobj\n"
  std::uint64_t object_offset = 0;
};

// Reverses write_xref_stream. The offset is a position within the buffer, which differs from the
// file offset when the buffer holds just an appended update.
DecodedXrefStream decode_written_stream(const ByteBuffer& out, std::uint64_t object_offset) {
  DecodedXrefStream result;
  result.object_offset = object_offset;
  const auto parsed = parse_indirect_object(out, nullptr, object_offset, {}, nullptr);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) return result;
  const CosStream& stream = *parsed->object.as_stream();
  result.dict = stream.dict;
  const auto data = stream.data.bytes();
  // Goes in as the capacity of the output, 1 MiB, and comes back from uncompress as the real
  // length. The second resize trims the buffer to that length, which the row loop relies on.
  uLongf size = 1 << 20;
  result.raw.resize(size);
  EXPECT_EQ(uncompress(result.raw.data(), &size, data.data(), data.size()), Z_OK);
  result.raw.resize(size);
  const auto columns = static_cast<std::size_t>(*dict_get_integer(
      *stream.dict.get("DecodeParms")->as_dictionary(), "Columns"));
  // Stands for the row above the first one. As it is all zeros, the first row decodes to itself.
  std::vector<std::uint8_t> previous(columns, 0);
  for (std::size_t at = 0; at + columns < result.raw.size() + 1; at += columns + 1) {
    // Each row begins with its PNG filter byte; 2 means "Up", where every byte is stored as its
    // difference from the byte above it.
    EXPECT_EQ(result.raw[at], 2);
    for (std::size_t i = 0; i < columns; ++i) {
      // The cast keeps the sum modulo 256, as the filter requires: 0xFF above and 0x01 stored give
      // 0x00.
      previous[i] = static_cast<std::uint8_t>(previous[i] + result.raw[at + 1 + i]);
    }
    result.rows.insert(result.rows.end(), previous.begin(), previous.end());
  }
  const std::string all = text_of(out);
  const auto end = all.find("endobj\n", object_offset);
  // 7 is the length of "endobj\n". The search starts at the object so that earlier objects in the
  // buffer cannot match.
  result.tail = all.substr(end + 7);
  return result;
}

// A missing key or a value that is not an array gives an empty list, so the caller's comparison
// fails with a readable message instead of dereferencing null. Items are expected to be integers.
std::vector<std::int64_t> integers(const CosObject* array) {
  std::vector<std::int64_t> values;
  if (array == nullptr || array->as_array() == nullptr) return values;
  for (const auto& item : *array->as_array()) values.push_back(*item.as_integer());
  return values;
}

TEST(XrefStream, FullSaveShapeWithObjectZero) {
  // The filler puts the stream object at 500, which shows that positions are counted from the
  // buffer's start and not from the call.
  ByteBuffer out(500, ' ');
  CosDictionary trailer;
  dict_set(trailer, "Root", CosObject::reference(1, 0));
  XrefMap entries{{1, XrefInUse{15, 0}}, {2, XrefInUse{300, 0}}, {3, XrefCompressed{4, 0}},
                  {5, XrefCompressed{4, 1}}, {4, XrefInUse{400, 0}}};
  // The last argument is the stream's own object number. The call adds entries for 6 and, as the
  // trailer has no Prev, for 0; it also sets Size to the highest number plus one, 7.
  const std::uint64_t start = write_xref_stream(out, 0, trailer, entries, 6);
  EXPECT_EQ(start, 500u);
  EXPECT_EQ(entries.at(6), XrefEntry(XrefInUse{500, 0}));
  EXPECT_EQ(entries.at(0), XrefEntry(XrefFree{65535}));
  EXPECT_EQ(dict_get_integer(trailer, "Size"), 7);

  const auto decoded = decode_written_stream(out, 500);
  EXPECT_EQ(dict_get_name(decoded.dict, "Type"), "XRef");
  EXPECT_EQ(dict_get_name(decoded.dict, "Filter"), "FlateDecode");
  EXPECT_EQ(dict_get_integer(decoded.dict, "Size"), 7);
  EXPECT_EQ(dict_get_reference(decoded.dict, "Root"), (CosObjectId{1, 0}));
  // Widths follow the largest values: 1 byte for the type, 2 for offset 500 (0x01F4), and 2 for
  // generation 65535 of object 0. Their sum is the 5 expected as Columns.
  EXPECT_EQ(integers(decoded.dict.get("W")), (std::vector<std::int64_t>{1, 2, 2}));
  EXPECT_EQ(integers(decoded.dict.get("Index")), (std::vector<std::int64_t>{0, 7}));
  const auto* parms = decoded.dict.get("DecodeParms")->as_dictionary();
  EXPECT_EQ(dict_get_integer(*parms, "Predictor"), 12);
  EXPECT_EQ(dict_get_integer(*parms, "Columns"), 5);
  // Object 0 is compared with a row of zeros, so it is written unchanged.
  ASSERT_GE(decoded.raw.size(), 6u);
  EXPECT_EQ(std::vector<std::uint8_t>(decoded.raw.begin(), decoded.raw.begin() + 6),
            (std::vector<std::uint8_t>{2, 0, 0, 0, 0xFF, 0xFF}));
  const std::vector<std::uint8_t> rows = {
      0, 0x00, 0x00, 0xFF, 0xFF,  // 0 free, generation 65535
      1, 0x00, 0x0F, 0x00, 0x00,  // 1 at 15
      1, 0x01, 0x2C, 0x00, 0x00,  // 2 at 300
      2, 0x00, 0x04, 0x00, 0x00,  // 3 in stream 4 at index 0
      1, 0x01, 0x90, 0x00, 0x00,  // 4 at 400
      2, 0x00, 0x04, 0x00, 0x01,  // 5 in stream 4 at index 1
      1, 0x01, 0xF4, 0x00, 0x00,  // 6, the stream itself, at 500
  };
  EXPECT_EQ(decoded.rows, rows);
  // The second row is written as its difference from the first.
  EXPECT_EQ(decoded.raw[6 + 1], 1);
  EXPECT_EQ(decoded.raw[6 + 2], 0);
  EXPECT_EQ(decoded.raw[6 + 3], 0x0F);
  EXPECT_EQ(decoded.raw[6 + 4], 0x01);  // 0x00 - 0xFF
  EXPECT_EQ(decoded.tail, "\nstartxref\n500\n%%EOF\n");
}

TEST(XrefStream, UpdateWithPrevHasNoObjectZeroAndCountsTheBase) {
  ByteBuffer out(40, ' ');
  CosDictionary trailer;
  // Prev marks an update of an earlier file, where object 0 is already covered, so the writer
  // leaves it out.
  dict_set(trailer, "Prev", CosObject::integer(1234));
  XrefMap entries{{3, XrefInUse{70000, 0}}, {8, XrefFree{1}}};
  // The base of 100000 is the length of what precedes this buffer in the file. The stream is at 40
  // in the buffer and at 100040 in the file; its own entry and startxref use the latter.
  const std::uint64_t start = write_xref_stream(out, 100000, trailer, entries, 12);
  EXPECT_EQ(start, 100040u);
  EXPECT_FALSE(entries.contains(0));
  EXPECT_EQ(dict_get_integer(trailer, "Size"), 13);
  // Decoding uses 40, not the returned start, because the buffer holds no base bytes.
  const auto decoded = decode_written_stream(out, 40);
  EXPECT_EQ(dict_get_integer(decoded.dict, "Prev"), 1234);
  // Offsets 70000 (0x011170) and 100040 (0x0186C8) need three bytes. With no object 0 the largest
  // generation is 1, so one byte is enough for the last field.
  EXPECT_EQ(integers(decoded.dict.get("W")), (std::vector<std::int64_t>{1, 3, 1}));
  // Pairs of first number and count. Objects 3, 8 and 12 are not adjacent, so each gets a pair of
  // its own.
  EXPECT_EQ(integers(decoded.dict.get("Index")), (std::vector<std::int64_t>{3, 1, 8, 1, 12, 1}));
  const std::vector<std::uint8_t> rows = {
      1, 0x01, 0x11, 0x70, 0,  // 3 at 70000
      0, 0x00, 0x00, 0x00, 1,  // 8 free, next generation 1
      1, 0x01, 0x86, 0xC8, 0,  // 12 at 100040
  };
  EXPECT_EQ(decoded.rows, rows);
  EXPECT_EQ(decoded.tail, "\nstartxref\n100040\n%%EOF\n");
}

TEST(XrefStream, DropsDecodeParmsOfTheTrailerAndSetsItsOwn) {
  ByteBuffer out;
  CosDictionary trailer;
  // Both values would mislead a reader if copied into the stream's dictionary: the data is
  // deflated, not LZW, and an integer cannot carry Predictor and Columns.
  dict_set(trailer, "DecodeParms", CosObject::integer(5));
  dict_set(trailer, "Filter", CosObject::name("LZWDecode"));
  XrefMap entries;
  write_xref_stream(out, 0, trailer, entries, 1);
  const auto decoded = decode_written_stream(out, 0);
  EXPECT_EQ(dict_get_name(decoded.dict, "Filter"), "FlateDecode");
  ASSERT_NE(decoded.dict.get("DecodeParms"), nullptr);
  EXPECT_NE(decoded.dict.get("DecodeParms")->as_dictionary(), nullptr);
  // One range of two objects: the added object 0 and the stream itself as object 1.
  EXPECT_EQ(integers(decoded.dict.get("Index")), (std::vector<std::int64_t>{0, 2}));
}

// A small file written with these writers passes qpdf's structural check,
// both with a table and with a stream.
std::optional<int> run_qpdf_check(const ByteBuffer& file) {
  // The process id keeps parallel test processes apart, since unseeded rand() gives the same
  // sequence in each; rand() separates the calls within one process.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("xref-writer-" + std::to_string(::getpid()) + "-" + std::to_string(rand()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "file.pdf";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // qpdf opens the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  const std::string command =
      "timeout 60 qpdf --check " + path.string() + " > " + (dir / "log").string() + " 2>&1";
  const int status = std::system(command.c_str());
  std::filesystem::remove_all(dir);
  // The exit code is meaningful just for a normal exit, so a failed launch or a shell killed by a
  // signal gives no value. A command the shell cannot find is a normal exit with a nonzero code.
  if (status == -1 || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// Writes objects 1 to 4 (catalog, page tree, page, content) and records where each begins. The
// cross-reference part is left to the caller, which allows the same body to be finished either
// way.
ByteBuffer small_file_body(std::map<std::uint32_t, std::uint64_t>& offsets) {
  ByteBuffer out;
  // Cross-reference streams need PDF 1.5 or later. The header and the binary comment take 9 + 6
  // bytes, so object 1 starts at 15.
  const std::string header = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  out.insert(out.end(), header.begin(), header.end());
  CosDictionary catalog;
  dict_set(catalog, "Type", CosObject::name("Catalog"));
  dict_set(catalog, "Pages", CosObject::reference(2, 0));
  CosDictionary pages;
  dict_set(pages, "Type", CosObject::name("Pages"));
  dict_set(pages, "Kids", CosObject::array({CosObject::reference(3, 0)}));
  dict_set(pages, "Count", CosObject::integer(1));
  CosDictionary page;
  dict_set(page, "Type", CosObject::name("Page"));
  dict_set(page, "Parent", CosObject::reference(2, 0));
  dict_set(page, "MediaBox", CosObject::array({CosObject::integer(0), CosObject::integer(0),
                                               CosObject::real(612.5), CosObject::integer(792)}));
  dict_set(page, "Contents", CosObject::reference(4, 0));
  const std::string content = "0 0 m 100 100 l S";
  const CosObject objects[] = {CosObject::dictionary(catalog), CosObject::dictionary(pages),
                               CosObject::dictionary(page),
                               CosObject::stream(new_stream({}, ByteBuffer(content.begin(), content.end())))};
  for (std::uint32_t n = 1; n <= 4; ++n) {
    // Must be taken before the write, which moves the end of the buffer past the object.
    offsets[n] = out.size();
    write_indirect_object(n, 0, objects[n - 1], out);
  }
  return out;
}

TEST(WrittenFiles, PassQpdfCheck) {
  {
    std::map<std::uint32_t, std::uint64_t> offsets;
    ByteBuffer out = small_file_body(offsets);
    XrefTableEntries entries;
    for (const auto& [n, offset] : offsets) entries[n] = {offset, 0, true};
    // startxref has to name the "xref" keyword, so the position is saved before the table is
    // appended.
    const std::uint64_t start = out.size();
    write_xref_table(out, entries, true);
    CosDictionary trailer;
    dict_set(trailer, "Size", CosObject::integer(5));
    dict_set(trailer, "Root", CosObject::reference(1, 0));
    // The table writer stops after the last entry; the trailer and the closing lines are added
    // here by hand. Size is 5 because objects 0 to 4 exist.
    const std::string word = "trailer\n";
    out.insert(out.end(), word.begin(), word.end());
    write_dictionary(trailer, out);
    const std::string end = "\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
    out.insert(out.end(), end.begin(), end.end());
    EXPECT_EQ(run_qpdf_check(out), 0);
  }
  {
    std::map<std::uint32_t, std::uint64_t> offsets;
    ByteBuffer out = small_file_body(offsets);
    XrefMap entries;
    for (const auto& [n, offset] : offsets) entries[n] = XrefInUse{offset, 0};
    CosDictionary trailer;
    dict_set(trailer, "Root", CosObject::reference(1, 0));
    // One call finishes the file: it adds object 5, completes the dictionary, and writes startxref
    // and the end marker, so nothing may be appended by hand as in the block above.
    write_xref_stream(out, 0, trailer, entries, 5);
    EXPECT_EQ(run_qpdf_check(out), 0);
  }
}

}  // namespace
}  // namespace varnosta::pdf
