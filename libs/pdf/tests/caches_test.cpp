// The caches of loaded objects and object streams: dependencies on edited
// objects, unknown dependency lists, the limits, the trimming of walking
// forks, kept stream lengths and guarded resolution.
#include "pdf/document.hpp"

#include "document/load_context.hpp"
#include "pdf/derived_data.hpp"
#include "pdf/open_document.hpp"
#include "pdf/revision_queries.hpp"
#include "xref_fixture.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

using testing::PdfBuilder;

using pdf_testing::open_text;

std::string data_of(const SharedObject& object) {
  const CosStream* s = object->as_stream();
  if (s == nullptr) return "(not a stream)";
  auto bytes = s->data.bytes();
  return std::string(bytes.begin(), bytes.end());
}

const std::string catalog_and_pages =
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";

// Stream data that ends at a keyword after 4 bytes and again after 20, so
// only its /Length tells which end is meant.
const std::string two_ends = "0123\nendstream\n56789";

// Streams 3 and 5 whose /Length is object 4 (the integer 4).
std::string streams_sharing_a_length() {
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.raw("3 0 obj\n<< /Length 4 0 R >>\nstream\n" + two_ends + "\nendstream\nendobj\n");
  b.object(4, "4");
  b.raw("5 0 obj\n<< /Length 4 0 R >>\nstream\n" + two_ends + "\nendstream\nendobj\n");
  std::string text = b.text();
  std::uint64_t x = b.size();
  std::string table = "xref\n0 6\n" + testing::table_entry(0, 65535, 'f');
  for (std::uint32_t n = 1; n < 6; ++n) {
    table += testing::table_entry(text.find(fmt::format("\n{} 0 obj", n)) + 1, 0, 'n');
  }
  text += table + "trailer\n<< /Size 6 /Root 1 0 R >>\n" + fmt::format("startxref\n{}\n%%EOF\n", x);
  return text;
}

TEST(Caches, AnEditedLengthIsReadAgain) {
  CosDocument doc = open_text(streams_sharing_a_length());
  SharedObject first = get_object(doc, 3, 0);
  EXPECT_EQ(data_of(first), "0123");
  EXPECT_EQ(get_object(doc, 3, 0).get(), first.get());  // cached
  EXPECT_EQ(data_of(get_object(doc, 5, 0)), "0123");     // the kept length
  ForkedDocument before_edit = fork_document_state(doc);
  // With the length object edited, both streams are read again with it,
  // and what was read with the object table's help is not cached.
  set_object(doc, 4, 0, CosObject::integer(20));
  SharedObject second = get_object(doc, 3, 0);
  EXPECT_EQ(data_of(second), two_ends);
  EXPECT_NE(get_object(doc, 3, 0).get(), second.get());
  EXPECT_EQ(data_of(get_object(doc, 5, 0)), two_ends);
  // A fork made before the edit still reads the file's length.
  EXPECT_EQ(data_of(get_object(before_edit, 5, 0)), "0123");
}

TEST(Caches, AForkReadsWhatItsDocumentLoadedUnlessItsEditsChangeIt) {
  CosDocument doc = open_text(streams_sharing_a_length());
  SharedObject first = get_object(doc, 3, 0);
  ASSERT_EQ(data_of(first), "0123");
  // What the document loaded is the fork's too, and the fork's own cache
  // takes nothing of it; so for a fork of the fork.
  ForkedDocument fork = fork_document_state(doc);
  EXPECT_EQ(get_object(fork, 3, 0).get(), first.get());
  EXPECT_EQ(detail::state(fork.document()).object_cache->size(), 0u);
  ForkedDocument inner = fork_document_state(fork.document());
  EXPECT_EQ(get_object(inner, 3, 0).get(), first.get());
  // A length the fork edits is read with the stream again, in the fork
  // alone.
  set_object(fork.document(), 4, 0, CosObject::integer(20));
  EXPECT_EQ(data_of(get_object(fork, 3, 0)), two_ends);
  EXPECT_EQ(get_object(doc, 3, 0).get(), first.get());
  // What the document reads after its own edit stays out of forks made
  // before it.
  ForkedDocument before_edit = fork_document_state(doc);
  set_object(doc, 4, 0, CosObject::integer(20));
  EXPECT_EQ(data_of(get_object(doc, 5, 0)), two_ends);
  EXPECT_EQ(data_of(get_object(before_edit, 5, 0)), "0123");
  EXPECT_EQ(get_object(before_edit, 3, 0).get(), first.get());
}

