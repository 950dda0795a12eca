/*
 * Builds small PDF texts in memory, opens them, saves them in full, and checks the output bytes or
 * the document that reopening those bytes gives. A save renumbers objects in the order a walk from
 * the trailer meets them, so the tests find an object either by following references or by the
 * number that walk must give it. Several tests loop over the object_streams option, because the
 * layout with a cross-reference stream and the one with a plain table must carry the same content.
 * The helper that makes the options fixes the seed of the file identifier, without which two saves
 * could not be compared with a known result.
 */
#include "pdf/full_save.hpp"

#include "document/document_state.hpp"
#include "pdf/parser.hpp"
#include "pdf/writer.hpp"
#include "save_fixture.hpp"
#include "xref_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace varnosta::pdf {
namespace {

using save_testing::open_text;
using save_testing::reopen;
using save_testing::text_of;
using testing::PdfBuilder;

// The seed is a constant because FileIdentifiers computes its expected identifier with the same
// 42; a change here has to be made there too.
SaveOptions options_with(bool object_streams) {
  SaveOptions options;
  options.object_streams = object_streams;
  options.id_seed = 42;
  return options;
}

// A failed save is recorded as a test failure with the error's text, and an empty buffer is
// returned, so the calling test goes on and may report further failures from that empty buffer.
ByteBuffer saved(const CosDocument& document, const SaveOptions& options) {
  auto result = save_document(document, options);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().text());
  return result ? std::move(*result) : ByteBuffer{};
}

// The dictionary of the cross-reference stream that startxref names.
CosDictionary xref_stream_dict(const ByteBuffer& bytes) {
  const std::string text = text_of(bytes);
  // The search runs from the end because the last startxref is the one in force. Its ten
  // characters, line feed included, are then skipped, and stoull stops by itself at the first
  // character that is not a digit.
  const auto at = text.rfind("startxref\n");
  EXPECT_NE(at, std::string::npos);
  const std::uint64_t start = std::stoull(text.substr(at + 10));
  auto parsed = parse_indirect_object(bytes, nullptr, start, {}, nullptr);
  EXPECT_TRUE(parsed.has_value());
  // Anything but a stream at that offset, such as a plain table, gives an empty dictionary, so the
  // caller's lookups fail instead of a null pointer being followed.
  if (!parsed || parsed->object.as_stream() == nullptr) return {};
  return parsed->object.as_stream()->dict;
}

// A missing entry or one that is not an array gives an empty list. An item that is not an integer
// becomes -1 and keeps its place, so a comparison with the expected list fails at the right
// position.
std::vector<std::int64_t> integers(const CosObject* array) {
  std::vector<std::int64_t> values;
  if (array == nullptr || array->as_array() == nullptr) return values;
  for (const auto& item : *array->as_array()) values.push_back(item.as_integer() ? *item.as_integer() : -1);
  return values;
}

// A catalog, a page tree with one page and its content stream, an /Info
// dictionary, and one object that nothing refers to.
std::string small_file(std::string_view header = "%PDF-1.4\n", std::string_view info = "5 0 R",
                       std::string_view extra_trailer = "") {
  PdfBuilder b(header);
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // Object 40 lies outside the table, which covers 0 to 6. That gives the tests a dangling
  // reference inside an object that is reachable.
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
              "/VNMissing 40 0 R >>");
  b.stream_object(4, "", "0 0 m 10 10 l S");
  b.object(5, "<< /Producer (test) >>");
  b.object(6, "<< /VNUnreachable true >>");
  // The info text is pasted in unchanged, so a caller can pass a reference or a whole direct
  // dictionary. When it is not "5 0 R", nothing refers to object 5 any more.
  const std::uint64_t x =
      b.table(7, fmt::format("<< /Size 7 /Root 1 0 R /Info {} {} >>", info, extra_trailer));
  b.startxref(x);
  return b.text();
}

