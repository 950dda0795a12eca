// The object table of edits: generations, replacing, numbering new objects,
// the listing of object numbers, preparing objects for the table and
// snapshots.
#include "pdf/document.hpp"

#include "document/document_state.hpp"
#include "pdf/open_document.hpp"
#include "xref_fixture.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

using testing::PdfBuilder;

using pdf_testing::open_text;

std::int64_t integer_of(const SharedObject& o) {
  return o && o->as_integer() ? *o->as_integer() : -999;
}

// Catalog 1, pages 2, object 3 whose table entry says generation 0 and
// whose header says 1, object 4 free in the table, object 5 plain.
std::string disputed_generation_file() {
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.object(3, "33", 1);
  b.object(5, "55");
  std::uint64_t x = b.table(6, "<< /Size 6 /Root 1 0 R >>");
  b.startxref(x);
  return b.text();
}

TEST(ObjectTable, ReplacingAnObjectTheFileDisputes) {
  for (std::uint16_t under : {0, 1}) {
    CosDocument doc = open_text(disputed_generation_file());
    const std::uint32_t next_before = detail::state(doc).next_object_number;
    EXPECT_EQ(generation_alias(doc, 3, 0), 1);
    EXPECT_EQ(generation_alias(doc, 3, 1), 0);
    EXPECT_EQ(generation_alias(doc, 5, 0), std::nullopt);
    ASSERT_TRUE(replace_object(doc, 3, under, CosObject::integer(7)).has_value()) << under;
    const auto* slot = std::get_if<SlotReplaced>(&doc.objects().at(3));
    ASSERT_NE(slot, nullptr) << under;
    EXPECT_EQ(slot->generation, under);
    EXPECT_EQ(slot->alias_generation, 1 - under);
    EXPECT_EQ(integer_of(get_object(doc, 3, 0)), 7);
    EXPECT_EQ(integer_of(get_object(doc, 3, 1)), 7);
    EXPECT_TRUE(get_object(doc, 3, 2)->is_null());
    EXPECT_EQ(object_generations(doc, 3), (std::vector<std::uint16_t>{0, 1}));
    EXPECT_EQ(object_generation(doc, 3), under);
    EXPECT_EQ(generation_alias(doc, 3, under), 1 - under);
    EXPECT_TRUE(needs_full_rewrite(doc));
    EXPECT_EQ(detail::state(doc).next_object_number, next_before);
    // Replacing an object without a disputed generation sets it.
    ASSERT_TRUE(replace_object(doc, 5, 0, CosObject::integer(8)).has_value());
    EXPECT_TRUE(std::holds_alternative<SlotSet>(doc.objects().at(5)));
  }
}

TEST(ObjectTable, ExistenceAndGenerations) {
  CosDocument doc = open_text(disputed_generation_file());
  set_object(doc, 20, 4, CosObject::integer(1));
  delete_object(doc, 5, 0);
  struct Case {
    std::uint32_t number;
    std::vector<std::uint16_t> generations;  // under which it exists
    std::uint16_t generation;                // object_generation
  };
  const std::vector<Case> cases = {
      {1, {0}, 0},     // in use in the file
      {3, {0, 1}, 0},  // the file disputes its generation
      {4, {}, 0},      // free in the table
      {5, {}, 1},      // freed by an edit
      {20, {4}, 4},    // only the table holds it
      {30, {}, 0},     // no entry at all
  };
  for (const Case& c : cases) {
    EXPECT_EQ(object_generations(doc, c.number), c.generations) << c.number;
    EXPECT_EQ(object_generation(doc, c.number), c.generation) << c.number;
    for (std::uint16_t g = 0; g < 6; ++g) {
      const bool exists = std::find(c.generations.begin(), c.generations.end(), g) !=
                          c.generations.end();
      EXPECT_EQ(object_exists(doc, c.number, g), exists) << c.number << " " << g;
      if (!exists) {
        EXPECT_TRUE(get_object(doc, c.number, g)->is_null()) << c.number << " " << g;
        auto missing = replace_object(doc, c.number, g, CosObject::integer(1));
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error().text(), fmt::format("object {} is missing", c.number));
      }
    }
  }
}