TEST(Caches, ALengthResolvedInsideACycleIsNotKept) {
  // Object 4 (the length 13) lies in object stream 6, whose own /Length is
  // object 4: loading 4 meets itself and its stream gets no length there.
  // Stream 7, read afterwards, must still get the length 13.
  const std::string pairs = "4 0 ";
  const std::string stream6 = pairs + "13";
  const std::string data7 = "abc endstream";  // 13 bytes; the endstream search gives 4
  std::string text = "%PDF-1.4\n" + catalog_and_pages +
                     fmt::format("6 0 obj << /Type /ObjStm /N 1 /First {} /Length 4 0 R >> stream\n",
                                 pairs.size()) +
                     stream6 + "\nendstream endobj\n" +
                     "7 0 obj << /Length 4 0 R >> stream\n" + data7 + "\nendstream endobj\n";
  CosDocument doc = open_text(text);  // rebuilt: 4 is found in stream 6
  // A fork starts with empty caches of its own, so stream 6 may be loaded
  // again from 4.
  ForkedDocument fork = fork_document_state(doc);
  SharedObject four = get_object(fork, 4, 0);
  EXPECT_EQ(four->as_integer() ? *four->as_integer() : -1, 13);
  EXPECT_EQ(data_of(get_object(fork, 7, 0)), data7);
}

// Object stream 9 whose six hexadecimal filters each take thirteen
// parameters by reference: whatever loads from it depends on more than 64
// objects, so its dependency list is unknown.
std::string many_dependencies_file() {
  std::string data = "10 0 (ten)";
  const int filters = 6;
  for (int f = 0; f < filters; ++f) {
    std::string hex;
    for (unsigned char ch : data) hex += fmt::format("{:02X}", ch);
    data = hex + ">";
  }
  const char* keys[] = {"Predictor", "Colors",     "BitsPerComponent", "Columns",  "EarlyChange",
                        "K",         "Rows",       "EndOfLine",        "EncodedByteAlign",
                        "EndOfBlock", "BlackIs1", "DamagedRowsBeforeError", "ColorTransform"};
  std::string parms = "[";
  std::string filter = "[";
  std::string values;
  std::uint32_t next = 100;
  for (int f = 0; f < filters; ++f) {
    filter += "/ASCIIHexDecode ";
    parms += "<<";
    for (const char* key : keys) {
      parms += fmt::format(" /{} {} 0 R", key, next);
      values += fmt::format("{} 0 obj 1 endobj\n", next++);
    }
    parms += " >> ";
  }
  return "%PDF-1.4\n" + catalog_and_pages + values +
         fmt::format("9 0 obj << /Type /ObjStm /N 1 /First 5 /Filter {}] /DecodeParms {}] /Length {} >> "
                     "stream\n{}\nendstream endobj\n",
                     filter, parms, data.size(), data);
}

TEST(Caches, AnUnknownDependencyListHoldsOnlyWhileTheTableIsEmpty) {
  CosDocument doc = open_text(many_dependencies_file());
  ASSERT_EQ(get_object(doc, 10, 0)->as_string()->bytes, "ten");
  SharedObject ten = get_object(doc, 10, 0);
  SharedObject hundred = get_object(doc, 100, 0);
  EXPECT_EQ(get_object(doc, 10, 0).get(), ten.get());
  // Any slot makes the unknown list stale; a known list without that number
  // stays valid.
  set_object(doc, 999, 0, CosObject::integer(1));
  SharedObject again = get_object(doc, 10, 0);
  EXPECT_EQ(again->as_string()->bytes, "ten");
  EXPECT_NE(again.get(), ten.get());
  EXPECT_NE(get_object(doc, 10, 0).get(), again.get());
  EXPECT_EQ(get_object(doc, 100, 0).get(), hundred.get());
}

