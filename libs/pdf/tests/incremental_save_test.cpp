#include "pdf/incremental_save.hpp"

#include "document/document_state.hpp"
#include "pdf/full_save.hpp"
#include "pdf/parser.hpp"
#include "pdf/writer.hpp"
#include "save_fixture.hpp"
#include "xref_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

using save_testing::open_text;
using save_testing::reopen;
using save_testing::text_of;
using testing::PdfBuilder;

ByteBuffer saved(const CosDocument& document, const SaveOptions& options = {}) {
  auto result = save_incremental(document, options);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().text());
  return result ? std::move(*result) : ByteBuffer{};
}

// The bytes after the source.
std::string update_of(const ByteBuffer& bytes, const std::string& source) {
  EXPECT_GE(bytes.size(), source.size());
  EXPECT_EQ(text_of(bytes).substr(0, source.size()), source);
  return text_of(bytes).substr(source.size());
}

// A file with a table, an /ID, and objects 1 to 4.
std::string table_file(std::string_view trailer_extra = "/ID [<01> <02>]",
                       std::string_view info = "4 0 R") {
  PdfBuilder b("%PDF-1.4\n");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.object(4, "<< /Producer (test) >>");
  b.startxref(b.table(5, fmt::format("<< /Size 5 /Root 1 0 R /Info {} {} >>", info, trailer_extra)));
  return b.text();
}

std::uint64_t startxref_of(const std::string& text) {
  const auto at = text.rfind("startxref\n");
  return std::stoull(text.substr(at + 10));
}

// A file whose cross-reference table stands first, before its objects, cut
// inside its last stream: the table reads it, the cut is told as when the
// table is lost, and an update keeps every object after the table's
// "%%EOF" (they are the file's body, not an update left half written).
TEST(IncrementalSave, AFileCutAfterItsEarlyTableKeepsItsBody) {
  const std::string head = "%PDF-1.4\n";
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      "<< /Length 44 >>\nstream\nBT /F1 9 Tf (Alfa) Tj ET BT (Bravo) Tj ET\nendstream"};
  const auto front = [&](const std::vector<std::size_t>& offsets) {
    std::string t = "xref\n0 5\n0000000000 65535 f \n";
    for (std::size_t at : offsets) t += fmt::format("{:010} 00000 n \n", at);
    return t +
           fmt::format("trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", head.size());
  };
  std::string objects;
  std::vector<std::size_t> offsets;
  const std::size_t start = head.size() + front({0, 0, 0, 0}).size();
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(start + objects.size());
    objects += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, bodies[i]);
  }
  const std::string whole = head + front(offsets) + objects;
  const std::string cut = whole.substr(0, whole.rfind("(Bravo"));
  CosDocument document = open_text(cut);
  EXPECT_EQ(document.notices(),
            std::vector<std::string>{"the file ends inside the stream of object 4 0, cut "
                                     "short: the 28 bytes of it there are kept"});
  CosDictionary page = *get_object(document, 3, 0)->as_dictionary();
  dict_set(page, "Rotate", CosObject::integer(90));
  ASSERT_TRUE(replace_object(document, 3, 0, CosObject::dictionary(page)).has_value());
  auto written = write_incremental(document, {});
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(written->tail_left_out, 0u);
  EXPECT_EQ(text_of(written->bytes).substr(0, cut.size()), cut);
  CosDocument again = reopen(written->bytes);
  EXPECT_EQ(dict_get_integer(*get_object(again, 3, 0)->as_dictionary(), "Rotate"), 90);
  EXPECT_NE(get_object(again, 1, 0)->as_dictionary(), nullptr);
}

