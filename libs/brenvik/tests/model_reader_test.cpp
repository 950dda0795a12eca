// Reading the pieces of a file: indirect objects and their streams,
// cross-reference sections, the repairs, and object streams.
#include "brenvik/model_reader.hpp"

#include "model_test_support.hpp"

#include <base/data_pool.hpp>
#include <zlib.h>

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using testing::bytes_of;
using testing::describe;

// A loader over the text with the given entries in use.
struct Fixture {
  // The loader keeps a view of this object's text and the address of its xref member, so a copied
  // or moved Fixture would leave its loader pointing into the original. Code that replaces text
  // afterwards has to assign loader.buffer again.
  explicit Fixture(std::string body, bool strict = false) : text(std::move(body)) {
    loader.buffer = bytes_of(text);
    loader.strict = strict;
    loader.xref = &xref;
  }
  // Offsets may be added in any order. The list is sorted and handed to the loader again after
  // each addition, because the loader works from the ascending offsets to find where the next
  // object begins. A second call for the same number replaces its xref entry but leaves the
  // earlier offset in the list.
  void in_use(std::uint32_t n, std::size_t offset, std::uint16_t g = 0) {
    xref.entries[n] = ModelXrefInUse{static_cast<std::uint32_t>(offset), g};
    offsets.push_back(offset);
    std::sort(offsets.begin(), offsets.end());
    loader.object_offsets = offsets;
  }
  // Gives one comparable string for both outcomes: the error message, or number, generation and
  // described value. In a described stream, [10] is the content length and @30 the absolute start
  // of content whose length is still open.
  std::string read(std::size_t offset, std::optional<ObjectId> expected = std::nullopt,
                   std::optional<std::uint64_t> bound = std::nullopt) {
    // A fresh set for each call, so that object numbers visited by one read cannot look like a
    // reference cycle to the next.
    ObjectIdSet loading;
    auto r = model_parse_indirect_object(loader.buffer, offset, expected, loader, loading, bound);
    if (!r) return r.error().message();
    return fmt::format("{} {} {}", r->first.number, r->first.generation, describe(r->second));
  }
  std::string text;
  ModelXref xref;
  std::vector<std::uint64_t> offsets;
  ModelLoader loader;
};

TEST(ModelIndirectObject, StreamLengths) {
  // A wrong /Length is corrected in the dictionary too. With /Length 7 the keyword is not found
  // after seven bytes, the search finds the end after ten, and the result shows /Length 10. A
  // negative length fails at once, even where a search would have found an acceptable end, while a
  // missing or non-integer one leaves the length open.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"7 0 obj << /Length 10 >> stream\n0123456789endstream endobj",
       "7 0 stream<</Length 10>>[10]"},
      {"7 0 obj << /Length 10 >> stream\r\n0123456789\r\nendstream\nendobj",
       "7 0 stream<</Length 10>>[10]"},
      // Three bytes too short: the single end after a line end is found.
      {"7 0 obj << /Length 7 >> stream\n0123456789\nendstream\nendobj\n",
       "7 0 stream<</Length 10>>[10]"},
      // A CR LF before the keyword is not content.
      {"7 0 obj << /Length 70 >> stream\n0123456789\r\nendstream\nendobj",
       "7 0 stream<</Length 10>>[10]"},
      // Two acceptable ends: ambiguous.
      {"7 0 obj << /Length 1 >> stream\nab\nendstream\nendobj\nendstream endobj\n",
       "invalid indirect object at byte offset 0"},
      // "endstream" right after data is not an end.
      {"7 0 obj << /Length 1 >> stream\nabcendstream\nendobj", "invalid indirect object at byte offset 0"},
      {"7 0 obj << /Length -1 >> stream\nabc\nendstream\nendobj", "invalid indirect object at byte offset 0"},
      // No /Length: deferred, with the absolute start of the content.
      {"7 0 obj << /Type /X >> stream\nabc\nendstream\nendobj", "7 0 stream<</Type /X>>[0]@30"},
      {"7 0 obj << /Length (x) >> stream\nabc\nendstream\nendobj", "7 0 stream<</Length (x)>>[0]@33"},
      // "stream" not followed by an end-of-line: a plain dictionary.
      {"7 0 obj << /Length 3 >> stream abc endstream endobj", "7 0 <</Length 3>>"},
      {"7 0 obj << /Length 3 >> \t stream \t\nabc\nendstream", "7 0 stream<</Length 3>>[3]"},
      {"7 0 obj 42", "7 0 42"},
      {"  %c\n7 0 obj [1 2] endobj", "7 0 [1 2]"},
      {"7 0 ob 42", "invalid indirect object at byte offset 0"},
      {"7 0 obj ]", "invalid indirect object at byte offset 0"},
  };
  for (const auto& [text, expected] : cases) {
    // Each case gets its own Fixture, since the loader's buffer is a view of that Fixture's text.
    Fixture f(text);
    EXPECT_EQ(f.read(0), expected) << text;
  }
  // The same text as the third case above: strict mode refuses the search that would repair the
  // short /Length.
  Fixture strict("7 0 obj << /Length 7 >> stream\n0123456789\nendstream\nendobj\n", true);
  EXPECT_EQ(strict.read(0), "invalid indirect object at byte offset 0");
  // The text is 9 bytes long, so offset 10 lies past its end. The expected ID has the right number
  // but generation 1 instead of 0, and that alone is a mismatch.
  Fixture f("7 0 obj 1");
  EXPECT_EQ(f.read(0, ObjectId{7, 1}), "found object ID does not match expected object ID");
  EXPECT_EQ(f.read(10), "invalid indirect object at byte offset 10");
}