TEST(Caches, The1025thInsertionLeavesOneEntry) {
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  for (std::uint32_t n = 3; n < 1028; ++n) b.object(n, std::to_string(n));
  std::uint64_t x = b.table(1028, "<< /Size 1028 /Root 1 0 R >>");
  b.startxref(x);
  CosDocument doc = open_text(b.text());
  detail::state(doc).object_cache->clear();
  for (std::uint32_t n = 3; n < 1027; ++n) get_object(doc, n, 0);
  EXPECT_EQ(detail::state(doc).object_cache->size(), 1024u);
  get_object(doc, 1027, 0);
  EXPECT_EQ(detail::state(doc).object_cache->size(), 1u);
  // The one left is the last.
  SharedObject last = get_object(doc, 1027, 0);
  EXPECT_EQ(get_object(doc, 1027, 0).get(), last.get());
}

// An object that a holder keeps past the cache's overflow comes back as the
// same handle while it is unchanged, and as a new one once it is edited.
TEST(Caches, AHeldObjectKeepsItsHandleAcrossAnOverflow) {
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  for (std::uint32_t n = 3; n < 2100; ++n) b.object(n, "<< /N " + std::to_string(n) + " >>");
  std::uint64_t x = b.table(2100, "<< /Size 2100 /Root 1 0 R >>");
  b.startxref(x);
  CosDocument doc = open_text(b.text());
  const SharedObject held = get_object(doc, 5, 0);
  for (std::uint32_t n = 7; n < 2100; ++n) get_object(doc, n, 0);
  EXPECT_EQ(get_object(doc, 5, 0).get(), held.get());
  CosDocument edited = doc;
  ASSERT_TRUE(replace_object(edited, 5, 0, CosObject::integer(1)));
  EXPECT_NE(get_object(edited, 5, 0).get(), held.get());
  EXPECT_EQ(get_object(doc, 5, 0).get(), held.get());
}

// `streams` object streams holding `per_stream` members each, numbered from
// 10 in order; no cross-reference data, so opening rebuilds it.
std::string object_streams_file(std::uint32_t streams, std::uint32_t per_stream) {
  std::string text = "%PDF-1.4\n" + catalog_and_pages;
  std::uint32_t member = 10;
  for (std::uint32_t s = 0; s < streams; ++s) {
    std::string pairs, body;
    for (std::uint32_t k = 0; k < per_stream; ++k) {
      pairs += fmt::format("{} {} ", member, body.size());
      body += fmt::format("{} ", member++);
    }
    std::string data = pairs + body;
    text += fmt::format("{} 0 obj << /Type /ObjStm /N {} /First {} /Length {} >> stream\n{}\nendstream endobj\n",
                        100000 + s, per_stream, pairs.size(), data.size(), data);
  }
  return text;
}

TEST(Caches, AWalkingForkKeepsTheStreamItReads) {
  CosDocument doc = open_text(object_streams_file(1, 1000));
  ForkedDocument fork = fork_document_state(doc);
  auto stream = load_object_stream(fork.document(), 100000);
  ASSERT_TRUE(stream.has_value());
  for (std::uint32_t n = 10; n < 1010; ++n) {
    SharedObject o = get_object(fork, n, 0);
    ASSERT_EQ(o->as_integer() ? *o->as_integer() : -1, n);
    ASSERT_LE(detail::state(fork.document()).object_cache->size(), 128u);
  }
  EXPECT_EQ(detail::state(fork.document()).object_stream_cache->size(), 1u);
  auto same = load_object_stream(fork.document(), 100000);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->get(), stream->get());
}

