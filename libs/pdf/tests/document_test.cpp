#include "pdf/document.hpp"

#include "document/load_context.hpp"
#include "pdf/open_document.hpp"
#include "pdf/stream_decode.hpp"
#include "xref_fixture.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace varnosta::pdf {
namespace {

using testing::PdfBuilder;

using pdf_testing::open_text;

// A small well-formed file: a catalog, a page tree and whatever `extra` adds.
std::string simple_file(const std::function<void(PdfBuilder&)>& extra, std::uint32_t size) {
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  extra(b);
  std::uint64_t x = b.table(size, fmt::format("<< /Size {} /Root 1 0 R >>", size));
  b.startxref(x);
  return b.text();
}

std::int64_t integer_of(const SharedObject& o) {
  return o && o->as_integer() ? *o->as_integer() : -999;
}

TEST(Loading, MisplacedObjectIsFoundAndTheLastCopyWins) {
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.object(3, "(first)");
  b.raw("x3 0 obj (after a letter) endobj\n");  // not a search hit
  b.object(3, "(second)");
  std::uint64_t x = b.table(4, "<< /Size 4 /Root 1 0 R >>");
  b.startxref(x);
  std::string text = b.text();
  // Point object 3's entry into the middle of object 1.
  std::string entry = testing::table_entry(b.offset_of(3), 0, 'n');
  std::string wrong = testing::table_entry(b.offset_of(1) + 3, 0, 'n');
  text.replace(text.rfind(entry), entry.size(), wrong);
  CosDocument doc = open_text(text);
  SharedObject three = get_object(doc, 3, 0);
  ASSERT_NE(three->as_string(), nullptr);
  EXPECT_EQ(three->as_string()->bytes, "second");
}

TEST(Loading, SearchHitAtTheStartOfTheFile) {
  // The header of object 9 begins the file (no %PDF- header, " obj" early).
  std::string text =
      "9 0 obj (nine) endobj\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
  CosDocument doc = open_text(text);
  EXPECT_EQ(get_object(doc, 9, 0)->as_string()->bytes, "nine");
  ASSERT_FALSE(doc.notices().empty());
  EXPECT_EQ(doc.notices().front(), "the %PDF- header is missing; reading the file as PDF 1.4");
}

TEST(Loading, HeaderGenerationDiffersFromEntry) {
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.object(3, "42", 1);
  std::uint64_t x = b.table(4, "<< /Size 4 /Root 1 0 R >>");
  b.startxref(x);
  CosDocument doc = open_text(b.text());
  EXPECT_EQ(integer_of(get_object(doc, 3, 0)), 42);
  EXPECT_EQ(integer_of(get_object(doc, 3, 1)), 42);
  EXPECT_TRUE(object_exists(doc, 3, 1));
  EXPECT_EQ(object_generations(doc, 3), (std::vector<std::uint16_t>{0, 1}));
  // Replacing under either generation answers to both and forces a full save.
  ASSERT_TRUE(replace_object(doc, 3, 1, CosObject::integer(7)).has_value());
  EXPECT_EQ(integer_of(get_object(doc, 3, 0)), 7);
  EXPECT_EQ(integer_of(get_object(doc, 3, 1)), 7);
  EXPECT_TRUE(needs_full_rewrite(doc));
  ASSERT_EQ(doc.notices().size(), 1u);
  EXPECT_EQ(doc.notices()[0],
            "object 3: xref generation 0 disagrees with object header generation 1");
}

TEST(Loading, SelfReferentialLengthFallsBackToEndstream) {
  std::string text = simple_file(
      [](PdfBuilder& b) {
        b.raw("3 0 obj\n<< /Length 3 0 R >>\nstream\nhello\nendstream\nendobj\n");
      },
      4);
  // The table lists object 3 as free; point it at its header.
  std::size_t at = text.find("3 0 obj");
  std::string free_entry = testing::table_entry(0, 0, 'f');
  std::size_t table = text.find("xref\n");
  std::size_t entry3 = table + 5 + 4 + 3 * 20;
  ASSERT_EQ(text.substr(entry3, 20), free_entry);
  text.replace(entry3, 20, testing::table_entry(at, 0, 'n'));
  CosDocument doc = open_text(text);
  SharedObject s = get_object(doc, 3, 0);
  ASSERT_NE(s->as_stream(), nullptr);
  auto data = s->as_stream()->data.bytes();
  EXPECT_EQ(std::string(data.begin(), data.end()), "hello");
}

// The cycle check and the memo of stream lengths name the document of each
// load in progress: a load of one document that runs while a load of another
// is in progress on the thread (a callback of the outer load, say) is no
// cycle, and takes none of the outer load's lengths. A load of the same
// object of the same document is still refused.
TEST(Loading, NestedLoadsOfAnotherDocument) {
  const std::string text = simple_file([](PdfBuilder& b) { b.object(3, "(three)"); }, 4);
  CosDocument first = open_text(text);
  CosDocument second = open_text(text);
  ForkedDocument fork = fork_document_state(first);
  struct Case {
    const char* name;
    const CosDocument* inner;
    bool cycle;
  };
  const Case cases[] = {
      {"the same object of another document", &second, false},
      {"the same object of a fork", &fork.document(), false},
      {"the same object of the same document", &first, true},
  };
  for (const Case& c : cases) {
    detail::LoadContext context;
    detail::LoadInProgress outer(context, first, 3);
    auto inner = detail::get_object_by_id(context, *c.inner, 3, 0);
    if (c.cycle) {
      ASSERT_FALSE(inner.has_value()) << c.name;
      EXPECT_EQ(inner.error().text(),
                "syntax error at byte 0: reference cycle while loading object 3");
    } else {
      ASSERT_TRUE(inner.has_value()) << c.name << ": " << inner.error().text();
      EXPECT_EQ((*inner)->as_string()->bytes, "three") << c.name;
    }
  }
  // Outside any load the same object reads again, and so it does in a load
  // of its own beside one in progress.
  EXPECT_EQ(get_object(first, 3, 0)->as_string()->bytes, "three");
  {
    detail::LoadContext loading;
    const detail::LoadInProgress in_progress(loading, first, 3);
    EXPECT_EQ(get_object(first, 3, 0)->as_string()->bytes, "three");
  }

  // Stream 3 has /Length 4 0 R in both files: 5 in the first, 19 in the
  // second, whose data holds a line "endstream" after its fifth byte, so
  // that the first file's length would read it short.
  auto with_stream = [](std::string_view data) {
    return simple_file(
        [&](PdfBuilder& b) {
          b.object(3, fmt::format("<< /Length 4 0 R >>\nstream\n{}\nendstream", data));
          b.object(4, std::to_string(data.size()));
        },
        5);
  };
  CosDocument short_length = open_text(with_stream("abcde"));
  CosDocument long_length = open_text(with_stream("12345\nendstream\nABC"));
  detail::LoadContext context;
  detail::LoadInProgress outer(context, short_length, 1);
  auto data_of = [](const SharedObject& o) {
    const CosStream* s = o->as_stream();
    return s != nullptr ? std::string(s->data.bytes().begin(), s->data.bytes().end()) : "";
  };
  EXPECT_EQ(data_of(detail::get_object(context, short_length, 3, 0)), "abcde");
  EXPECT_EQ(data_of(detail::get_object(context, long_length, 3, 0)), "12345\nendstream\nABC");
}

TEST(Loading, ObjectStreamEntriesKeepTheirPlaces) {
  // /N 3, pairs 10 0, 11 5, -1 7: an object, nothing, an object.
  std::string body = "10 0 11 5 -1 7 (ten)(elv)(twl)";
  std::size_t first = std::string("10 0 11 5 -1 7 ").size();
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.stream_object(4, fmt::format("/Type /ObjStm /N 3 /First {}", first), body);
  b.stream_object(5, "/Type /ObjStm /N 6 0 R /First 4", "13 0 (x)");
  b.object(6, "1");
  std::uint64_t xs = b.size();
  b.xref_stream(7, {1, 2, 1},
                {{0, 0, 255}, {1, b.offset_of(1), 0}, {1, b.offset_of(2), 0}, {0, 0, 0},
                 {1, b.offset_of(4), 0}, {1, b.offset_of(5), 0}, {1, b.offset_of(6), 0},
                 {1, xs, 0}, {0, 0, 0}, {0, 0, 0}, {2, 4, 0}, {2, 4, 1}, {2, 4, 2}, {2, 5, 0}},
                "/Size 14 /Root 1 0 R");
  b.startxref(xs);
  CosDocument doc = open_text(b.text());
  EXPECT_EQ(get_object(doc, 10, 0)->as_string()->bytes, "ten");
  EXPECT_EQ(get_object(doc, 11, 0)->as_string()->bytes, "elv");
  // Object 12's pair was unusable, so it is missing; object 13 sits in a
  // stream whose /N is indirect and so lists nothing.
  auto twelve = get_object_by_id(doc, 12, 0);
  ASSERT_FALSE(twelve.has_value());
  EXPECT_EQ(twelve.error().text(), "object 12 is missing");
  auto thirteen = get_object_by_id(doc, 13, 0);
  ASSERT_FALSE(thirteen.has_value());
  EXPECT_EQ(thirteen.error().text(), "object 13 is missing");
  auto index = load_object_stream(doc, 4);
  ASSERT_TRUE(index.has_value());
  ASSERT_EQ((*index)->index.entries.size(), 3u);
  EXPECT_FALSE((*index)->index.entries[2].has_value());
}

TEST(Loading, UnreadableObjectsAreRecordedUpToALimit) {
  std::string text = simple_file([](PdfBuilder&) {}, 3);
  // 101 entries pointing at nothing readable, appended as an update.
  PdfBuilder b("");
  std::string update = "xref\n3 101\n";
  for (int i = 0; i < 101; ++i) update += testing::table_entry(1, 0, 'n');
  std::size_t first_x = text.rfind("startxref");
  std::string prev = text.substr(text.find('\n', first_x) + 1);
  prev = prev.substr(0, prev.find('\n'));
  std::size_t at = text.size();
  text += update + fmt::format("trailer\n<< /Size 104 /Root 1 0 R /Prev {} >>\n", prev);
  text += fmt::format("startxref\n{}\n%%EOF\n", at);
  CosDocument doc = open_text(text);
  for (std::uint32_t n = 3; n < 104; ++n) EXPECT_TRUE(get_object(doc, n, 0)->is_null());
  UnreadableObjects u = unreadable_objects_snapshot(doc);
  EXPECT_EQ(u.entries.size(), 100u);
  EXPECT_TRUE(u.more_omitted);
  // Offset 1 holds no object header: the reason is the parse's own error.
  EXPECT_EQ(u.entries.begin()->second.second, "syntax error at byte 1: expected object header");
}

TEST(ObjectTable, EditsAndGenerations) {
  CosDocument doc = open_text(simple_file([](PdfBuilder& b) { b.object(3, "5"); }, 5));
  // A number only the table holds, asked with another generation, is Null.
  set_object(doc, 10, 2, CosObject::integer(1));
  EXPECT_TRUE(get_object(doc, 10, 0)->is_null());
  EXPECT_EQ(integer_of(get_object(doc, 10, 2)), 1);
  // Replacing a deleted object fails.
  delete_object(doc, 3, 0);
  auto replaced = replace_object(doc, 3, 0, CosObject::integer(1));
  ASSERT_FALSE(replaced.has_value());
  EXPECT_EQ(replaced.error().text(), "object 3 is missing");
  auto numbers = list_object_numbers(doc);
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 10}));
  delete_object(doc, 7, 65535);
  EXPECT_EQ(std::get<SlotFreed>(doc.objects().at(7)).next_generation, 65535);
  // Object 4 is listed free by the table: the next number skips it.
  detail::state(doc).next_object_number = 3;
  EXPECT_EQ(next_object_number(doc), 5u);
  set_object(doc, 4294967295u, 0, CosObject{});
  EXPECT_EQ(detail::state(doc).next_object_number, 4294967295u);
  EXPECT_EQ(next_object_number(doc), 5u);
}