TEST(ObjectTable, NextObjectNumber) {
  struct Case {
    const char* name;
    std::uint32_t field;
    std::vector<std::uint32_t> table;  // numbers given a slot without touching the field
    std::uint32_t answer;
    std::uint32_t field_after;
  };
  // The file lists 0..5 (4 free); the table may add more.
  const std::vector<Case> cases = {
      {"first unused", 6, {}, 6, 7},
      {"free entries are skipped", 3, {}, 6, 7},
      {"table slots are skipped", 6, {6, 7}, 8, 9},
      {"zero starts at one", 0, {}, 6, 7},
      {"the largest number starts at one", 4294967295u, {}, 6, 4294967295u},
      {"after 4294967294 the search wraps", 4294967294u, {4294967294u}, 6, 4294967294u},
      {"the field never goes down", 100, {}, 100, 101},
  };
  for (const Case& c : cases) {
    CosDocument doc = open_text(disputed_generation_file());
    detail::state(doc).next_object_number = c.field;
    for (std::uint32_t n : c.table)
      object_table_insert(detail::state(doc).objects, n, SlotFreed{1});
    EXPECT_EQ(next_object_number(doc), c.answer) << c.name;
    EXPECT_EQ(detail::state(doc).next_object_number, c.field_after) << c.name;
  }
  // add_dictionary takes that number, generation 0.
  CosDocument doc = open_text(disputed_generation_file());
  EXPECT_EQ(add_dictionary(doc, CosDictionary{}), 6u);
  EXPECT_EQ(std::get<SlotSet>(doc.objects().at(6)).generation, 0);
  EXPECT_EQ(add_dictionary(doc, CosDictionary{}), 7u);
  // add_new_object takes the next number too, for any kind of object.
  const CosObjectId id = add_new_object(doc, CosObject::integer(42));
  EXPECT_EQ(id, (CosObjectId{8, 0}));
  EXPECT_EQ(integer_of(get_object(doc, 8, 0)), 42);
  EXPECT_EQ(add_new_object(doc, CosObject::stream(new_stream({}, {1, 2}))), (CosObjectId{9, 0}));
}

// A file may refer to numbers it does not hold (above /Size, or listed
// free); those references read as null, and a new object must not take such
// a number, or the old reference would start to mean it.
TEST(ObjectTable, NewObjectsPassOverDanglingReferences) {
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /Extra [4 0 R << /Deep 8 0 R >>] >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 /Parent 7 0 R >>");
  b.object(3, "33");
  b.object(5, "55");
  const std::uint64_t x = b.table(7, "<< /Size 7 /Root 1 0 R /Info 6 0 R >>");
  b.startxref(x);
  CosDocument doc = open_text(b.text());
  EXPECT_TRUE(get_object(doc, 8, 0)->is_null());
  std::vector<std::uint32_t> given;
  for (int i = 0; i < 3; ++i) given.push_back(add_dictionary(doc, CosDictionary{}));
  // 4 is free but referred to, 6 is the trailer's dangling /Info, 7 and 8
  // are referred to above /Size.
  EXPECT_EQ(given, (std::vector<std::uint32_t>{9, 10, 11}));
  // A copy of the document shares what was found and numbers the same way.
  CosDocument copy = open_text(b.text());
  CosDocument clone = copy;
  EXPECT_EQ(add_dictionary(clone, CosDictionary{}), 9u);
  EXPECT_EQ(add_dictionary(copy, CosDictionary{}), 9u);
}

TEST(ObjectTable, SetObjectMovesTheField) {
  CosDocument doc = new_document();
  EXPECT_EQ(detail::state(doc).next_object_number, 3u);
  set_object(doc, 2, 0, CosObject::integer(1));  // below: unchanged
  EXPECT_EQ(detail::state(doc).next_object_number, 3u);
  set_object(doc, 10, 0, CosObject::integer(1));
  EXPECT_EQ(detail::state(doc).next_object_number, 11u);
  delete_object(doc, 50, 3);  // deleting does not move it
  EXPECT_EQ(detail::state(doc).next_object_number, 11u);
  EXPECT_EQ(std::get<SlotFreed>(doc.objects().at(50)).next_generation, 4);
  set_object(doc, 4294967295u, 0, CosObject::integer(1));
  EXPECT_EQ(detail::state(doc).next_object_number, 4294967295u);
  EXPECT_EQ(next_object_number(doc), 3u);
}

TEST(ObjectTable, ListObjectNumbers) {
  // A table file: 4 is free, 3 and 5 in use.
  CosDocument doc = open_text(disputed_generation_file());
  EXPECT_EQ(list_object_numbers(doc), (std::vector<std::uint32_t>{1, 2, 3, 5}));
  set_object(doc, 9, 0, CosObject::integer(1));
  set_object(doc, 4, 0, CosObject::integer(1));
  delete_object(doc, 3, 1);
  delete_object(doc, 12, 0);
  EXPECT_EQ(list_object_numbers(doc), (std::vector<std::uint32_t>{1, 2, 4, 5, 9}));
  EXPECT_EQ(table_object_numbers(doc), (std::vector<std::uint32_t>{3, 4, 9, 12}));

  // A rebuilt file has a map: its numbers in order.
  CosDocument rebuilt = open_text(
      "%PDF-1.4\n7 0 obj 1 endobj\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n");
  EXPECT_EQ(list_object_numbers(rebuilt), (std::vector<std::uint32_t>{1, 2, 7}));

  // Two sections: the numbers either lists, in order, without free ones.
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  std::uint64_t x1 = b.table(3, "<< /Size 3 /Root 1 0 R >>");
  b.startxref(x1);
  std::uint64_t six = b.object(6, "6");
  std::uint64_t x2 = b.raw("xref\n2 1\n" + testing::table_entry(0, 1, 'f') + "6 1\n" +
                           testing::table_entry(six, 0, 'n') +
                           fmt::format("trailer\n<< /Size 7 /Root 1 0 R /Prev {} >>\n", x1));
  b.startxref(x2);
  CosDocument two = open_text(b.text());
  EXPECT_EQ(list_object_numbers(two), (std::vector<std::uint32_t>{1, 6}));
  for (ObjectIterator it = iter_all_objects(two); auto n = it.next();) {
    EXPECT_TRUE(n == 1u || n == 6u) << *n;
  }
}