TEST(Caches, AWalkingForkTrimsManyStreams) {
  CosDocument doc = open_text(object_streams_file(200, 1));
  std::size_t most = 0;
  for (ObjectIterator it = iter_all_objects(doc); auto n = it.next();) {
    get_object(it.fork(), *n, object_generation(it.fork().document(), *n));
    most = std::max(most, detail::state(it.fork().document()).object_stream_cache->size());
  }
  EXPECT_LE(most, 128u);
  EXPECT_GT(most, 100u);
}

// Two object streams that inflate to 16 MB each, past what a walking fork
// keeps, with members 10, 12, 14... in the first and 11, 13, 15... in the
// second: a walk in number order goes from one stream to the other at every
// step.
std::string alternating_object_streams_file() {
  constexpr std::uint32_t members = 400;
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  std::vector<testing::XrefRow> rows(10 + members, testing::XrefRow{0, 0, 0});
  rows[1] = {1, b.offset_of(1), 0};
  rows[2] = {1, b.offset_of(2), 0};
  for (std::uint32_t s = 0; s < 2; ++s) {
    std::string pairs, body;
    for (std::uint32_t n = 10 + s, k = 0; n < 10 + members; n += 2, ++k) {
      pairs += fmt::format("{} {} ", n, body.size());
      body += fmt::format("<< /Member {} >> ", n);
      rows[n] = {2, 3 + s, k};
    }
    const std::string data =
        testing::zlib_compress_for_testing(pairs + body + std::string(std::size_t{16} << 20, ' '));
    rows[3 + s] = {1,
                   b.stream_object(3 + s,
                                   fmt::format("/Type /ObjStm /N {} /First {} /Filter /FlateDecode",
                                               members / 2, pairs.size()),
                                   data),
                   0};
  }
  const std::uint64_t xs = b.size();
  rows[5] = {1, xs, 0};
  b.xref_stream(5, {1, 4, 2}, rows, fmt::format("/Size {} /Root 1 0 R", rows.size()));
  b.startxref(xs);
  return b.text();
}

// A walk holds an object stream while members of it are still ahead, so
// that each of the two streams is decoded once however the members
// alternate (every member decoding its stream again took a minute on two
// streams of 100 MB), the numbers still come in the order given, and the
// streams are let go once the walk is past their members.
TEST(Caches, AWalkDecodesAlternatingObjectStreamsOnce) {
  const CosDocument doc = open_text(alternating_object_streams_file());
  const std::vector<std::uint32_t> numbers = list_object_numbers(doc);
  std::vector<std::uint32_t> handed_out;
  std::map<std::uint32_t, std::weak_ptr<const LoadedObjectStream>> decoded;
  ObjectIterator it = iter_all_objects(doc);
  while (auto n = it.next()) {
    handed_out.push_back(*n);
    SharedObject o = get_object(it.fork(), *n, 0);
    if (*n < 10) continue;
    const CosObject* member = o->as_dictionary() ? o->as_dictionary()->get("Member") : nullptr;
    ASSERT_TRUE(member && member->as_integer() && *member->as_integer() == *n) << *n;
    const std::uint32_t stream = 3 + (*n % 2);
    detail::LoadContext context;
    auto now = detail::state(it.fork().document()).object_stream_cache->lookup(context, doc, stream);
    ASSERT_NE(now, nullptr) << *n;
    auto [first, inserted] = decoded.try_emplace(stream, now);
    ASSERT_EQ(now.get(), first->second.lock().get())
        << "stream " << stream << " decoded again at " << *n;
  }
  EXPECT_EQ(handed_out, numbers);
  EXPECT_EQ(decoded.size(), 2u);
  EXPECT_LE(detail::state(it.fork().document()).object_stream_cache->size(), 1u);
  EXPECT_FALSE(object_streams_past_allowance(doc));
}