TEST(FullSave, RefusedForADocumentOpenedWithASmallDecodeLimit) {
  // The second argument is the decode limit, here 256 MiB. Having such a limit is enough for the
  // refusal; the tiny file comes nowhere near it.
  const CosDocument document = open_text(small_file(), 268435456);
  for (const bool object_streams : {true, false}) {
    const auto result = save_document(document, options_with(object_streams));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, PdfErrorKind::ReadOnlyDecodeLimit);
    EXPECT_EQ(result.error().text(),
              "this document was opened read-only with a decode limit and cannot be saved");
  }
  // The refusal belongs to saving alone: walking the same document for its reachable objects still
  // works.
  EXPECT_FALSE(reachable_object_set(document).value().empty());
}

TEST(FullSave, LeavesTheDocumentAsItWasAndRepeatsItself) {
  CosDocument document = open_text(small_file());
  CosDictionary extra;
  dict_set(extra, "VNAdded", CosObject::integer(3));
  const std::uint32_t added = add_dictionary(document, extra);
  CosDictionary catalog = *get_object(document, 1, 0)->as_dictionary();
  // The added dictionary has to be referred to from the catalog, or the walk would not reach it
  // and the save would run without touching a new object.
  dict_set(catalog, "VNRef", CosObject::reference(added, 0));
  ASSERT_TRUE(replace_object(document, 1, 0, CosObject::dictionary(catalog)).has_value());

  // The snapshot is taken after the edits and before the save, so a difference found later can
  // come only from saving. The edits stay pending, which also shows that a save does not absorb
  // them into the document.
  const DocumentSnapshot before = take_snapshot(document);
  // A save that drew numbers for its own new objects from the document would raise this counter.
  const std::uint32_t next_before = detail::state(document).next_object_number;
  SaveOptions options = options_with(true);
  options.mod_date = "D:20260101000000Z";
  const ByteBuffer first = saved(document, options);
  EXPECT_TRUE(snapshot_matches(before, document));
  EXPECT_EQ(detail::state(document).next_object_number, next_before);
  // The modification date goes into the written copy of the information dictionary; object 5 in
  // memory must not gain it.
  EXPECT_EQ(get_object(document, 5, 0)->as_dictionary()->get("ModDate"), nullptr);
  // Seed and date are the same for both calls, so the output has to agree byte for byte.
  EXPECT_EQ(saved(document, options), first);
}

TEST(FullSave, WritesOnlyReachableObjectsInWalkOrder) {
  const CosDocument document = open_text(small_file());
  for (const bool object_streams : {true, false}) {
    SCOPED_TRACE(object_streams);
    const ByteBuffer bytes = saved(document, options_with(object_streams));
    EXPECT_QPDF_CLEAN(bytes);
    const CosDocument again = reopen(bytes);
    // /Root becomes 1, /Info 2, then breadth first: pages, page, content.
    EXPECT_EQ(dict_get_reference(again.trailer(), "Root"), (CosObjectId{1, 0}));
    EXPECT_EQ(dict_get_reference(again.trailer(), "Info"), (CosObjectId{2, 0}));
    // The numbers follow from the walk: catalog 1 and information dictionary 2 are taken first, so
    // the page tree, which was object 2 in the source, is now 3, the page 4 and its content 5.
    EXPECT_EQ(dict_get_name(*get_object(again, 3, 0)->as_dictionary(), "Type"), "Pages");
    const auto* page = get_object(again, 4, 0)->as_dictionary();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(dict_get_name(*page, "Type"), "Page");
    // The reference to a missing object is written as null.
    ASSERT_NE(page->get("VNMissing"), nullptr);
    EXPECT_TRUE(page->get("VNMissing")->is_null());
    EXPECT_EQ(dict_get_reference(*page, "Contents"), (CosObjectId{5, 0}));
    EXPECT_NE(get_object(again, 5, 0)->as_stream(), nullptr);
    // Object 6, unreachable, is not written: without object streams there
    // is no object 6, with them it is the object stream.
    const SharedObject six = get_object(again, 6, 0);
    EXPECT_TRUE(six->is_null() || six->as_stream() != nullptr);
  }
  const auto reachable = reachable_object_set(document);
  ASSERT_TRUE(reachable.has_value());
  // These are the source's numbers, not the new ones. Object 6 is absent because nothing refers to
  // it, and 40 because a reference to a missing object does not make it reachable.
  EXPECT_EQ(*reachable, (std::unordered_set<std::uint32_t>{1, 2, 3, 4, 5}));
}