TEST(ObjectTable, PrepareObjectForTable) {
  const SharedBuffer source = std::make_shared<const ByteBuffer>(ByteBuffer(100, 'a'));
  const SharedBuffer foreign = std::make_shared<const ByteBuffer>(ByteBuffer(1000, 'b'));
  struct Case {
    const char* name;
    SharedBytes data;
    bool copied;
    std::size_t size;
  };
  const std::vector<Case> cases = {
      {"a view into the source stays", SharedBytes(source, 10, 20), false, 10},
      {"a whole foreign buffer stays", SharedBytes(foreign, 0, 1000), false, 1000},
      {"part of a foreign buffer is copied", SharedBytes(foreign, 10, 30), true, 20},
      {"an invalid range copies nothing", SharedBytes(foreign, 30, 10), true, 0},
  };
  for (const Case& c : cases) {
    CosObject prepared =
        prepare_object_for_table(source, CosObject::stream(CosStream{CosDictionary{}, c.data}));
    const CosStream* s = prepared.as_stream();
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->data.buffer() != c.data.buffer(), c.copied) << c.name;
    EXPECT_EQ(s->data.size(), c.size) << c.name;
    if (c.copied) {
      EXPECT_EQ(s->data.buffer()->size(), c.size) << c.name;
    }
  }
  // set_object prepares what it stores.
  CosDocument doc = new_document();
  set_object(doc, 5, 0,
             CosObject::stream(CosStream{CosDictionary{}, SharedBytes(foreign, 0, 4)}));
  EXPECT_EQ(std::get<SlotSet>(doc.objects().at(5)).object->as_stream()->data.buffer()->size(), 4u);
}

TEST(ObjectTable, WholeDocumentDecodeAllowance) {
  CosDocument doc = open_text(disputed_generation_file());
  const std::uint64_t base = 17179869184ULL;
  EXPECT_EQ(whole_document_decode_allowance(doc), base + 8192 * doc.bytes().size());
  // Table streams count with their data; other table objects do not.
  set_object(doc, 8, 0, CosObject::stream(new_stream(CosDictionary{}, ByteBuffer(100, 'x'))));
  set_object(doc, 9, 0, CosObject::integer(1));
  delete_object(doc, 10, 0);
  EXPECT_EQ(whole_document_decode_allowance(doc), base + 8192 * (100 + doc.bytes().size()));
}

TEST(ObjectTable, SnapshotsCompareSlotsByIdentity) {
  CosDocument doc = new_document();
  set_object(doc, 5, 0, CosObject::integer(1));
  const DocumentSnapshot snapshot = take_snapshot(doc);
  struct Case {
    const char* name;
    std::function<void(CosDocument&)> edit;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](CosDocument&) {}, true},
      {"a clone", [](CosDocument& d) { d = CosDocument(d); }, true},
      {"the same value again", [](CosDocument& d) { set_object(d, 5, 0, CosObject::integer(1)); },
       false},
      {"the same object under another generation",
       [](CosDocument& d) {
         SharedObject same = std::get<SlotSet>(d.objects().at(5)).object;
         detail::state(d).objects[5] = SlotSet{1, same};
       },
       false},
      {"a freed slot", [](CosDocument& d) { delete_object(d, 6, 0); }, false},
      {"a trailer entry",
       [](CosDocument& d) { d.set_trailer_entry("Size", CosObject::integer(3)); }, false},
      {"another document",
       [](CosDocument& d) {
         d = new_document();
         set_object(d, 5, 0, CosObject::integer(1));
       },
       false},
  };
  for (const Case& c : cases) {
    CosDocument edited = doc;
    c.edit(edited);
    EXPECT_EQ(snapshot_matches(snapshot, edited), c.matches) << c.name;
  }
}

}  // namespace
}  // namespace varnosta::pdf