// An update left half written after the last complete revision: the
// revision before it is read, and the new update follows that revision,
// leaving the half-written bytes out and saying how many.
TEST(IncrementalSave, AnUpdateLeftHalfWrittenIsLeftOutAndTold) {
  const std::string source = table_file();
  const std::string half =
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /Secret (Echo) >>\nendobj\nxref\n0 1\n000";
  CosDocument document = open_text(source + half);
  CosDictionary page = *get_object(document, 3, 0)->as_dictionary();
  dict_set(page, "Rotate", CosObject::integer(90));
  ASSERT_TRUE(replace_object(document, 3, 0, CosObject::dictionary(page)).has_value());
  auto written = write_incremental(document, {});
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(written->tail_left_out, half.size());
  EXPECT_EQ(text_of(written->bytes).find("Echo"), std::string::npos);
  EXPECT_EQ(text_of(written->bytes).substr(0, source.size()), source);
  EXPECT_QPDF_CLEAN(written->bytes);
  EXPECT_EQ(left_out_tail_message(written->tail_left_out),
            fmt::format("the {} bytes after the file's last revision (an update left half "
                        "written) were left out of the saved file",
                        half.size()));
  // White space after the last "%%EOF" is kept as it is, and nothing told.
  auto spaced = write_incremental(open_text(source + "\n\n  \n"), {});
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->tail_left_out, 0u);
  EXPECT_EQ(text_of(spaced->bytes).substr(0, source.size() + 5), source + "\n\n  \n");
}

// Bytes after the last "%%EOF" that a signature's byte range covers (a
// signer that wrote past the end of its revision and signed up to the end
// of the file) are kept: cutting them would break that signature. A byte
// range that ends before them leaves them to be cut as any other tail.
TEST(IncrementalSave, ATailASignatureCoversIsKept) {
  const std::string tail = "% signed after the end of the revision\n";
  const auto signed_file = [&](bool covers_tail) {
    PdfBuilder b("%PDF-1.4\n");
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    b.object(4,
             "<< /FT /Sig /T (Signature1) /V << /Type /Sig /Contents <00> "
             "/ByteRange [0 10 20 LLLLLLLLLL] >> >>");
    b.startxref(b.table(5, "<< /Size 5 /Root 1 0 R /ID [<01> <02>] >>"));
    std::string text = b.text() + tail;
    const std::size_t end = covers_tail ? text.size() : text.size() - tail.size();
    text.replace(text.find("LLLLLLLLLL"), 10, fmt::format("{:010}", end - 20));
    return text;
  };
  for (const bool covers_tail : {true, false}) {
    SCOPED_TRACE(covers_tail ? "the byte range covers the tail" : "the byte range ends before it");
    const std::string source = signed_file(covers_tail);
    CosDocument document = open_text(source);
    CosDictionary page = *get_object(document, 3, 0)->as_dictionary();
    dict_set(page, "Rotate", CosObject::integer(90));
    ASSERT_TRUE(replace_object(document, 3, 0, CosObject::dictionary(page)).has_value());
    auto written = write_incremental(document, {});
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_QPDF_CLEAN(written->bytes);
    if (covers_tail) {
      EXPECT_EQ(written->tail_left_out, 0u);
      EXPECT_EQ(text_of(written->bytes).substr(0, source.size()), source);
    } else {
      EXPECT_EQ(written->tail_left_out, tail.size());
      EXPECT_EQ(text_of(written->bytes).find("signed after"), std::string::npos);
    }
  }
}

TEST(IncrementalSave, RefusedForADocumentOpenedWithASmallDecodeLimit) {
  const CosDocument document = open_text(table_file(), 268435456);
  const auto result = save_incremental(document, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, PdfErrorKind::ReadOnlyDecodeLimit);
  EXPECT_EQ(result.error().text(),
            "this document was opened read-only with a decode limit and cannot be saved");
  // The check comes before the fallback to the full save too.
  CosDocument flagged = open_text(table_file(), 1073741823);
  flagged.require_full_rewrite();
  EXPECT_EQ(save_incremental(flagged, {}).error().kind, PdfErrorKind::ReadOnlyDecodeLimit);
}

TEST(IncrementalSave, NoChangesGiveAnEmptyUpdate) {
  const std::string source = table_file();
  const CosDocument document = open_text(source);
  const ByteBuffer bytes = saved(document);
  const std::string update = update_of(bytes, source);
  EXPECT_EQ(update, fmt::format("xref\n0 0\ntrailer\n<</Size 5/Root 1 0 R/Info 4 0 R/ID [<01> "
                                "<02>]/Prev {}>>\nstartxref\n{}\n%%EOF\n",
                                startxref_of(source), source.size()));
  EXPECT_QPDF_CLEAN(bytes);
  // Saving again gives the same bytes: one update, not two.
  EXPECT_EQ(saved(document), bytes);
}