TEST(ObjectTable, ResolveFollowsAtMost33Loads) {
  CosDocument doc = new_document();
  for (std::uint32_t n = 10; n < 50; ++n) set_object(doc, n, 0, CosObject::reference(n + 1, 0));
  SharedObject r = resolve_object(doc, CosObject::reference(10, 0));
  ASSERT_NE(r->as_reference(), nullptr);
  EXPECT_EQ(r->as_reference()->number, 10u + 33);
}

TEST(ObjectTable, Snapshots) {
  CosDocument doc = new_document();
  DocumentSnapshot before = take_snapshot(doc);
  ForkedDocument fork = fork_document_state(doc);
  EXPECT_TRUE(snapshot_matches(take_snapshot(fork.document()), doc));
  EXPECT_TRUE(snapshot_matches(before, doc));
  set_object(doc, 1, 0, CosObject::integer(3));
  EXPECT_FALSE(snapshot_matches(before, doc));
  EXPECT_FALSE(snapshot_matches(take_snapshot(new_document()), doc));
}

TEST(Document, NoticesAfterAForkStayOutOfIt) {
  CosDocument doc = new_document();
  ForkedDocument fork = fork_document_state(doc);
  add_document_notice(doc, "later");
  EXPECT_EQ(doc.notices().size(), 1u);
  EXPECT_TRUE(fork.document().notices().empty());
}