TEST(ModelIndirectObject, BoundedSearchAndIndirectLengths) {
  // This object takes 59 bytes, which puts object 9 at offset 59 and, after its 17 bytes, object
  // 10 at 76. Object 9 holds the integer 6, the length of "abcdef".
  const std::string first = "7 0 obj << /Length 9 0 R >> stream\nabcdef\nendstream\nendobj\n";
  const std::string text = first + "9 0 obj 6 endobj\n10 0 obj << /Length 99 >> stream\nxy\nendstream\nendobj\n";
  Fixture f(text);
  f.in_use(7, 0);
  f.in_use(9, first.size());
  f.in_use(10, text.find("10 0 obj"));
  EXPECT_EQ(f.read(0), "7 0 stream<</Length 6>>[6]");
  // The search for the end stops at the bound.
  const std::size_t ten = text.find("10 0 obj");
  // The content "xy" ends 35 bytes after the object's start. A bound of 20 bytes lies before that,
  // so no end is found and the wrong /Length 99 cannot be repaired; the unbounded read below
  // corrects it to 2.
  EXPECT_EQ(f.read(ten, std::nullopt, ten + 20), "invalid indirect object at byte offset " + std::to_string(ten));
  EXPECT_EQ(f.read(ten), "10 0 stream<</Length 2>>[2]");
  ObjectIdSet loading;
  // No bound is passed here. Object 10 has the highest registered offset, so nothing cuts its text
  // short and the result agrees with the unbounded read.
  auto bounded = model_object_read_bound(f.loader, ten, std::nullopt, loading);
  ASSERT_TRUE(bounded);
  EXPECT_EQ(describe(bounded->second), "stream<</Length 2>>[2]");

  // A /Length that refers back to the stream itself is deferred.
  Fixture self("7 0 obj << /Length 7 0 R >> stream\nabc\nendstream\nendobj\n");
  // Registering the stream under its own number lets the lookup of /Length 7 0 R lead back to the
  // object being read. The 35 after the @ is the number of bytes up to and including the line end
  // after "stream".
  self.in_use(7, 0);
  EXPECT_EQ(self.read(0), "7 0 stream<</Length 7 0 R>>[0]@35");
}