TEST(IncrementalSave, ChangedAddedAndDeletedObjects) {
  const std::string source = table_file();
  CosDocument document = open_text(source);
  CosDictionary page = *get_object(document, 3, 0)->as_dictionary();
  dict_set(page, "Rotate", CosObject::integer(90));
  ASSERT_TRUE(replace_object(document, 3, 0, CosObject::dictionary(page)).has_value());
  delete_object(document, 4, 0);
  document.remove_trailer_entry("Info");
  CosDictionary added;
  dict_set(added, "VNNote", CosObject::string("hello"));
  const std::uint32_t number = add_dictionary(document, added);
  EXPECT_EQ(number, 5u);
  CosDictionary catalog = *get_object(document, 1, 0)->as_dictionary();
  dict_set(catalog, "VNNote", CosObject::reference(number, 0));
  ASSERT_TRUE(replace_object(document, 1, 0, CosObject::dictionary(catalog)).has_value());
  const DocumentSnapshot before = take_snapshot(document);

  const ByteBuffer bytes = saved(document);
  EXPECT_TRUE(snapshot_matches(before, document));
  EXPECT_QPDF_CLEAN(bytes);
  const std::string update = update_of(bytes, source);
  EXPECT_EQ(update.find("4 0 obj"), std::string::npos);
  EXPECT_EQ(update.find("2 0 obj"), std::string::npos);
  const auto xref = update.find("xref\n");
  ASSERT_NE(xref, std::string::npos);
  const std::string table = update.substr(xref);
  EXPECT_EQ(table.substr(0, 9), "xref\n1 1\n");
  EXPECT_EQ(table.substr(9 + 10, 10), " 00000 n \n");
  EXPECT_EQ(table.substr(29, 4), "3 3\n");
  EXPECT_EQ(table.substr(33 + 20, 20), "0000000000 00001 f \n");
  // Every offset of the table leads to its object.
  const std::uint64_t first = std::stoull(table.substr(9, 10));
  EXPECT_EQ(text_of(bytes).substr(first, 8), "1 0 obj\n");
  const std::uint64_t added_at = std::stoull(table.substr(33 + 40, 10));
  EXPECT_EQ(text_of(bytes).substr(added_at, 8), "5 0 obj\n");

  const CosDocument again = reopen(bytes);
  EXPECT_EQ(dict_get_integer(*get_object(again, 3, 0)->as_dictionary(), "Rotate"), 90);
  EXPECT_TRUE(get_object(again, 4, 0)->is_null());
  EXPECT_EQ(get_object(again, 5, 0)->as_dictionary()->get("VNNote")->as_string()->bytes, "hello");
  EXPECT_EQ(dict_get_integer(again.trailer(), "Size"), 6);
}

TEST(IncrementalSave, UnreferencedAddedObjectsAreDroppedOnRequest) {
  const std::string source = table_file();
  CosDocument document = open_text(source);
  CosDictionary orphan;
  dict_set(orphan, "VNOrphan", CosObject::boolean(true));
  const std::uint32_t lonely = add_dictionary(document, orphan);
  // An added object that another added object refers to, which a changed
  // object refers to, is kept.
  CosDictionary leaf;
  dict_set(leaf, "VNLeaf", CosObject::boolean(true));
  const std::uint32_t leaf_number = add_dictionary(document, leaf);
  CosDictionary middle;
  dict_set(middle, "VNLeaf", CosObject::reference(leaf_number, 0));
  const std::uint32_t middle_number = add_dictionary(document, middle);
  CosDictionary catalog = *get_object(document, 1, 0)->as_dictionary();
  dict_set(catalog, "VNMiddle", CosObject::reference(middle_number, 0));
  ASSERT_TRUE(replace_object(document, 1, 0, CosObject::dictionary(catalog)).has_value());

  SaveOptions drop;
  drop.drop_unreferenced_added_objects = true;
  const std::string dropped = update_of(saved(document, drop), source);
  EXPECT_EQ(dropped.find(fmt::format("{} 0 obj", lonely)), std::string::npos);
  EXPECT_NE(dropped.find(fmt::format("{} 0 obj", leaf_number)), std::string::npos);
  EXPECT_NE(dropped.find(fmt::format("{} 0 obj", middle_number)), std::string::npos);
  EXPECT_NE(dropped.find(fmt::format("{} 3\n0000000000 00000 f \n", lonely)), std::string::npos)
      << dropped;
  EXPECT_QPDF_CLEAN(saved(document, drop));

  const std::string kept = update_of(saved(document), source);
  EXPECT_NE(kept.find(fmt::format("{} 0 obj", lonely)), std::string::npos);
}