TEST(Document, NewDocument) {
  CosDocument doc = new_document();
  EXPECT_EQ(doc.version(), "1.7");
  EXPECT_EQ(doc.trailer().size(), 1u);
  EXPECT_EQ(dict_get_reference(doc.trailer(), "Root"), (CosObjectId{2, 0}));
  const CosDictionary* pages = get_object(doc, 1, 0)->as_dictionary();
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(dict_get_name(*pages, "Type"), "Pages");
  EXPECT_EQ(dict_get_integer(*pages, "Count"), 0);
}

TEST(Caches, StreamDependsOnItsLengthObject) {
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.raw("3 0 obj\n<< /Length 4 0 R >>\nstream\nabcdefghij\nendstream\nendobj\n");
  b.object(4, "10");
  std::string text = b.text();
  // Object 3 was added with raw(); record its offset by hand.
  std::uint64_t x = b.size();
  std::string table = "xref\n0 5\n" + testing::table_entry(0, 65535, 'f') +
                      testing::table_entry(b.offset_of(1), 0, 'n') +
                      testing::table_entry(b.offset_of(2), 0, 'n') +
                      testing::table_entry(text.find("3 0 obj"), 0, 'n') +
                      testing::table_entry(b.offset_of(4), 0, 'n') +
                      "trailer\n<< /Size 5 /Root 1 0 R >>\n";
  text += table + fmt::format("startxref\n{}\n%%EOF\n", x);
  CosDocument doc = open_text(text);
  auto first = get_object(doc, 3, 0);
  EXPECT_EQ(first->as_stream()->data.size(), 10u);
  set_object(doc, 4, 0, CosObject::integer(4));
  auto second = get_object(doc, 3, 0);
  // The declared length no longer ends at "endstream": the data is found by
  // the endstream rule, and the stream read with the table's help is not
  // cached.
  EXPECT_EQ(second->as_stream()->data.size(), 10u);
  EXPECT_NE(first.get(), second.get());
  EXPECT_NE(second.get(), get_object(doc, 3, 0).get());
}