TEST(ModelIndirectObject, ReadBoundsAndLoadingLimits) {
  // Only positions matter to the bound, so blanks serve as the file: 300 bytes with objects at 10
  // and 100.
  Fixture f(std::string(300, ' '));
  f.in_use(1, 10);
  f.in_use(2, 100);
  f.loader.xref_start = 50;
  EXPECT_EQ(*model_read_bound(f.loader, 10), 50u);   // the cross-reference start comes first
  // The bound is the nearest of the next object, the cross-reference start and the end of the
  // buffer that lies beyond the offset. From 60 the start at 50 is already behind, so object 2 at
  // 100 is next. From 100 the object's own offset does not count, which leaves the buffer's end at
  // 300.
  EXPECT_EQ(*model_read_bound(f.loader, 60), 100u);
  EXPECT_EQ(*model_read_bound(f.loader, 100), 300u);
  f.loader.xref_start = 200;
  EXPECT_EQ(*model_read_bound(f.loader, 100), 200u);
  EXPECT_EQ(model_read_bound(f.loader, 301).error().message(), "invalid byte offset");

  // A chain of /Length references deeper than the loading limit: the
  // 17th load fails and the stream is deferred.
  std::string text = "1 0 obj << /Length 2 0 R >> stream\nab\nendstream\nendobj\n";
  Fixture chain("");
  std::vector<std::size_t> at = {0};
  // Object n is nothing but a reference to object n + 1. Its offset is noted before its text is
  // appended, so at[n - 1] belongs to object n, with at[0] for the stream at the front.
  for (int n = 2; n <= 20; ++n) {
    at.push_back(text.size());
    text += fmt::format("{} 0 obj {} 0 R endobj\n", n, n + 1);
  }
  chain.text = text;
  // The Fixture was built over an empty text, so the view has to be taken anew after the
  // assignment above and before anything is loaded.
  chain.loader.buffer = bytes_of(chain.text);
  for (int n = 1; n <= 20; ++n) chain.in_use(static_cast<std::uint32_t>(n), at[n - 1]);
  ObjectIdSet loading;
  // Sixteen numbers, 101 to 116, that have nothing to do with the chain: the failure comes from
  // the size of the set and not from a cycle.
  for (int n = 1; n <= 16; ++n) loading.insert({static_cast<std::uint32_t>(100 + n), 0});
  EXPECT_EQ(model_load_object(chain.loader, {2, 0}, loading).error().kind(), ModelErrorKind::DereferenceLimit);
  loading.clear();
  // Loading returns the object as written. Object 2 is the reference 3 0 R, and it is not followed
  // any further.
  EXPECT_EQ(describe(*model_load_object(chain.loader, {2, 0}, loading)), "3 0 R");
  // Now the set already contains the requested object, which is reported as a cycle although the
  // set is far below the limit.
  loading = {{2, 0}};
  EXPECT_EQ(model_load_object(chain.loader, {2, 0}, loading).error().message(),
            "reference cycle with object ID 2 0");
  loading.clear();
  // Object 2 is registered with generation 0, so asking for generation 1 counts as having no entry
  // at all.
  EXPECT_EQ(model_load_object(chain.loader, {2, 1}, loading).error().message(), "missing xref entry");
}

TEST(ModelIndirectObject, CompressedObjectsOnDemand) {
  // The pairs "11 0 12 4 " fill ten bytes, hence /First 10. Member offsets count from there: 11 is
  // "(a)" at 10 and 12 is "[1 2]" at 10 + 4 = 14.
  const std::string members = "11 0 12 4 (a) [1 2]";
  const std::string objstm = fmt::format(
      "5 0 obj << /Type /ObjStm /N 2 /First 10 /Length {} >> stream\n{}\nendstream\nendobj\n",
      members.size(), members);
  Fixture f(objstm);
  f.in_use(5, 0);
  f.xref.entries[11] = ModelXrefCompressed{5, 0};
  f.xref.entries[12] = ModelXrefCompressed{5, 1};
  // Names object 12 as container, which is itself a member of an object stream. Loading 13 must
  // fail instead of opening one container through another.
  f.xref.entries[13] = ModelXrefCompressed{12, 0};
  ObjectIdSet loading;
  EXPECT_EQ(describe(*model_load_object(f.loader, {12, 0}, loading)), "[1 2]");
  loading.clear();
  EXPECT_EQ(model_load_object(f.loader, {13, 0}, loading).error().message(),
            "invalid object stream: Object stream container must be an ordinary in-file object");
  loading.clear();
  EXPECT_EQ(model_load_object(f.loader, {12, 3}, loading).error().message(), "missing xref entry");
}

TEST(ModelEndstream, AcceptablePositions) {
  // The number is the content length without the line end, so "abc" gives 3 after LF, CR LF or CR
  // alone. A comment may stand between the two keywords, but "endobjx" is no keyword. In the last
  // case the first "endstream" is followed by x, so only the second is an end, and everything
  // before its line end, 15 bytes, is content.
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
      {"abc\nendstream\nendobj", 3},
      {"abc\r\nendstream endobj", 3},
      {"abc\rendstream%x\nendobj", 3},
      {"abc\nendstream\nendobjx", std::nullopt},
      {"endstream\nendobj", std::nullopt},
      {"abc endstream\nendobj", std::nullopt},
      {"a\nendstream endobj\nb\nendstream endobj", std::nullopt},
      {"a\nendstream x\nb\nendstream endobj", 15},
  };
  for (const auto& [window, length] : cases) {
    const auto match = model_find_endstream(window);
    EXPECT_EQ(match ? std::optional(match->length) : std::nullopt, length) << window;
  }
}