TEST(Caches, AnErrorIsCachedUntilItsDependencyIsEdited) {
  // Object 5 is compressed in object stream 9, which does not exist.
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  std::uint64_t xs = b.size();
  b.xref_stream(3, {1, 2, 1},
                {{0, 0, 255}, {1, b.offset_of(1), 0}, {1, b.offset_of(2), 0}, {1, xs, 0},
                 {0, 0, 0}, {2, 9, 0}},
                "/Size 6 /Root 1 0 R");
  b.startxref(xs);
  CosDocument doc = open_text(b.text());
  for (int round = 0; round < 2; ++round) {
    auto missing = get_object_by_id(doc, 5, 0);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "object 9 is missing");
  }
  EXPECT_EQ(unreadable_objects_snapshot(doc).entries.size(), 1u);
  CosDictionary dict;
  dict_set(dict, "Type", CosObject::name("ObjStm"));
  dict_set(dict, "N", CosObject::integer(1));
  dict_set(dict, "First", CosObject::integer(4));
  const std::string data = "5 0 (five)";
  set_object(doc, 9, 0, CosObject::stream(new_stream(dict, ByteBuffer(data.begin(), data.end()))));
  auto found = get_object_by_id(doc, 5, 0);
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_EQ((*found)->as_string()->bytes, "five");
}

TEST(Caches, GuardedResolutionScopes) {
  CosDocument doc = new_document();
  detail::LoadContext context;
  {
    detail::ResolutionScope outer(context);
    for (int i = 0; i < 20; ++i)
      EXPECT_FALSE(detail::resolve_guarded(context, doc, CosObject::reference(1, 0))->is_null());
    {
      // An inner scope goes on counting.
      detail::ResolutionScope inner(context);
      for (int i = 0; i < 12; ++i) {
        EXPECT_FALSE(detail::resolve_guarded(context, doc, CosObject::reference(1, 0))->is_null());
      }
      EXPECT_TRUE(detail::resolve_guarded(context, doc, CosObject::integer(5))->is_null());
      EXPECT_EQ(detail::resolution_overflow(context), 1u);
    }
    EXPECT_TRUE(detail::resolve_guarded(context, doc, CosObject::reference(1, 0))->is_null());
    EXPECT_EQ(detail::resolution_overflow(context), 2u);
    // Another load's context has a budget of its own.
    detail::LoadContext other;
    detail::ResolutionScope own(other);
    EXPECT_FALSE(detail::resolve_guarded(other, doc, CosObject::reference(1, 0))->is_null());
    EXPECT_EQ(detail::resolution_overflow(other), 0u);
  }
  // A new outermost scope starts again from 0; values that are not
  // references come back as they are.
  detail::ResolutionScope fresh(context);
  EXPECT_EQ(detail::resolution_overflow(context), 0u);
  auto five = detail::resolve_guarded(context, doc, CosObject::integer(5));
  ASSERT_NE(five->as_integer(), nullptr);
  EXPECT_EQ(*five->as_integer(), 5);
  EXPECT_NE(detail::resolve_guarded(context, doc, CosObject::reference(2, 0))->as_dictionary(), nullptr);
}

// Forty object streams of 100 KB that each inflate to 100 MB, every one
// holding members 1000..1039 in the same order, and a cross-reference
// stream that takes member 1000 + k from stream 10 + k.
std::string inflating_object_streams_file() {
  constexpr std::uint32_t streams = 40;
  std::string pairs, body;
  for (std::uint32_t k = 0; k < streams; ++k) {
    pairs += fmt::format("{} {} ", 1000 + k, body.size());
    body += fmt::format("<< /Member {} >> ", 1000 + k);
  }
  const std::string data =
      testing::zlib_compress_for_testing(pairs + body + std::string(std::size_t{100} << 20, ' '));
  PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  std::vector<testing::XrefRow> rows(1040, testing::XrefRow{0, 0, 0});
  rows[1] = {1, b.offset_of(1), 0};
  rows[2] = {1, b.offset_of(2), 0};
  for (std::uint32_t k = 0; k < streams; ++k) {
    rows[10 + k] = {1, b.stream_object(10 + k, fmt::format("/Type /ObjStm /N {} /First {} /Filter /FlateDecode",
                                                           streams, pairs.size()),
                                       data),
                    0};
    rows[1000 + k] = {2, 10 + k, k};
  }
  const std::uint64_t xs = b.size();
  rows.push_back({1, xs, 0});
  b.xref_stream(1040, {1, 4, 2}, rows, "/Size 1041 /Root 1 0 R");
  b.startxref(xs);
  return b.text();
}