TEST(Caches, GuardedResolutionBudget) {
  CosDocument doc = new_document();
  detail::LoadContext context;
  detail::ResolutionScope scope(context);
  for (int i = 0; i < 32; ++i)
    EXPECT_FALSE(detail::resolve_guarded(context, doc, CosObject::reference(1, 0))->is_null());
  EXPECT_TRUE(detail::resolve_guarded(context, doc, CosObject::reference(1, 0))->is_null());
  EXPECT_EQ(detail::resolution_overflow(context), 1u);
}

TEST(StreamDecoding, IndirectDecodeParmsAreResolved) {
  // Predictor 12, 4 columns: rows "02 01 01 01 01" twice give 01 01 01 01 02 02 02 02.
  std::string rows("\x02\x01\x01\x01\x01\x02\x01\x01\x01\x01", 10);
  std::string data = testing::zlib_compress_for_testing(rows);
  CosDocument doc = open_text(simple_file(
      [&](PdfBuilder& b) {
        b.stream_object(3, "/Filter /FlateDecode /DecodeParms 4 0 R", data);
        b.object(4, "<< /Predictor 12 /Columns 4 >>");
      },
      5));
  const CosStream* s = get_object(doc, 3, 0)->as_stream();
  ASSERT_NE(s, nullptr);
  DecodeBudget budget = default_decode_budget();
  auto decoded = decode_stream_capped(budget, doc, *s, 1000);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->data, (ByteBuffer{1, 1, 1, 1, 2, 2, 2, 2}));
  CosStream plain = new_stream(CosDictionary{}, ByteBuffer{1, 2});
  CosStream same = stream_with_resolved_parameters(doc, plain);
  EXPECT_EQ(same.data.buffer(), plain.data.buffer());
}

TEST(StreamDecoding, ContentsArrayKeepsOnlyStreams) {
  CosDocument doc = open_text(simple_file(
      [&](PdfBuilder& b) {
        b.stream_object(3, "", "q");
        b.stream_object(4, "", "Q");
      },
      5));
  DecodeBudget budget = default_decode_budget();
  CosArray contents{CosObject::reference(3, 0), CosObject::integer(5), CosObject::reference(4, 0)};
  auto parts = decode_contents(budget, doc, CosObject::array(contents));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]->data, (ByteBuffer{'q'}));
  EXPECT_EQ(parts[1]->data, (ByteBuffer{'Q'}));
}

}  // namespace
}  // namespace varnosta::pdf