std::string section_text(const std::string& text, std::size_t offset, bool strict = false,
                         std::optional<std::uint64_t> limit = std::nullopt) {
  Fixture f(text, strict);
  f.loader.decode_limit = limit;
  // Entries print as number@offset/generation, or as number, "in", container.index for members of
  // object streams. Of the parse failures just the kind is kept, BadXrefSection or else
  // BadXrefData; other failures show their message.
  auto section = model_read_xref_section(f.loader, offset);
  if (!section) {
    const ModelError& e = section.error();
    if (e.kind() == ModelErrorKind::ParseFailed) {
      return e.parse_kind() == ParseErrorKind::BadXrefSection ? "BadXrefSection" : "BadXrefData";
    }
    return e.message();
  }
  std::string out = section->xref.kind == ModelXrefKind::Table ? "table" : "stream";
  out += fmt::format(" size {}:", section->xref.size);
  for (const auto& [n, e] : section->xref.entries) {
    if (const auto* u = std::get_if<ModelXrefInUse>(&e)) {
      out += fmt::format(" {}@{}/{}", n, u->offset, u->generation);
    } else {
      const auto& c = std::get<ModelXrefCompressed>(e);
      out += fmt::format(" {}in{}.{}", n, c.container, c.index);
    }
  }
  if (!section->freed.empty()) {
    out += " freed";
    for (auto n : section->freed) out += fmt::format(" {}", n);
  }
  return out;
}

TEST(ModelXrefSection, Tables) {
  // /Size stays 3 in the results even where a table lists object 4: a table does not raise its
  // size.
  const std::string trailer = "trailer\n<< /Size 3 >>\n";
  // Entries of 20 bytes pass, those of 19 (a bare LF and no blank) pass unless strict, those of 21
  // fail. Generation 70000 does not fit 16 bits, so that entry is dropped without an error. When
  // number 4 occurs three times, the later offset 99 replaces 17, and the free entry after it
  // neither removes the object nor lists it as freed.
  const std::vector<std::tuple<std::string, bool, std::string>> cases = {
      {"xref\n0 3\r\n0000000000 65535 f\r\n0000000017 00000 n\r\n0000000081 00000 n\r\n" + trailer, false,
       "table size 3: 1@17/0 2@81/0 freed 0"},
      {"xref\n0 3\n0000000000 65535 f\n0000000017 00000 n\n0000000081 00000 n\n" + trailer, false,
       "table size 3: 1@17/0 2@81/0 freed 0"},
      {"xref\n0 3\n0000000000 65535 f\n0000000017 00000 n\n0000000081 00000 n\n" + trailer, true,
       "BadXrefSection"},
      {"xref\n0 2\n0000000000 65535 f \r\n0000000017 00000 n \r\n" + trailer, false, "BadXrefSection"},
      // Counts are not used: the next subsection follows the entries read.
      {"xref\n0 5\n0000000000 65535 f \n0000000017 00000 n \n4 1\n0000000090 00002 n \n" + trailer, false,
       "table size 3: 1@17/0 4@90/2 freed 0"},
      {"xref\n4 1\n0000000017 70000 n \n" + trailer, false, "table size 3:"},
      {"xref\n4 1\n0000000017 00000 n \n4 1\n0000000099 00000 n \n4 1\n0000000000 00001 f \n" + trailer,
       false, "table size 3: 4@99/0"},
      {"xref  \n0 1\n0000000000 65535 f \n" + trailer, false, "BadXrefSection"},
      {"xref\ntrailer << /Size 3 >>", false, "BadXrefSection"},
      {"xref\n0 1\n0000000000 65535 f \ntrailer << /Size (3) >>", false, "BadXrefSection"},
  };
  for (const auto& [text, strict, expected] : cases) EXPECT_EQ(section_text(text, 0, strict), expected) << text;
}