// The object streams of one source decode together within the allowance,
// whoever reads them: a walk over every object (which once inflated all
// 4 GB, for a minute) stops decoding after the first 256 MB, the members
// past it read as an error that says why, and the document says that it
// was not read whole. A stream read before may be read again: the walk of
// a fork did not use up what the document's own reads need.
TEST(ObjectStreamAllowance, IsSharedByTheReadsOfOneSource) {
  const CosDocument doc = open_text(inflating_object_streams_file());
  EXPECT_FALSE(object_streams_past_allowance(doc));
  auto member = [](const CosDocument& d, std::uint32_t n) -> std::string {
    auto o = get_object_by_id(d, n, 0);
    if (!o) return o.error().text();
    const CosObject* value = (*o)->as_dictionary() ? (*o)->as_dictionary()->get("Member") : nullptr;
    return value && value->as_integer() ? fmt::format("{}", *value->as_integer()) : "(no member)";
  };
  EXPECT_EQ(member(doc, 1000), "1000");
  std::vector<std::uint32_t> read, failed;
  for (ObjectIterator it = iter_all_objects(doc); auto n = it.next();) {
    if (*n < 1000 || *n >= 1040) continue;
    (get_object_by_id(it.fork(), *n, 0) ? read : failed).push_back(*n);
  }
  EXPECT_EQ(read, (std::vector<std::uint32_t>{1000, 1001}));
  ASSERT_EQ(failed.size(), 38u);
  EXPECT_EQ(failed.front(), 1002u);
  EXPECT_TRUE(object_streams_past_allowance(doc));
  const CosDocument copy = doc;
  EXPECT_EQ(member(copy, 1001), "1001");
  EXPECT_EQ(member(doc, 1000), "1000");
  EXPECT_EQ(member(doc, 1039),
            "stream data could not be decoded: object streams decode to more bytes than a file of this size "
            "is allowed");
}

// What a higher library derives from a document: one item per type, the
// same at every call, kept by the document alone. A copy, a fork and an
// assigned document start without it; moving the document carries it; it
// is freed with the document, while its copies live on.
struct Derived {
  int value = 0;
};
struct OtherDerived {
  int value = 0;
};

TEST(DerivedData, OneItemPerTypeThatGoesWithItsDocument) {
  const std::string file = pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  std::weak_ptr<Derived> kept;
  std::optional<CosDocument> copy;
  {
    CosDocument doc = open_text(file);
    const std::shared_ptr<Derived> item = derived_data<Derived>(doc);
    item->value = 7;
    kept = item;
    EXPECT_EQ(derived_data<Derived>(doc), item);
    EXPECT_EQ(derived_data<OtherDerived>(doc)->value, 0);
    copy.emplace(doc);
    EXPECT_EQ(derived_data<Derived>(*copy)->value, 0);
    ForkedDocument fork = fork_document_state(doc);
    EXPECT_EQ(derived_data<Derived>(fork.document())->value, 0);
    CosDocument assigned = open_text(file);
    const std::weak_ptr<Derived> replaced = derived_data<Derived>(assigned);
    assigned = doc;
    EXPECT_TRUE(replaced.expired());
    EXPECT_NE(derived_data<Derived>(assigned), item);
    CosDocument moved = std::move(doc);
    EXPECT_EQ(derived_data<Derived>(moved), item);
    EXPECT_NE(derived_data<Derived>(doc), item);
  }
  EXPECT_TRUE(kept.expired());
  EXPECT_EQ(derived_data<Derived>(*copy)->value, 0);
}

}  // namespace
}  // namespace varnosta::pdf