// An object whose header gives another generation than the table answers
// to both: references by either generation lead to its one new number.
TEST(FullSave, ReferencesByEitherGenerationOfAnObjectShareItsNewNumber) {
  PdfBuilder b("%PDF-1.4\n");
  b.object(
      1, "<< /Type /Catalog /Pages 2 0 R /VNHeader 3 1 R /VNTable 3 0 R /VNArray [3 1 R 3 0 R] >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  // The last argument puts generation 1 into the object's own header, while the table lists it
  // under generation 0. Both 3 1 R and 3 0 R must therefore find it.
  b.object(3, "<< /VNValue 7 >>", 1);
  b.startxref(b.table(4, "<< /Size 4 /Root 1 0 R >>"));
  const CosDocument document = open_text(b.text());
  for (const bool object_streams : {true, false}) {
    SCOPED_TRACE(object_streams);
    const ByteBuffer bytes = saved(document, options_with(object_streams));
    EXPECT_QPDF_CLEAN(bytes);
    const CosDocument again = reopen(bytes);
    const auto root = dict_get_reference(again.trailer(), "Root");
    ASSERT_TRUE(root.has_value());
    const CosDictionary* catalog =
        get_object(again, root->number, root->generation)->as_dictionary();
    ASSERT_NE(catalog, nullptr);
    const auto table = dict_get_reference(*catalog, "VNTable");
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->generation, 0);
    // The written file has one generation for the object, 0, so the two references that differed
    // in the source must come out identical.
    EXPECT_EQ(dict_get_reference(*catalog, "VNHeader"), table);
    const CosObject* array = catalog->get("VNArray");
    ASSERT_TRUE(array != nullptr && array->as_array() != nullptr && array->as_array()->size() == 2);
    EXPECT_EQ(*(*array->as_array())[0].as_reference(), *table);
    EXPECT_EQ(*(*array->as_array())[1].as_reference(), *table);
    const CosDictionary* value = get_object(again, table->number, 0)->as_dictionary();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(dict_get_integer(*value, "VNValue"), 7);
    // The catalog, the page tree and the one object: nothing is written twice.
    const auto reachable = reachable_object_set(document);
    ASSERT_TRUE(reachable.has_value());
    EXPECT_EQ(reachable->size(), 3u);
  }
}

TEST(FullSave, InfoThatNamesAMissingObjectIsLeftOut) {
  // Object 30 does not exist. Unlike a dangling reference inside a page, which is written as null,
  // this one makes the whole trailer entry disappear, while /ID is still written.
  const CosDocument document = open_text(small_file("%PDF-1.4\n", "30 0 R"));
  const CosDocument again = reopen(saved(document, options_with(true)));
  EXPECT_EQ(again.trailer().get("Info"), nullptr);
  ASSERT_NE(again.trailer().get("ID"), nullptr);
}