// A cross-reference stream object with the given keys and entry bytes.
std::string xref_stream(std::string_view keys, const std::string& data, bool flate = false) {
  std::string content = data;
  std::string filter;
  if (flate) {
    // compressBound gives the worst case, so the buffer is large enough for compress2, which then
    // sets size to the bytes written. The second resize cuts the unused rest; otherwise /Length
    // would count it as content.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    content.resize(size);
    compress2(reinterpret_cast<Bytef*>(content.data()), &size,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
    content.resize(size);
    filter = " /Filter /FlateDecode";
  }
  return fmt::format("9 0 obj << /Type /XRef{} {} /Length {} >> stream\n{}\nendstream\nendobj\n", filter,
                     keys, content.size(), content);
}

std::string entries(std::initializer_list<std::initializer_list<int>> rows) {
  std::string out;
  for (const auto& row : rows) {
    for (int b : row) out.push_back(static_cast<char>(b));
  }
  return out;
}

TEST(ModelXrefSection, Streams) {
  // Under /W [1 2 1] a row is one type byte, two offset bytes with the high one first, and one
  // generation byte.
  const std::string five = entries({{1, 0, 10, 0}, {1, 0, 20, 0}, {1, 0, 30, 0}, {1, 0, 40, 0}, {1, 0, 50, 0}});
  // In the second case the row 2,0,9,4 puts object 1 into container 9 at index 4, and 1,1,0,7
  // gives offset 1 * 256 + 0 = 256 with generation 7. A skipped row still uses up its object
  // number. Unlike a table, a stream raises its size to the highest number plus one: object 24
  // turns /Size 20 into 25. An /Index that promises more rows than the data holds is an error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {xref_stream("/Size 13 /W [1 2 1] /Index [5 2 10 3]", five),
       "stream size 13: 5@10/0 6@20/0 10@30/0 11@40/0 12@50/0"},
      {xref_stream("/Size 3 /W [1 2 1]", entries({{0, 0, 0, 0}, {2, 0, 9, 4}, {1, 1, 0, 7}})),
       "stream size 3: 1in9.4 2@256/7 freed 0"},
      // An unknown type is skipped whole.
      {xref_stream("/Size 3 /W [1 2 1]", entries({{1, 0, 5, 0}, {7, 9, 9, 9}, {1, 0, 6, 0}})),
       "stream size 3: 0@5/0 2@6/0"},
      {xref_stream("/Size 20 /W [1 2 1] /Index [24 1]", entries({{1, 0, 5, 0}})), "stream size 25: 24@5/0"},
      // Narrow entries: a width of 0 takes the default type 1.
      {xref_stream("/Size 3 /W [0 2 0] /Index [7 1 9 1]", entries({{0, 9}, {0, 11}})),
       "stream size 10: 7@9/0 9@11/0"},
      {xref_stream("/Size 3 /W [1 2]", five), "BadXrefData"},
      {xref_stream("/Size 3 /W [1 9 1]", five), "BadXrefData"},
      {xref_stream("/Size 3 /W [0 0 0]", five), "BadXrefData"},
      {xref_stream("/Size 3 /W [1 2 1] /Index [0 -1]", five), "BadXrefData"},
      {xref_stream("/Size 3 /W [1 2 1] /Index [0 6]", five), "BadXrefData"},
      {xref_stream("/W [1 2 1]", five), "BadXrefData"},
      {"9 0 obj << /Size 1 >> endobj", "BadXrefData"},
      {"garbage", "BadXrefSection"},
      {xref_stream("/Size 5 /W [1 2 1]", std::string(20, '\x01'), true), "stream size 5: 0@257/1 1@257/1 2@257/1 3@257/1 4@257/1"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(section_text(text, 0), expected) << text;
  // The five rows decode to 20 bytes, one more than the limit of 19 allows.
  EXPECT_EQ(section_text(xref_stream("/Size 5 /W [1 2 1]", std::string(20, '\x01'), true), 0, false, 19),
            "couldn't decompress stream");
  // The dictionary becomes the trailer without the stream's own keys.
  Fixture f(xref_stream("/Size 1 /W [1 2 1] /Root 1 0 R /DecodeParms << >>", entries({{1, 0, 5, 0}}), true));
  auto section = model_read_xref_section(f.loader, 0);
  ASSERT_TRUE(section);
  // /Filter, /W, /DecodeParms and /Length are gone, /Type stays, and the remaining keys keep their
  // order.
  EXPECT_EQ(testing::describe_dictionary(section->trailer), "<</Type /XRef /Size 1 /Root 1 0 R>>");
}

TEST(ModelXrefRepair, ObjectHeaders) {
  // After "obj" a delimiter or the end of the text must follow, and white space must separate the
  // parts; a form feed does not count as such. 4294967296 is one more than 32 bits hold, and 65536
  // one more than the 16 bits of a generation.
  const std::vector<std::pair<std::string, std::optional<ObjectId>>> cases = {
      {"12 0 obj", ObjectId{12, 0}},       {"12\r\n\t3 obj<<", ObjectId{12, 3}},
      {"12 0 objx", std::nullopt},         {"12 0 obj5", std::nullopt},
      {"12 0obj", std::nullopt},           {"12345678901 0 obj", std::nullopt},
      {"4294967296 0 obj", std::nullopt},  {"1 65536 obj", std::nullopt},
      {"1\f0 obj", std::nullopt},          {"1 0 obj/", ObjectId{1, 0}},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(model_parse_object_header(text), id) << text;
}

std::string rebuilt(const std::string& text) {
  Fixture f(text);
  auto r = model_rebuild_xref(f.loader);
  if (!r) return "nothing";
  std::string out = fmt::format("size {}:", r->xref.size);
  // std::get throws for any other kind of entry, so this also checks that a rebuilt table contains
  // in-use entries alone.
  for (const auto& [n, e] : r->xref.entries) out += fmt::format(" {}@{}", n, std::get<ModelXrefInUse>(e).offset);
  return out + " " + testing::describe_dictionary(r->trailer);
}

TEST(ModelXrefRepair, RebuildByScanning) {
  const std::string catalog = "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
  // The catalog line takes 49 bytes, and two blanks of indentation put object 7 at 51. Blanks may
  // precede a header on its line, but the "x" hides object 8. The size is the highest number found
  // plus one.
  EXPECT_EQ(rebuilt(catalog + "  7 0 obj 1 endobj\nx 8 0 obj 2 endobj\ntrailer << /Root 1 0 R >>"),
            "size 8: 1@0 7@51 <</Root 1 0 R>>");
  // A header inside stream data is skipped when "endstream" follows.
  const std::string stream = "5 0 obj << /Length 40 >> stream\n3 0 obj\n" + std::string(30, 'd') + "\nendstream endobj\n";
  EXPECT_EQ(rebuilt(catalog + stream + "trailer << /Root 1 0 R >>"), "size 6: 1@0 5@49 <</Root 1 0 R>>");
  // Without any "endstream" a direct /Length skips the data; an indirect
  // one does not.
  const std::string data = "\n3 0 obj\n" + std::string(32, 'd');
  const std::string tail = "\n9 0 obj 1 endobj\ntrailer << /Root 1 0 R >>";
  // The 40 bytes after the line end cover the false header and the filler, so the scan resumes at
  // 121 and finds object 9 at 122. With the indirect length nothing is skipped and "3 0 obj" is
  // taken for an object at 84.
  EXPECT_EQ(rebuilt(catalog + "5 0 obj << /Length 40 >> stream" + data + tail),
            "size 10: 1@0 5@49 9@122 <</Root 1 0 R>>");
  EXPECT_EQ(rebuilt(catalog + "5 0 obj << /Length 4 0 R >> stream" + data + tail),
            "size 10: 1@0 3@84 5@49 9@125 <</Root 1 0 R>>");
  // The last header of a number wins; numbers above 1,000,000 are ignored.
  EXPECT_EQ(rebuilt(catalog + "7 0 obj 1 endobj\n7 0 obj 2 endobj\n1000001 0 obj 3 endobj\ntrailer << /Root 1 0 R >>"),
            "size 8: 1@0 7@66 <</Root 1 0 R>>");
  // The newest trailer whose /Root names a catalog; else the newest one
  // whose /Root is at least in the table.
  const std::string two = catalog + "2 0 obj << /Type /Catalog >> endobj\n3 0 obj 7 endobj\n";
  EXPECT_EQ(rebuilt(two + "trailer << /Root 1 0 R /N 1 >>\ntrailer << /Root 2 0 R /N 2 >>"),
            "size 4: 1@0 2@49 3@85 <</Root 2 0 R /N 2>>");
  // Object 3 is the integer 7 and no catalog, so the older trailer, which names object 1, is
  // preferred. In the next check no trailer names a catalog, and being in the table is enough.
  EXPECT_EQ(rebuilt(two + "trailer << /Root 1 0 R /N 1 >>\ntrailer << /Root 3 0 R /N 2 >>"),
            "size 4: 1@0 2@49 3@85 <</Root 1 0 R /N 1>>");
  EXPECT_EQ(rebuilt(two + "trailer << /Root 3 0 R /N 1 >>"), "size 4: 1@0 2@49 3@85 <</Root 3 0 R /N 1>>");
  // A stream that calls itself a catalog is no catalog.
  EXPECT_EQ(rebuilt("1 0 obj << /Type /Catalog /Length 0 >> stream\n\nendstream endobj\n"
                    "2 0 obj << /Type /XRef /Root 1 0 R >> endobj\n"),
            "size 3: 1@0 2@64 <</Type /XRef /Root 1 0 R>>");
  // No trailer keyword: a cross-reference stream dictionary serves.
  EXPECT_EQ(rebuilt(catalog + "9 0 obj << /Type /XRef /Size 10 /Root 1 0 R >> stream\nxx\nendstream endobj\n"),
            "size 10: 1@0 9@49 <</Type /XRef /Size 10 /Root 1 0 R>>");
  // A /Root the scan cannot find (its catalog lives in an object stream)
  // serves when no other candidate does.
  const std::string xref_dictionary = "9 0 obj << /Type /XRef /Root 7 0 R >> endobj\n";
  EXPECT_EQ(rebuilt(xref_dictionary), "size 10: 9@0 <</Type /XRef /Root 7 0 R>>");
  // Object 9 is no catalog either, but the scan did find it, which ranks above a /Root of 7 that
  // it did not.
  EXPECT_EQ(rebuilt(xref_dictionary + "trailer << /Root 9 0 R >>"), "size 10: 9@0 <</Root 9 0 R>>");
  // No candidate at all: an empty trailer, for the loader to fill.
  EXPECT_EQ(rebuilt(catalog + "3 0 obj 4 endobj"), "size 4: 1@0 3@49 <<>>");
  // A trailer alone is not enough: without a single object header there is no table to return.
  EXPECT_EQ(rebuilt("no objects here\ntrailer << /Root 1 0 R >>"), "nothing");
}

std::string members(std::string_view dictionary, std::string_view content,
                    std::function<bool(std::uint32_t)> wanted = [](std::uint32_t) { return true; }) {
  auto jobs = model_objstm_members(testing::parse_dictionary(dictionary), bytes_of(content), wanted);
  if (!jobs) return jobs.error().message();
  std::string out;
  // Prints each member as number:start-end, with offsets into the whole content and the end
  // exclusive.
  for (const auto& j : *jobs) out += fmt::format("{}:{}-{} ", j.number, j.start, j.end);
  return out;
}

TEST(ModelObjectStreams, MemberCut) {
  const std::string body = "12 0 13 25 14 40" + std::string(2, ' ') + std::string(50, 'x');
  // Starts are /First plus the offset in the header: 18, 18 + 25 = 43 and 18 + 40 = 58. A member
  // ends where the next begins, the last one at the content's end, 68.
  EXPECT_EQ(members("<< /N 3 /First 18 >>", body), "12:18-43 13:43-58 14:58-68 ");
  // Leaving out 13 does not stretch 12: its end stays at 43, taken from the full list before
  // unwanted members are dropped.
  EXPECT_EQ(members("<< /N 3 /First 18 >>", body, [](std::uint32_t n) { return n != 13; }),
            "12:18-43 14:58-68 ");
  // Both members start at 8. The first keeps the whole range and the second disappears.
  EXPECT_EQ(members("<< /N 2 /First 8 >>", "5 0 6 0 (abc)"), "5:8-13 ");
  EXPECT_EQ(members("<< /N 1 /First 5 >>", "+7 0 null"), "7:5-9 ");
  EXPECT_EQ(members("<< /N 1 /First 5 >>", "-7 0 null"), "");
  EXPECT_EQ(members("<< /N 1 /First 2 >>", "7 null"), "");
  // /N is an upper limit; the header ends after one pair, and that is no error.
  EXPECT_EQ(members("<< /N 1000 /First 4 >>", "1 0 (a)"), "1:4-7 ");
  EXPECT_EQ(members("<< /N 2 /First 9 >>", "1 0\xC2\xA0" "2 3 (a)(b)"), "1:9-12 2:12-15 ");
  // Leading white space and comments before a member are skipped.
  EXPECT_EQ(members("<< /N 2 /First 8 >>", "1 0 2 14 %% one\n(a)  \n\t  "), "1:16-22 ");
  EXPECT_EQ(members("<< /N 1 /First 4 >>", "1 0 "), "");
  // Starting exactly at the content's end merely gives no members, as above, but 20 lies past the
  // 2 bytes and is refused.
  EXPECT_EQ(members("<< /N 1 /First 20 >>", "12"), "invalid byte offset");
  EXPECT_EQ(members("<< /N 1 /First -1 >>", "12"),
            "numberic type cast failed: out of range integral type conversion attempted");
  EXPECT_EQ(members("<< /N 1 >>", "12"), "missing required dictionary key \"First\"");
  EXPECT_EQ(members("<< /First 1 /N (1) >>", "12"),
            "object has wrong type; expected type Integer but found type String");
  EXPECT_EQ(members("<< /First 2 >>", "12"), "missing required dictionary key \"N\"");
  EXPECT_EQ(members("<< /N 1 /First 5 >>", "1 \xFF" "0 x"),
            "invalid object stream: invalid utf-8 sequence of 1 bytes from index 2");
  // The header is the five bytes before /First, so it ends after \xE2 and the sequence counts as
  // incomplete. In the next check the byte after \xE2 is present but wrong, hence "invalid".
  EXPECT_EQ(members("<< /N 1 /First 5 >>", "1 0 \xE2\x82"),
            "invalid object stream: incomplete utf-8 byte sequence from index 4");
  EXPECT_EQ(members("<< /N 1 /First 5 >>", "1 \xE2\x28" "0x"),
            "invalid object stream: invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(members("<< /N 1 /First 0 >>", ""), "");
}

TEST(ModelObjectStreams, MemberBudget) {
  const std::string content = "[1 2 3]   (x)";
  // A member is listed as start, number, end. The budget left over is part of the result, which
  // shows what each parse was charged.
  const auto parse = [&](std::vector<ObjectStreamMember> list, std::uint64_t budget_value) {
    std::atomic<std::uint64_t> budget{budget_value};
    MemberResults results = model_parse_members_sequential(list, bytes_of(content), budget);
    std::string out;
    for (const auto& [id, o] : results) out += fmt::format("{}.{}={} ", id.number, id.generation, describe(o));
    return out + fmt::format("left {}", budget.load());
  };
  // Each parsed object costs one unit: the array and its three integers take 4, the string 1, so
  // 100 falls to 95. Results come out ordered by number, not in list order.
  EXPECT_EQ(parse({{0, 9, 7}, {10, 8, 13}}, 100), "8.0=(x) 9.0=[1 2 3] left 95");
  EXPECT_EQ(parse({{0, 9, 7}}, 3), "left 0");           // runs out of budget, nothing returned
  EXPECT_EQ(parse({{0, 9, 7}}, 0), "left 0");
  EXPECT_EQ(parse({{5, 9, 5}, {0, 9, 99}}, 100), "left 100");  // empty, and past the content
  // Both members are parsed and charged, though just one result remains under number 9.
  EXPECT_EQ(parse({{0, 9, 7}, {10, 9, 13}}, 100), "9.0=(x) left 95");  // the later member wins
  EXPECT_EQ(parse({{0, 7, 13}}, 100), "7.0=[1 2 3] left 96");         // trailing bytes ignored

  // Parallel and sequential give the same members.
  std::string many;
  std::vector<ObjectStreamMember> list;
  // The numbers run down from 100 to 51, so list order and result order differ. Each member is a
  // dictionary with one integer, two units, which makes the 100 units checked below.
  for (std::uint32_t n = 0; n < 50; ++n) {
    const std::size_t start = many.size();
    many += fmt::format("<< /N {} >> ", n);
    list.push_back({start, 100 - n, many.size()});
  }
  base::DataPool pool(4);
  std::atomic<std::uint64_t> shared{8388608};
  // The view of many is taken once the text is complete, since appending can move its storage.
  const MemberResults parallel = model_parse_members(list, bytes_of(many), shared, pool);
  EXPECT_EQ(shared.load(), 8388608u - 100);
  std::atomic<std::uint64_t> alone{8388608};
  EXPECT_EQ(parallel, model_parse_members_sequential(list, bytes_of(many), alone));
  EXPECT_EQ(parallel.size(), 50u);
}

}  // namespace
}  // namespace brenvik