TEST(IncrementalSave, SeparatorBeforeTheUpdateWhenTheFileEndsWithoutALineEnd) {
  std::string source = table_file();
  ASSERT_EQ(source.back(), '\n');
  source.pop_back();
  CosDocument document = open_text(source);
  CosDictionary page = *get_object(document, 3, 0)->as_dictionary();
  dict_set(page, "Rotate", CosObject::integer(180));
  ASSERT_TRUE(replace_object(document, 3, 0, CosObject::dictionary(page)).has_value());
  const ByteBuffer bytes = saved(document);
  const std::string update = update_of(bytes, source);
  ASSERT_EQ(update.substr(0, 8), "\n3 0 obj");
  const std::string text = text_of(bytes);
  const std::uint64_t offset = std::stoull(text.substr(text.rfind("xref\n3 1\n") + 9, 10));
  EXPECT_EQ(offset, source.size() + 1);
  EXPECT_EQ(startxref_of(text), text.rfind("\nxref\n") + 1);
  EXPECT_QPDF_CLEAN(bytes);
  reopen(bytes);
}

TEST(IncrementalSave, OffsetsRelativeToAHeaderAfterJunk) {
  // Ten bytes of junk before the header, offsets counted from the header.
  const std::string junk = "0123456789";
  std::string body = "%PDF-1.4\n";
  std::vector<std::uint64_t> offsets;
  for (const std::string_view object :
       {"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n",
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n"}) {
    offsets.push_back(body.size());
    body += object;
  }
  const std::uint64_t xref = body.size();
  body += "xref\n0 4\n0000000000 65535 f \n";
  for (const std::uint64_t offset : offsets) body += fmt::format("{:010} 00000 n \n", offset);
  body += fmt::format("trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", xref);
  const std::string source = junk + body;
  CosDocument document = open_text(source);
  ASSERT_EQ(document.header_offset(), 10u);
  ASSERT_TRUE(!document.xref_links().empty());
  ASSERT_TRUE(document.xref_links().back().relative_to_header);

  CosDictionary page = *get_object(document, 3, 0)->as_dictionary();
  dict_set(page, "Rotate", CosObject::integer(270));
  ASSERT_TRUE(replace_object(document, 3, 0, CosObject::dictionary(page)).has_value());
  const ByteBuffer bytes = saved(document);
  const std::string text = text_of(bytes);
  const std::string update = update_of(bytes, source);
  const auto table = update.find("xref\n3 1\n");
  ASSERT_NE(table, std::string::npos);
  EXPECT_EQ(std::stoull(update.substr(table + 9, 10)), source.size() - 10);
  EXPECT_NE(update.find(fmt::format("/Prev {}>>", xref)), std::string::npos);
  EXPECT_EQ(startxref_of(text), source.size() + table - 10);
  EXPECT_QPDF_CLEAN(bytes);
  // The update counts like the file it extends: each section is found
  // relative to the header, as the input's was when it was opened.
  auto again = open_document(std::make_shared<const ByteBuffer>(bytes), SecurityCredentials::none());
  ASSERT_TRUE(again.has_value());
  ASSERT_EQ(again->notices().size(), 2u);
  for (const std::string& notice : again->notices()) {
    EXPECT_TRUE(notice.ends_with("retrying relative to the header")) << notice;
  }
  ASSERT_EQ(again->xref_links().size(), 2u);
  EXPECT_TRUE(again->xref_links().back().relative_to_header);
  EXPECT_EQ(dict_get_integer(*get_object(*again, 3, 0)->as_dictionary(), "Rotate"), 270);
}

TEST(IncrementalSave, CrossReferenceStreamFileGetsAStreamUpdate) {
  PdfBuilder b("%PDF-1.5\n");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  const std::uint64_t x = b.size();
  b.xref_stream(4, {1, 2, 1},
                {{0, 0, 255}, {1, b.offset_of(1), 0}, {1, b.offset_of(2), 0}, {1, b.offset_of(3), 0},
                 {1, x, 0}},
                "/Size 9 /Index [0 5] /Root 1 0 R", true);
  b.startxref(x);
  const std::string source = b.text();
  CosDocument document = open_text(source);
  CosDictionary page = *get_object(document, 3, 0)->as_dictionary();
  dict_set(page, "Rotate", CosObject::integer(90));
  ASSERT_TRUE(replace_object(document, 3, 0, CosObject::dictionary(page)).has_value());

  const ByteBuffer bytes = saved(document);
  const std::string update = update_of(bytes, source);
  // /Size 9 is larger than the next free number: the stream is object 9.
  EXPECT_NE(update.find("9 0 obj\n<<"), std::string::npos);
  EXPECT_QPDF_CLEAN(bytes);
  const CosDocument again = reopen(bytes);
  EXPECT_EQ(dict_get_integer(again.trailer(), "Size"), 10);
  EXPECT_EQ(dict_get_integer(*get_object(again, 3, 0)->as_dictionary(), "Rotate"), 90);
  ASSERT_EQ(again.xref_links().size(), 2u);
  EXPECT_TRUE(again.xref_links().back().is_stream);
}

// An update of several megabytes is written in blocks: every object of it,
// on either side of a block's end, is found where the cross-reference
// section says, in a table and in a stream.
TEST(IncrementalSave, LargeUpdatesKeepEveryOffset) {
  PdfBuilder stream_file("%PDF-1.5\n");
  stream_file.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  stream_file.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  stream_file.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  const std::uint64_t x = stream_file.size();
  stream_file.xref_stream(4, {1, 2, 1},
                          {{0, 0, 255}, {1, stream_file.offset_of(1), 0}, {1, stream_file.offset_of(2), 0},
                           {1, stream_file.offset_of(3), 0}, {1, x, 0}},
                          "/Size 5 /Root 1 0 R", true);
  stream_file.startxref(x);
  for (const std::string& source : {table_file(), stream_file.text()}) {
    SCOPED_TRACE(source.substr(0, 8));
    CosDocument document = open_text(source);
    // Streams of 300,001 bytes between small dictionaries, 3.6 MB in all.
    std::vector<std::uint32_t> added;
    for (int i = 0; i < 12; ++i) {
      ByteBuffer data(300001, static_cast<std::uint8_t>('a' + i));
      added.push_back(add_new_object(document, CosObject::stream(new_stream(CosDictionary{}, std::move(data)))).number);
      CosDictionary small;
      dict_set(small, "VNIndex", CosObject::integer(i));
      added.push_back(add_dictionary(document, small));
    }
    const ByteBuffer bytes = saved(document);
    EXPECT_QPDF_CLEAN(bytes);
    const CosDocument again = reopen(bytes);
    for (int i = 0; i < 12; ++i) {
      const SharedObject stream = get_object(again, added[2 * i], 0);
      ASSERT_TRUE(stream && stream->as_stream() != nullptr) << i;
      const auto data = stream->as_stream()->data.bytes();
      ASSERT_EQ(data.size(), 300001u);
      EXPECT_EQ(std::count(data.begin(), data.end(), static_cast<std::uint8_t>('a' + i)), 300001);
      const SharedObject small = get_object(again, added[2 * i + 1], 0);
      ASSERT_TRUE(small && small->as_dictionary() != nullptr) << i;
      EXPECT_EQ(dict_get_integer(*small->as_dictionary(), "VNIndex"), i);
    }
  }
}

TEST(IncrementalSave, FileIdentifierIsKeptOrDerived) {
  const std::string with_id = table_file();
  EXPECT_NE(update_of(saved(open_text(with_id)), with_id).find("/ID [<01> <02>]"),
            std::string::npos);
  const std::string without = table_file("");
  SaveOptions options;
  options.id_seed = 99;
  const CosDocument document = open_text(without);
  const CosDocument again = reopen(saved(document, options));
  const auto id = file_id_from_bytes(*document.source(), 99);
  const CosObject s = CosObject::string(std::string(id.begin(), id.end()), true);
  EXPECT_EQ(*again.trailer().get("ID"), CosObject::array({s, s}));
}

TEST(IncrementalSave, ModDateChangesTheInformationDictionary) {
  const std::string source = table_file();
  const CosDocument document = open_text(source);
  SaveOptions options;
  options.mod_date = "D:20260101000000Z";
  const ByteBuffer bytes = saved(document, options);
  const std::string update = update_of(bytes, source);
  EXPECT_EQ(update.substr(0, 8), "4 0 obj\n");
  EXPECT_QPDF_CLEAN(bytes);
  const CosDocument again = reopen(bytes);
  const auto* info = get_object(again, 4, 0)->as_dictionary();
  EXPECT_EQ(*info->get("ModDate"), CosObject::string("D:20260101000000Z"));
  EXPECT_EQ(info->get("Producer")->as_string()->bytes, "test");
  EXPECT_EQ(get_object(document, 4, 0)->as_dictionary()->get("ModDate"), nullptr);
}

TEST(IncrementalSave, DirectInfoDictionarySurvivesAModDate) {
  const std::string source = table_file("", "<< /Title (Kept) >>");
  const CosDocument document = open_text(source);
  ASSERT_NE(document.trailer().get("Info")->as_dictionary(), nullptr);
  for (const bool mod_date : {false, true}) {
    SaveOptions options;
    if (mod_date) options.mod_date = "D:20260101000000Z";
    const ByteBuffer bytes = saved(document, options);
    EXPECT_QPDF_CLEAN(bytes);
    const CosDocument again = reopen(bytes);
    const SharedObject info = resolve_object(again, *again.trailer().get("Info"));
    ASSERT_NE(info->as_dictionary(), nullptr);
    EXPECT_EQ(info->as_dictionary()->get("Title")->as_string()->bytes, "Kept");
    EXPECT_EQ(info->as_dictionary()->get("ModDate") != nullptr, mod_date);
  }
}

TEST(IncrementalSave, FallsBackToAFullSave) {
  const std::string source = table_file();
  struct Case {
    const char* name;
    CosDocument document;
  };
  std::vector<Case> cases;
  cases.push_back({"new document", new_document()});
  {
    CosDocument flagged = open_text(source);
    flagged.require_full_rewrite();
    cases.push_back({"full rewrite required", std::move(flagged)});
  }
  {
    CosDocument selector = open_text(source);
    detail::state(selector).write_handler_selector = 1;
    cases.push_back({"security removed", std::move(selector)});
  }
  {
    // Cross-reference data that leads nowhere: rebuilt from object headers.
    std::string broken = source;
    const auto number = broken.rfind("startxref\n") + 10;
    broken.replace(number, broken.find('\n', number) - number, "7");
    CosDocument rebuilt = open_text(broken);
    EXPECT_TRUE(rebuilt.xref_links().empty());
    cases.push_back({"rebuilt", std::move(rebuilt)});
  }
  {
    // An object whose header disagrees with its cross-reference entry about
    // its generation, replaced under one of them.
    std::string disputed = source;
    const auto at = disputed.find("3 0 obj");
    disputed.replace(at, 7, "3 1 obj");
    CosDocument document = open_text(disputed);
    CosDictionary page = *get_object(document, 3, 1)->as_dictionary();
    dict_set(page, "Rotate", CosObject::integer(90));
    ASSERT_TRUE(replace_object(document, 3, 1, CosObject::dictionary(page)).has_value());
    EXPECT_TRUE(needs_full_rewrite(document));
    cases.push_back({"replaced slot", std::move(document)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveOptions options;
    const ByteBuffer bytes = saved(c.document, options);
    const auto full = save_document(c.document, options);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(bytes, *full);
    EXPECT_EQ(text_of(bytes).substr(0, 15).substr(0, 5), "%PDF-");
    EXPECT_QPDF_CLEAN(bytes);
  }
}

}  // namespace
}  // namespace varnosta::pdf