TEST(FullSave, PlainTableLayout) {
  const CosDocument document = open_text(small_file());
  const ByteBuffer bytes = saved(document, options_with(false));
  const std::string text = text_of(bytes);
  // Fifteen bytes are nine for the version line and six for the comment line: a percent sign, four
  // bytes above 127 and a line feed. Such bytes tell programs that the file is binary.
  ASSERT_EQ(text.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  // Searching with the leading line feed avoids a match inside startxref. Adding 1 steps over that
  // line feed, and if nothing was found it wraps npos round to 0, which the next line catches.
  const auto xref = text.rfind("\nxref\n") + 1;
  ASSERT_NE(xref, 0u);
  // The table is 5 bytes for "xref" and its line feed, 4 for "0 6" and its line feed, then six
  // entries of exactly 20 bytes. The fixed entry width is what lets a reader jump straight to an
  // entry.
  const std::string table = text.substr(xref, 5 + 4 + 6 * 20);
  EXPECT_EQ(table.substr(0, 9 + 20), "xref\n0 6\n0000000000 65535 f \n");
  for (int line = 1; line <= 5; ++line) {
    // Entry n starts at 9 + 20 * n. Its first ten digits are the offset, which is skipped here,
    // and the other ten characters must match exactly, including the space before the line feed.
    EXPECT_EQ(table.substr(9 + 20 * line + 10, 10), " 00000 n \n") << line;
  }
  EXPECT_NE(text.find("trailer\n<</Root 1 0 R/Info 2 0 R/ID [<"), std::string::npos);
  EXPECT_NE(text.find(">]/Size 6>>\nstartxref\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 6), "%%EOF\n");
}

TEST(FullSave, ObjectStreamsHoldAHundredObjectsEach) {
  PdfBuilder b("%PDF-1.7\n");
  std::string list;
  for (std::uint32_t n = 3; n <= 250; ++n) {
    b.object(n, std::to_string(n * 10));
    list += fmt::format("{} 0 R ", n);
  }
  // The catalog comes after the 248 integers in the file but is still numbered 1, since numbering
  // follows references and not positions. The list names 3 to 250 in ascending order, so here the
  // new numbers equal the old ones.
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /VNList [" + list + "] >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.startxref(b.table(251, "<< /Size 251 /Root 1 0 R >>"));
  const CosDocument document = open_text(b.text());
  const ByteBuffer bytes = saved(document, options_with(true));
  EXPECT_QPDF_CLEAN(bytes);

  const CosDictionary xref = xref_stream_dict(bytes);
  // The 250 objects are followed by three object streams, 251 to 253, and the cross-reference
  // stream, 254. With the free entry 0 that makes 255 entries in one unbroken range.
  EXPECT_EQ(integers(xref.get("Index")), (std::vector<std::int64_t>{0, 255}));
  EXPECT_EQ(dict_get_integer(xref, "Size"), 255);
  const auto widths = integers(xref.get("W"));
  ASSERT_EQ(widths.size(), 3u);
  // The first field, the entry type, takes one byte. The last, which holds a generation or an
  // index within an object stream, takes two.
  EXPECT_EQ(widths[0], 1);
  EXPECT_EQ(widths[2], 2);

  const CosDocument again = reopen(bytes);
  for (const auto& [stream, count] : {std::pair{251u, 100}, {252u, 100}, {253u, 50}}) {
    const SharedObject object = get_object(again, stream, 0);
    ASSERT_NE(object->as_stream(), nullptr) << stream;
    EXPECT_EQ(dict_get_name(object->as_stream()->dict, "Type"), "ObjStm");
    EXPECT_EQ(dict_get_integer(object->as_stream()->dict, "N"), count);
  }
  // An entry names the object stream and the position in it. Object 101 is the first of the second
  // hundred, so it has index 0 in 252; object 250 is the fiftieth of the last group, which starts
  // at 201, so it has index 49 in 253.
  EXPECT_EQ(find_xref_entry(again.xref(), 1, again.bytes()), (XrefEntry{XrefCompressed{251, 0}}));
  EXPECT_EQ(find_xref_entry(again.xref(), 101, again.bytes()), (XrefEntry{XrefCompressed{252, 0}}));
  EXPECT_EQ(find_xref_entry(again.xref(), 250, again.bytes()),
            (XrefEntry{XrefCompressed{253, 49}}));
  const SharedObject last = get_object(again, 250, 0);
  ASSERT_NE(last->as_integer(), nullptr);
  // Objects are renumbered in walk order: the catalog's list starts at 3.
  EXPECT_EQ(*last->as_integer(), 2500);
}

TEST(FullSave, HeaderVersion) {
  struct Case {
    std::string_view header;
    bool object_streams;
    std::string_view written;
  };
  // Object streams need PDF 1.5, so a lower version is raised to it and a higher one is kept. A
  // version that cannot be read counts as 1.4, and of "1.62" just the first three characters are
  // used.
  for (const Case& c : {Case{"%PDF-1.4\n", true, "%PDF-1.5\n"}, Case{"%PDF-1.4\n", false, "%PDF-1.4\n"},
                        Case{"%PDF-2.0\n", true, "%PDF-2.0\n"}, Case{"%PDF-1.7\n", true, "%PDF-1.7\n"},
                        Case{"%PDF-abc\n", false, "%PDF-1.4\n"}, Case{"%PDF-abc\n", true, "%PDF-1.5\n"},
                        Case{"%PDF-1\n", false, "%PDF-1.4\n"}, Case{"%PDF-1.62\n", false, "%PDF-1.6\n"}}) {
    SCOPED_TRACE(c.header);
    const CosDocument document = open_text(small_file(c.header));
    const ByteBuffer bytes = saved(document, options_with(c.object_streams));
    // The expected text ends in a line feed, so the comparison also fails if something is left
    // over after the version, such as the 2 of 1.62.
    EXPECT_EQ(text_of(bytes).substr(0, c.written.size()), c.written);
  }
}

TEST(SaveHeaderVersion, DigitPointDigitOrTheDefault) {
  struct Case {
    std::string_view version;
    bool object_streams;
    std::string_view written;
  };
  // The default is applied before the raise: "1" with object streams becomes 1.4 and then 1.5. Any
  // digit, point, digit passes, even 9.9, and what follows is dropped, as in "1.7x".
  for (const Case& c : {Case{"1.4", false, "1.4"}, Case{"1.4", true, "1.5"}, Case{"1.0", true, "1.5"},
                        Case{"1.5", true, "1.5"}, Case{"2.0", true, "2.0"}, Case{"9.9", false, "9.9"},
                        Case{"1.7x", false, "1.7"}, Case{"", false, "1.4"}, Case{"1", true, "1.5"},
                        Case{"abc", false, "1.4"}, Case{"1,4", false, "1.4"}, Case{"x.5", false, "1.4"},
                        Case{"\xC3\xA9", false, "1.4"}}) {
    EXPECT_EQ(save_header_version(c.version, c.object_streams), c.written) << c.version;
  }
}

TEST(FullSave, DirectInfoDictionarySurvives) {
  const std::string text =
      small_file("%PDF-1.4\n", "<< /Title (Direct title) /Author (Someone) >>");
  const CosDocument document = open_text(text);
  for (const bool object_streams : {true, false}) {
    for (const bool mod_date : {false, true}) {
      SCOPED_TRACE(fmt::format("streams {} mod date {}", object_streams, mod_date));
      SaveOptions options = options_with(object_streams);
      if (mod_date) options.mod_date = "D:20260101000000Z";
      const ByteBuffer bytes = saved(document, options);
      EXPECT_QPDF_CLEAN(bytes);
      const CosDocument again = reopen(bytes);
      // resolve_object follows a reference, so the check holds whether the written trailer has the
      // dictionary itself or a reference to it.
      const SharedObject info = resolve_object(again, *again.trailer().get("Info"));
      ASSERT_NE(info->as_dictionary(), nullptr);
      EXPECT_EQ(info->as_dictionary()->get("Title")->as_string()->bytes, "Direct title");
      EXPECT_EQ(info->as_dictionary()->get("Author")->as_string()->bytes, "Someone");
      // The date must appear exactly when it was asked for, and adding it must not cost the
      // entries that were there.
      EXPECT_EQ(info->as_dictionary()->get("ModDate") != nullptr, mod_date);
    }
  }
  // The document keeps its direct dictionary.
  EXPECT_NE(document.trailer().get("Info")->as_dictionary(), nullptr);
  // The dictionary made for the save is not one of the document's objects.
  EXPECT_EQ(reachable_object_set(document).value(),
            (std::unordered_set<std::uint32_t>{1, 2, 3, 4}));
}

TEST(FullSave, DirectCatalogSurvives) {
  // Opening refuses a trailer without a catalog object, but an edit can put
  // the catalog into the trailer itself.
  CosDocument document = open_text(small_file());
  // The trailer now holds a copy of the catalog, and no reference leads to object 1 any more. The
  // save has to start its walk from a dictionary that has no object number.
  document.set_trailer_entry("Root", *get_object(document, 1, 0));
  for (const bool object_streams : {true, false}) {
    const ByteBuffer bytes = saved(document, options_with(object_streams));
    EXPECT_QPDF_CLEAN(bytes);
    const CosDocument again = reopen(bytes);
    const SharedObject root = resolve_object(again, *again.trailer().get("Root"));
    ASSERT_NE(root->as_dictionary(), nullptr);
    EXPECT_EQ(dict_get_name(*root->as_dictionary(), "Type"), "Catalog");
  }
}

TEST(FullSave, ModDateIsSetInTheInformationDictionary) {
  // The first value names a real dictionary, the second an object that does not exist.
  for (const std::string_view info : {"5 0 R", "30 0 R"}) {
    SCOPED_TRACE(info);
    const CosDocument document = open_text(small_file("%PDF-1.4\n", info));
    SaveOptions options = options_with(true);
    options.mod_date = "D:20260101000000Z";
    const CosDocument again = reopen(saved(document, options));
    const CosObject* value = again.trailer().get("Info");
    if (info == "30 0 R") {
      // An /Info reference to nothing is not a dictionary: nothing is set.
      EXPECT_EQ(value, nullptr);
      continue;
    }
    ASSERT_NE(value, nullptr);
    const SharedObject dict = resolve_object(again, *value);
    ASSERT_NE(dict->as_dictionary(), nullptr);
    EXPECT_EQ(*dict->as_dictionary()->get("ModDate"), CosObject::string("D:20260101000000Z"));
    // The date is added to the existing entries, not written in place of them.
    EXPECT_EQ(dict->as_dictionary()->get("Producer")->as_string()->bytes, "test");
  }
  // Without /Info a new dictionary holds /ModDate alone.
  PdfBuilder b("%PDF-1.4\n");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.startxref(b.table(3, "<< /Size 3 /Root 1 0 R >>"));
  SaveOptions options = options_with(false);
  options.mod_date = "D:1";
  // The opened document is a temporary that ends with this statement; the reopened one is made
  // from the saved bytes and is used on its own afterwards.
  const CosDocument again = reopen(saved(open_text(b.text()), options));
  const SharedObject info = resolve_object(again, *again.trailer().get("Info"));
  ASSERT_NE(info->as_dictionary(), nullptr);
  EXPECT_EQ(info->as_dictionary()->size(), 1u);
  EXPECT_EQ(*info->as_dictionary()->get("ModDate"), CosObject::string("D:1"));
}

TEST(FullSave, FileIdentifiers) {
  // Without /ID: two equal identifiers from the source bytes and the seed.
  const std::string text = small_file();
  const CosDocument plain = open_text(text);
  const CosDocument again = reopen(saved(plain, options_with(true)));
  const auto expected = file_id_from_bytes(*plain.source(), 42);
  // The flag marks a string written in hexadecimal. It is part of what the test expects, as the
  // <0102> and (abc) strings further down differ in it.
  const CosObject id_string = CosObject::string(std::string(expected.begin(), expected.end()), true);
  EXPECT_EQ(*again.trailer().get("ID"), CosObject::array({id_string, id_string}));

  // An /ID of two strings stays as it is.
  const CosDocument with_id =
      open_text(small_file("%PDF-1.4\n", "5 0 R", "/ID [<0102> (abc)]"));
  const CosDocument kept = reopen(saved(with_id, options_with(false)));
  EXPECT_EQ(*kept.trailer().get("ID"),
            CosObject::array({CosObject::string("\x01\x02", true), CosObject::string("abc")}));

  // A required new identifier: two equal strings, computed from the output.
  CosDocument fresh = open_text(small_file("%PDF-1.4\n", "5 0 R", "/ID [<0102> (abc)]"));
  fresh.require_new_file_id();
  SaveOptions fixed = options_with(true);
  // The remaining thirteen bytes are zero. Giving the bytes takes chance out of the new
  // identifier, so the two saves below can be compared.
  fixed.fixed_id = std::array<std::uint8_t, 16>{1, 2, 3};
  const ByteBuffer first = saved(fresh, fixed);
  EXPECT_EQ(saved(fresh, fixed), first);
  const CosDocument renewed = reopen(first);
  const CosArray& ids = *renewed.trailer().get("ID")->as_array();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(ids[0].as_string()->bytes.size(), 16u);
  // The old first identifier must not survive: both strings are replaced, not just the second.
  EXPECT_NE(ids[0].as_string()->bytes, "\x01\x02");
  // Without fixed bytes the identifier is drawn at random.
  const ByteBuffer random_one = saved(fresh, options_with(true));
  const ByteBuffer random_two = saved(fresh, options_with(true));
  EXPECT_NE(random_one, random_two);
}

TEST(FullSave, IdentifierGivenByReferenceIsResolved) {
  PdfBuilder b("%PDF-1.4\n");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.object(3, "[(first) 4 0 R (third)]");
  b.object(4, "(second)");
  b.object(5, "<0A0B>");
  // The /ID is a reference to an array of three items, the second itself a reference. Both levels
  // are resolved and the third item is dropped, leaving the two strings an identifier consists of.
  b.startxref(b.table(6, "<< /Size 6 /Root 1 0 R /ID 3 0 R >>"));
  const CosDocument again = reopen(saved(open_text(b.text()), options_with(true)));
  EXPECT_EQ(*again.trailer().get("ID"),
            CosObject::array({CosObject::string("first"), CosObject::string("second")}));
}

TEST(FullSave, OtherTrailerEntriesAreCarriedAndFollowed) {
  const CosDocument document =
      open_text(small_file("%PDF-1.4\n", "5 0 R", "/VNExtra 6 0 R /XRefStm 99 /Prev 5"));
  const ByteBuffer bytes = saved(document, options_with(false));
  EXPECT_QPDF_CLEAN(bytes);
  const CosDocument again = reopen(bytes);
  const auto extra = dict_get_reference(again.trailer(), "VNExtra");
  ASSERT_TRUE(extra.has_value());
  EXPECT_NE(get_object(again, extra->number, 0)->as_dictionary()->get("VNUnreachable"), nullptr);
  EXPECT_EQ(again.trailer().get("XRefStm"), nullptr);
}

// A download cut off inside the last object: the content stream of the
// second page. Saving keeps the bytes of it that are there, and the
// opening tells what was cut; a file cut inside the last object's
// dictionary tells that object is left out.
TEST(FullSave, AFileCutInsideItsLastStreamKeepsWhatIsThereAndSaysSo) {
  PdfBuilder b("%PDF-1.7\n");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] >>");
  b.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] /Contents 5 0 R >>");
  const std::string content = "BT (kept) Tj ET BT (lost) Tj ET";
  // The text has neither a table nor a startxref, so opening it has to find the objects by reading
  // through the file. The returned offset of object 5 is needed for the second cut.
  const std::uint64_t last = b.stream_object(5, "", content);
  const std::string whole = b.text();
  // Cut between two operations, so that what is kept reads cleanly.
  const std::size_t cut = whole.find("BT (lost)");
  for (const bool object_streams : {true, false}) {
    SCOPED_TRACE(object_streams);
    const CosDocument document = open_text(whole.substr(0, cut));
    const auto& notices = document.notices();
    // The 16 bytes are "BT (kept) Tj ET" and the space after it, up to where the second BT begins.
    EXPECT_NE(std::find(notices.begin(), notices.end(),
                        "the file ends inside the stream of object 5 0, cut short: the 16 bytes "
                        "of it there are kept"),
              notices.end());
    const ByteBuffer bytes = saved(document, options_with(object_streams));
    EXPECT_QPDF_CLEAN(bytes);
    const CosDocument again = reopen(bytes);
    // Despite its name, this is the catalog's identifier. The lookup then goes through /Pages, the
    // second of /Kids and its /Contents, because the objects have new numbers.
    const CosObjectId page = *dict_get_reference(again.trailer(), "Root");
    const SharedObject pages =
        resolve_object(again, *get_object(again, page.number, 0)->as_dictionary()->get("Pages"));
    const SharedObject second =
        resolve_object(again, (*pages->as_dictionary()->get("Kids")->as_array())[1]);
    const SharedObject stream = resolve_object(again, *second->as_dictionary()->get("Contents"));
    ASSERT_NE(stream->as_stream(), nullptr);
    EXPECT_EQ(text_of(stream->as_stream()->data.bytes()),
              content.substr(0, content.find("BT (lost)")));
  }
  // Twelve bytes are enough to pass "5 0 obj" but end before the dictionary closes, so there is no
  // stream to keep and the whole object is dropped.
  const CosDocument nothing = open_text(whole.substr(0, last + 12));
  const auto& told = nothing.notices();
  EXPECT_NE(std::find(told.begin(), told.end(),
                      "the file ends inside object 5 0, which could not be read: it is left out"),
            told.end());
}

// Objects in the middle of the file that cannot be read: the save leaves
// them out and says which, and where each was reached from.
TEST(FullSave, TellsTheObjectsItReachedButCouldNotRead) {
  PdfBuilder b("%PDF-1.7\n");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.object(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] /Contents 5 0 R "
           "/Resources 6 0 R >>");
  b.object(4,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] /Annots [7 0 R] "
           "/Contents 8 0 R >>");
  // The array after /X is never closed, so these three objects are listed in the table but cannot
  // be parsed.
  for (const std::uint32_t broken : {5u, 6u, 7u}) b.object(broken, "<< /Length 4 /X [ 1 2 >>");
  b.stream_object(8, "", "BT (kept) Tj ET");
  const std::uint64_t xref = b.table(9, "<< /Size 9 /Root 1 0 R >>");
  b.startxref(xref);
  const CosDocument document = open_text(b.text());
  for (const bool object_streams : {true, false}) {
    SCOPED_TRACE(object_streams);
    // write_document is called here instead of save_document because its result carries the list
    // of unread objects along with the bytes.
    auto written = write_document(document, options_with(object_streams));
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_QPDF_CLEAN(written->bytes);
    std::vector<std::string> told;
    for (const UnreadObject& u : written->unread) told.push_back(unread_object_message(u));
    // The messages use the source's numbers, which a reader can look up in the original file, and
    // page numbers counted from 1. The order is that of the walk: both entries of the first page,
    // then the annotation of the second.
    EXPECT_EQ(told, (std::vector<std::string>{
                        "object 5 0 R could not be read and was left out of the saved file: the "
                        "content of page 1",
                        "object 6 0 R could not be read and was left out of the saved file: the "
                        "resources of page 1",
                        "object 7 0 R could not be read and was left out of the saved file: an "
                        "annotation of page 2",
                    }));
    ASSERT_EQ(written->unread.size(), 3u);
    EXPECT_EQ(written->unread[0].place, UnreadPlace::PageContent);
    EXPECT_EQ(written->unread[2].place, UnreadPlace::Annotation);
    // The readable content of the second page is carried.
    EXPECT_NE(text_of(written->bytes).find(object_streams ? "stream" : "BT (kept) Tj ET"),
              std::string::npos);
  }
  // A file with nothing unreadable tells nothing.
  PdfBuilder whole("%PDF-1.7\n");
  whole.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  whole.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  whole.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] >>");
  const std::uint64_t at = whole.table(4, "<< /Size 4 /Root 1 0 R >>");
  whole.startxref(at);
  auto clean = write_document(open_text(whole.text()), options_with(true));
  ASSERT_TRUE(clean);
  EXPECT_TRUE(clean->unread.empty());
}

}  // namespace
}  // namespace varnosta::pdf
