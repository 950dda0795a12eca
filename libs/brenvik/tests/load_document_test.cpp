// Loading whole files: header and trailer location, the chain of sections,
// repairs, object streams, deferred stream contents and hostile files.
#include "brenvik/load_document.hpp"

#include "model_test_support.hpp"

#include <functional>
#include <base/data_pool.hpp>

#include <ctime>
#include <zlib.h>

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using testing::LoadSettings;
using testing::load_text;
using testing::object_text;
using testing::PdfWriter;

// A small document: catalog, page tree with one page, and object 5.
PdfWriter basic(std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") {
  PdfWriter w(std::move(header));
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  w.object(3, "<< /Type /Page /Parent 2 0 R >>");
  w.object(5, "(five)");
  return w;
}

std::string error_of(const std::expected<ModelDocument, ModelError>& r) {
  return r ? "loaded" : r.error().message();
}

TEST(LoadDocument, HeaderVersionAndBinaryMark) {
  PdfWriter w = basic();
  auto doc = load_text(w.finish());
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->version, "1.7");
  EXPECT_EQ(doc->binary_mark, "\xE2\xE3\xCF\xD3");
  EXPECT_EQ(object_text(*doc, 5), "(five)");
  EXPECT_EQ(doc->xref.kind, ModelXrefKind::Table);
  EXPECT_EQ(doc->xref_start, w.xref_offset);
  EXPECT_EQ(doc->max_id, 5u);
  EXPECT_FALSE(doc->security);
  // The trailer loses /Prev and keeps the rest.
  EXPECT_EQ(testing::describe_dictionary(doc->trailer), "<</Size 6 /Root 1 0 R>>");

  // Junk before the header: offsets count from the header.
  EXPECT_EQ(object_text(*load_text(std::string(100, 'j') + basic().finish()), 5), "(five)");

  const std::string garbage_header = basic("%PDF-1.7 garbage\n%abc\n").finish();
  auto lenient = load_text(garbage_header);
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->binary_mark, "\xBB\xAD\xC0\xDE");
  auto strict = load_text(garbage_header, {.strict = true});
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().kind(), ModelErrorKind::ParseFailed);
  EXPECT_EQ(strict.error().parse_kind(), ParseErrorKind::BadFileHeader);
  EXPECT_EQ(load_text(basic("%PDF-\n").finish())->version, "");
  EXPECT_EQ(error_of(load_text("no header at all")), "couldn't parse input");

  const ModelDocument fresh;
  EXPECT_EQ(fresh.version, "1.4");
  EXPECT_EQ(fresh.binary_mark, "\xBB\xAD\xC0\xDE");
  EXPECT_EQ(fresh.max_id, 0u);
}

TEST(LoadDocument, FindingStartxref) {
  PdfWriter w = basic();
  const std::string intact = w.finish();
  const std::size_t keyword = intact.rfind("startxref");
  const std::string value = std::to_string(w.xref_offset);
  // The text with the startxref value replaced.
  const auto pointing_at = [&](std::uint64_t offset) {
    return intact.substr(0, keyword) + fmt::format("startxref\n{}\n%%EOF\n", offset);
  };
  struct Case {
    std::string name;
    std::string text;
    bool rebuilt;  // a lenient load rebuilds the cross-reference data
  };
  const std::vector<Case> cases = {
      {"startxref off by 10", pointing_at(w.xref_offset - 10), true},
      {"startxref at garbage", pointing_at(9), true},
      {"startxref beyond the file", pointing_at(intact.size() + 10), true},
      {"no %%EOF", intact.substr(0, intact.rfind("%%EOF")), true},
      {"%%EOF far from the end", intact + std::string(600, ' '), true},
      {"startxref 30 bytes before %%EOF",
       intact.substr(0, keyword) + "startxref\n" + value + std::string(20, ' ') + "\n%%EOF\n",
       true},
  };
  for (const Case& c : cases) {
    auto lenient = load_text(c.text);
    ASSERT_TRUE(lenient) << c.name << ": " << lenient.error().message();
    EXPECT_EQ(object_text(*lenient, 3), "<</Type /Page /Parent 2 0 R>>") << c.name;
    EXPECT_EQ(object_text(*lenient, 5), "(five)") << c.name;
    EXPECT_EQ(lenient->xref_start == 0, c.rebuilt) << c.name;
    auto strict = load_text(c.text, {.strict = true});
    ASSERT_FALSE(strict) << c.name;
    const ModelError& e = strict.error();
    const bool located = e.kind() == ModelErrorKind::XrefParseFailed && e.xref_kind() == XrefErrorKind::XrefStartInvalid;
    const bool unread = e.kind() == ModelErrorKind::ParseFailed;
    EXPECT_TRUE(located || unread) << c.name << ": " << e.message();
  }

  // An object written twice, the table naming the older copy, and a
  // startxref a few bytes off: read from the rebuild, with the later copy,
  // as the object layer, qpdf, MuPDF and poppler read it.
  PdfWriter twice = basic();
  const std::size_t older = twice.offset(5);
  twice.object(5, "(later five)");
  twice.offsets[5].first = older;
  const std::string listed_older = twice.finish();
  EXPECT_EQ(object_text(*load_text(listed_older), 5), "(five)");
  const std::string off = listed_older.substr(0, listed_older.rfind("startxref")) +
                          fmt::format("startxref\n{}\n%%EOF\n", twice.xref_offset + 3);
  auto rebuilt = load_text(off);
  ASSERT_TRUE(rebuilt) << rebuilt.error().message();
  EXPECT_EQ(object_text(*rebuilt, 5), "(later five)");
  EXPECT_EQ(rebuilt->xref_start, 0u);
}

// A table whose entries miss their objects by a few bytes is read from the
// object headers, as qpdf and MuPDF reconstruct it; one whose entries fall
// on the objects' headers, white space before them allowed, is read as it
// stands.
TEST(LoadDocument, EntriesThatMissTheirObjectsRebuild) {
  PdfWriter w = basic();
  for (auto& [number, entry] : w.offsets) entry.first += 3;
  const std::string shifted = w.finish();
  auto doc = load_text(shifted);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(object_text(*doc, 5), "(five)");
  EXPECT_EQ(object_text(*doc, 3), "<</Type /Page /Parent 2 0 R>>");
  EXPECT_EQ(doc->xref_start, 0u);
  EXPECT_TRUE(doc->trailer.get("Root"));
  EXPECT_FALSE(load_text(shifted, {.strict = true}));

  PdfWriter spaced("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  spaced.raw("  ").object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  spaced.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  spaced.offsets[1].first -= 2;
  const std::string text = spaced.finish();
  auto as_listed = load_text(text);
  ASSERT_TRUE(as_listed);
  EXPECT_EQ(as_listed->xref_start, spaced.xref_offset);
}

TEST(LoadDocument, ChainOfSections) {
  PdfWriter w = basic();
  const std::string first = w.finish();
  // An update that replaces object 5 and deletes object 2.
  std::string text = first;
  const std::size_t five = text.size();
  text += "5 0 obj (new five) endobj\n";
  const std::size_t second_xref = text.size();
  text += fmt::format(
      "xref\n2 1\n0000000000 00001 f \n5 1\n{:010} 00000 n \ntrailer\n<< /Size 6 /Root 1 0 R /Prev {} >>\n"
      "startxref\n{}\n%%EOF\n",
      five, w.xref_offset, second_xref);
  auto doc = load_text(text);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(object_text(*doc, 5), "(new five)");
  EXPECT_EQ(object_text(*doc, 2), "missing");
  EXPECT_EQ(object_text(*doc, 3), "<</Type /Page /Parent 2 0 R>>");
  EXPECT_FALSE(doc->trailer.get("Prev"));
  EXPECT_EQ(doc->xref_start, second_xref);

  // A /Prev that points back at its own section ends the chain.
  PdfWriter looped = basic();
  const std::size_t own = looped.text.size();
  EXPECT_EQ(object_text(*load_text(looped.finish(fmt::format("/Root 1 0 R /Prev {}", own))), 5), "(five)");
  // /Prev beyond the file: a cross-reference failure that the rebuild mends.
  const std::string far = basic().finish("/Root 1 0 R /Prev 99999999");
  auto repaired = load_text(far);
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->xref_start, 0u);
  auto strict = load_text(far, {.strict = true});
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().xref_kind(), XrefErrorKind::PrevOffsetInvalid);
}

// A cross-reference stream section listing the given objects in use.
std::string xref_stream_object(std::uint32_t number, const std::vector<std::pair<std::uint32_t, std::size_t>>& in_use) {
  std::string data;
  std::string index;
  for (const auto& [n, offset] : in_use) {
    data += static_cast<char>(1);
    data += static_cast<char>(offset >> 16);
    data += static_cast<char>(offset >> 8);
    data += static_cast<char>(offset);
    index += fmt::format("{} 1 ", n);
  }
  return fmt::format(
      "{} 0 obj << /Type /XRef /W [1 3 0] /Index [{}] /Size 20 /Length {} >> stream\n{}\nendstream\nendobj\n",
      number, index, data.size(), data);
}

TEST(LoadDocument, HybridStreamsBelongToTheirSection) {
  // Object 5 is listed by the hybrid stream (at one offset) and by the
  // section of /Prev (at another); object 6 only by the hybrid stream. The
  // stream is read with the section that names it, after its table and
  // before its /Prev, whether that section is the newest one or an older
  // update (as in files signed again after a hybrid save), and with or
  // without a /Prev.
  enum class Place { NewestWithPrev, NewestAlone, OlderUpdate };
  const auto build = [](Place place) {
    PdfWriter w = basic();
    const std::size_t five_b = w.text.size();
    w.raw("5 0 obj (five from the stream) endobj\n");
    const std::size_t six = w.text.size();
    w.raw("6 0 obj (six) endobj\n");
    const std::size_t stream_at = w.text.size();
    w.raw(xref_stream_object(15, {{5, five_b}, {6, six}}));
    if (place == Place::NewestAlone) return w.finish(fmt::format("/XRefStm {} /Root 1 0 R", stream_at));
    std::string text = w.finish();
    const std::size_t middle = text.size();
    text += fmt::format(
        "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 7 /Root 1 0 R /Prev {} /XRefStm {} >>\n"
        "startxref\n{}\n%%EOF\n",
        w.xref_offset, stream_at, middle);
    if (place == Place::NewestWithPrev) return text;
    const std::size_t newest = text.size();
    return text + fmt::format(
                      "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 7 /Root 1 0 R /Prev {} >>\n"
                      "startxref\n{}\n%%EOF\n",
                      middle, newest);
  };
  for (const Place place : {Place::NewestWithPrev, Place::NewestAlone, Place::OlderUpdate}) {
    SCOPED_TRACE(static_cast<int>(place));
    auto doc = load_text(build(place));
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(object_text(*doc, 5), place == Place::NewestAlone ? "(five)" : "(five from the stream)");
    EXPECT_EQ(object_text(*doc, 6), "(six)");
    EXPECT_FALSE(doc->trailer.get("XRefStm"));
  }
}

TEST(LoadDocument, BadObjectsAndDeferredContents) {
  PdfWriter w = basic();
  w.object(6, "garbage here");
  w.object(7, "<< >> stream\n0123456789abcdef\nendstream");
  w.object(8, "12.0");
  w.object(9, "<< /Length 8 0 R >> stream\n0123456789abcdef\nendstream");
  w.object(10, "<< /Length 11 0 R >> stream\n0123456789abcdef\nendstream");
  w.object(11, "12.5");
  w.object(12, "<< /Length 13 0 R >> stream\n0123456789abcdef\nendstream");
  w.object(13, "100000000.0");
  w.object(14, "<< /Length 0 >> stream\n\nendstream");
  const std::string text = w.finish();
  auto doc = load_text(text);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(object_text(*doc, 6), "missing");
  // /Length 8 0 R resolves while parsing (a Real is no Integer there), so
  // the content is read afterwards with 12 bytes.
  EXPECT_EQ(object_text(*doc, 9), "stream<</Length 12>>[12]");
  EXPECT_EQ(object_text(*doc, 10).substr(0, 28), "stream<</Length 11 0 R>>[0]@");
  EXPECT_EQ(object_text(*doc, 12).substr(0, 28), "stream<</Length 13 0 R>>[0]@");
  EXPECT_EQ(object_text(*doc, 7).substr(0, 14), "stream<<>>[0]@");
  EXPECT_EQ(object_text(*doc, 14), "stream<</Length 0>>[0]");
  auto strict = load_text(text, {.strict = true});
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().message(), fmt::format("invalid indirect object at byte offset {}", w.offset(6)));
}

// An object stream holding `members` (number, text) after its header.
std::string object_stream(std::uint32_t number, const std::vector<std::pair<std::uint32_t, std::string>>& members,
                          std::string_view extra = "") {
  std::string header;
  std::string body;
  for (const auto& [n, text] : members) {
    header += fmt::format("{} {} ", n, body.size());
    body += text + " ";
  }
  const std::string content = header + body;
  return fmt::format("{} 0 obj << /Type /ObjStm /N {} /First {} {} /Length {} >> stream\n{}\nendstream\nendobj\n",
                     number, members.size(), header.size(), extra, content.size(), content);
}

TEST(LoadDocument, ObjectStreamMembers) {
  std::vector<std::pair<std::uint32_t, std::string>> ten;
  for (std::uint32_t n = 20; n < 30; ++n) ten.push_back({n, fmt::format("(member {})", n)});
  ten.push_back({5, "(not five)"});
  ten.push_back({31, "(wanted elsewhere)"});
  ten.push_back({120, "(far)"});
  PdfWriter w = basic();
  w.raw(object_stream(40, ten));
  w.offsets[40] = {w.text.rfind("40 0 obj"), 0};
  w.raw(object_stream(41, {{31, "(thirty-one)"}}));
  w.offsets[41] = {w.text.rfind("41 0 obj"), 0};
  w.raw(object_stream(42, {{32, "(lost)"}}, "/First -1"));
  w.offsets[42] = {w.text.rfind("42 0 obj"), 0};
  const std::string text = w.finish();
  auto doc = load_text(text);
  ASSERT_TRUE(doc) << doc.error().message();
  for (std::uint32_t n = 20; n < 30; ++n) EXPECT_EQ(object_text(*doc, n), fmt::format("(member {})", n));
  EXPECT_EQ(object_text(*doc, 5), "(five)");  // a member never replaces an object read from its entry
  // Without compressed entries every member not yet loaded is wanted, so
  // stream 40, expanded first, gives object 31.
  EXPECT_EQ(object_text(*doc, 31), "(wanted elsewhere)");
  EXPECT_EQ(object_text(*doc, 120), "(far)");
  EXPECT_EQ(doc->max_id, 120u);
  EXPECT_EQ(object_text(*doc, 42), "missing");  // the failing stream is removed
  EXPECT_EQ(object_text(*doc, 32), "missing");
  EXPECT_NE(object_text(*doc, 40), "missing");
  auto strict = load_text(text, {.strict = true});
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().kind(), ModelErrorKind::NumberCastFailed);
}

// A download cut before its cross-reference table leaves no trailer: the
// lowest-numbered catalog read, in the body or in an object stream, is the
// root, as the object layer's rebuild takes it. Without one the load fails.
TEST(LoadDocument, AFileCutBeforeItsTableTakesItsCatalog) {
  const auto cut = [](const std::string& text) {
    return text.substr(0, text.rfind("\nxref\n") + 1);
  };
  struct Case {
    std::string name;
    std::string text;
    std::string root;  // "" when the load fails
  };
  PdfWriter stream_catalog;
  stream_catalog.raw(object_stream(9, {{4, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                       {1, "<< /Type /Catalog /Pages 4 0 R /Outlines 6 0 R >>"}}));
  stream_catalog.object(3, "<< /Type /Page /Parent 4 0 R >>");
  PdfWriter two = basic();
  two.object(7, "<< /Type /Catalog /Pages 2 0 R >>");
  PdfWriter none;
  none.object(3, "<< /Type /Page >>");
  const std::vector<Case> cases = {
      {"catalog in the body", cut(basic().finish()), "1 0 R"},
      {"catalog in an object stream", cut(stream_catalog.finish()), "1 0 R"},
      {"two catalogs", cut(two.finish()), "1 0 R"},
      {"no catalog", cut(none.finish()), ""},
  };
  for (const Case& c : cases) {
    auto doc = load_text(c.text);
    if (c.root.empty()) {
      ASSERT_FALSE(doc) << c.name;
      EXPECT_EQ(doc.error().kind(), ModelErrorKind::XrefParseFailed) << c.name;
      continue;
    }
    ASSERT_TRUE(doc) << c.name << ": " << doc.error().message();
    const ModelObject* root = doc->trailer.get("Root");
    ASSERT_NE(root, nullptr) << c.name;
    EXPECT_EQ(testing::describe(*root), c.root) << c.name;
    EXPECT_EQ(object_text(*doc, 3).substr(0, 12), "<</Type /Pag") << c.name;
  }
  // A trailer that is there keeps its /Root, even when it names no catalog.
  auto kept = load_text(basic().finish("/Root 5 0 R"));
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(testing::describe(*kept->trailer.get("Root")), "5 0 R");
}

std::string deflated(std::string_view text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9);
  out.resize(size);
  return out;
}

// Object streams decode within a budget of 16 times the file's bytes and at
// least 256 MiB, each at most to what Flate can make of its data (1032
// bytes a byte) or 1 MiB. Past it the load fails, as a document without
// those members would answer for what it did not read: forty streams of
// 100 KB that inflate to 100 MB each took a minute and a gigabyte at every
// opening. Streams within the budget load whole.
TEST(LoadDocument, ObjectStreamsDecodeWithinABudget) {
  // `streams` copies of one stream holding object 1000, its data deflated
  // `layers` times.
  const auto bomb = [](std::uint32_t streams, std::size_t inflated, int layers) {
    std::string data = "1000 0 (m)";
    data.resize(inflated, ' ');
    for (int i = 0; i < layers; ++i) data = deflated(data);
    const std::string filters = layers == 1 ? "/FlateDecode" : "[/FlateDecode /FlateDecode]";
    PdfWriter w = basic();
    for (std::uint32_t k = 0; k < streams; ++k) {
      w.offsets[40 + k] = {w.text.size(), 0};
      w.raw(
          fmt::format("{} 0 obj << /Type /ObjStm /N 1 /First 7 /Filter {} /Length {} >> "
                      "stream\n{}\nendstream\nendobj\n",
                      40 + k, filters, data.size(), data));
    }
    return w.finish();
  };

  auto within = load_text(bomb(2, std::size_t{60} << 20, 1));
  ASSERT_TRUE(within) << within.error().message();
  EXPECT_EQ(object_text(*within, 1000), "(m)");
  EXPECT_NE(object_text(*within, 41), "missing");

  const struct {
    const char* name;
    std::string text;
    bool strict;
  } past[] = {
      {"three of 100 MiB past the floor", bomb(3, std::size_t{100} << 20, 1), false},
      {"64 MiB from 70 KB through Flate twice", bomb(1, std::size_t{64} << 20, 2), false},
      {"64 MiB from 70 KB through Flate twice, strict", bomb(1, std::size_t{64} << 20, 2), true},
  };
  for (const auto& c : past) {
    SCOPED_TRACE(c.name);
    auto doc = load_text(c.text, {.strict = c.strict});
    EXPECT_EQ(error_of(doc),
              "invalid object stream: Object streams decode to more bytes than a file of this size "
              "is allowed");
  }
}

// A stream's /Length kept in an object stream was read by decoding that
// whole object stream, once for every stream while objects are read: a
// thousand streams naming a member of one 100 MiB object stream decoded
// 100 GB. Those decodes share a budget too, and the streams refused are filled
// once the object streams are expanded.
TEST(LoadDocument, LengthsInAnObjectStreamDecodeWithinABudget) {
  std::string members = "5000 0 3";
  members.resize(std::size_t{100} << 20, ' ');
  const std::string data = deflated(members);
  PdfWriter w = basic();
  w.offsets[40] = {w.text.size(), 0};
  w.raw(
      fmt::format("40 0 obj << /Type /ObjStm /N 1 /First 7 /Filter /FlateDecode /Length {} >> "
                  "stream\n{}\nendstream\nendobj\n",
                  data.size(), data));
  for (std::uint32_t n = 100; n < 1100; ++n)
    w.object(n, "<< /Length 5000 0 R >> stream\n0 g\nendstream");
  // A cross-reference stream puts object 5000 in object stream 40.
  const std::size_t xref_at = w.text.size();
  w.offsets[5001] = {xref_at, 0};
  std::string rows;
  for (std::uint32_t n = 0; n <= 5001; ++n) {
    const auto it = w.offsets.find(n);
    const std::uint64_t field = n == 5000 ? 40 : it == w.offsets.end() ? 0 : it->second.first;
    rows += static_cast<char>(n == 5000 ? 2 : it == w.offsets.end() ? 0 : 1);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field >> shift) & 0xff);
    rows += '\0';
  }
  w.raw(
      fmt::format("5001 0 obj << /Type /XRef /W [1 4 1] /Size 5002 /Root 1 0 R /Length {} >> "
                  "stream\n{}\nendstream\nendobj\nstartxref\n{}\n%%EOF\n",
                  rows.size(), rows, xref_at));
  auto doc = load_text(w.text);
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->xref.kind, ModelXrefKind::Stream);
  for (std::uint32_t n = 100; n < 1100; ++n) {
    const ModelStream* stream = (*model_get_object(doc->objects, ObjectId{n, 0}))->as_stream();
    ASSERT_TRUE(stream);
    EXPECT_EQ(std::string(stream->content.begin(), stream->content.end()), "0 g") << n;
  }
}

TEST(LoadDocument, CompressedEntriesChooseTheirContainer) {
  // A file with a cross-reference stream that puts 31 in stream 41.
  PdfWriter w("%PDF-1.5\n");
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  const std::size_t s40 = w.text.size();
  w.raw(object_stream(40, {{31, "(from 40)"}, {30, "(thirty)"}}));
  const std::size_t s41 = w.text.size();
  w.raw(object_stream(41, {{31, "(from 41)"}}));
  const std::size_t xref_at = w.text.size();
  std::string data;
  const auto entry = [&](int type, std::size_t f2, int f3) {
    data += static_cast<char>(type);
    data += static_cast<char>(f2 >> 8);
    data += static_cast<char>(f2);
    data += static_cast<char>(f3);
  };
  entry(1, w.offset(1), 0);
  entry(1, w.offset(2), 0);
  entry(2, 41, 0);  // 31
  entry(1, s40, 0);
  entry(1, s41, 0);
  entry(1, xref_at, 0);
  w.raw(fmt::format("50 0 obj << /Type /XRef /W [1 2 1] /Index [1 2 31 1 40 2 50 1] /Size 51 /Root 1 0 R /Length {} >> stream\n{}\nendstream\nendobj\nstartxref\n{}\n%%EOF\n",
                    data.size(), data, xref_at));
  auto doc = load_text(w.text);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->xref.kind, ModelXrefKind::Stream);
  EXPECT_EQ(object_text(*doc, 31), "(from 41)");
  EXPECT_EQ(object_text(*doc, 30), "(thirty)");
  EXPECT_EQ(testing::describe_dictionary(doc->trailer), "<</Type /XRef /Size 51 /Root 1 0 R>>");
}

TEST(LoadDocument, ObjectFilterAndWorkerCounts) {
  PdfWriter w = basic();
  for (std::uint32_t n = 6; n < 200; ++n) w.object(n, fmt::format("<< /N {} /S (s{}) >>", n, n));
  const std::string text = w.finish();
  const ObjectFilter filter = [](ObjectId id, ModelObject& object) {
    if (id.number % 2 == 0) return false;
    if (ModelDictionary* d = object.as_dictionary()) d->set("Seen", ModelObject::boolean(true));
    return true;
  };
  ModelLoadOptions options;
  options.buffer = testing::bytes_of(text);
  auto filtered = load_document(std::move(options), &filter);
  ASSERT_TRUE(filtered);
  EXPECT_EQ(object_text(*filtered, 6), "missing");
  EXPECT_EQ(object_text(*filtered, 7), "<</N 7 /S (s7) /Seen true>>");

  base::DataPool one(1);
  base::DataPool many(8);
  auto a = load_text(text, {.pool = &one});
  auto b = load_text(text, {.pool = &many});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->objects, b->objects);
  EXPECT_EQ(a->trailer, b->trailer);
  EXPECT_EQ(a->xref, b->xref);
}

// The processor time the process has used, in seconds: unlike the time on
// the clock it does not grow when the machine is busy with other work.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The processor time that loading the text takes, in seconds.
double load_seconds(const std::string& text) {
  const double start = cpu_seconds();
  auto doc = load_text(text);
  return cpu_seconds() - start;
}

// What the repairs must never become is quadratic in the file's length
// (which takes minutes on these files). A limit in seconds fails on a busy
// machine, so the file is loaded at two sizes, the second four times the
// first: linear work takes about four times as long, quadratic work sixteen
// times. The allowance of eight times plus a second leaves room for the
// fixed costs and for the noise of a shared machine.
void expect_linear(const std::string& name, const std::function<std::string(std::size_t)>& make, std::size_t small) {
  const double a = load_seconds(make(small));
  const double b = load_seconds(make(4 * small));
  EXPECT_LT(b, 8 * a + 1.0) << name << ": " << a << " s at " << small << ", " << b << " s at four times that";
}

TEST(LoadDocument, HostileFilesStayLinear) {
  // "stream" keywords that no "endstream" follows, up to 5 MB, with and
  // without a trailer.
  const auto streams = [](bool trailer) {
    return [trailer](std::size_t bytes) {
      std::string text = "%PDF-1.7\n";
      for (int i = 0; text.size() < bytes; ++i) {
        text += fmt::format("{} 0 obj\n<< /Length 5 /Filter /FlateDecode >> stream\nxxxxxxxxxxxxxxxxxx\n", i + 1);
      }
      if (trailer) text += "trailer << /Root 1 0 R >>\n";
      return text;
    };
  };
  expect_linear("streams without endstream or trailer", streams(false), 1'250'000);
  expect_linear("streams without endstream", streams(true), 1'250'000);

  // Up to 500,000 object headers before unterminated dictionaries naming /XRef.
  expect_linear(
      "unterminated cross-reference dictionaries",
      [](std::size_t count) {
        std::string text = "%PDF-1.7\n";
        text.reserve(40 * count);
        const auto n = static_cast<int>(count);
        for (int i = 1; i <= n; ++i) text += fmt::format("{} 0 obj <</Type/XRef (\n", i % (n - 1) + 1);
        return text;
      },
      125'000);

  // An encrypted file whose table lists up to 1,000,000 entries and which has
  // no "endobj" anywhere.
  expect_linear(
      "encrypted table without endobj",
      [](std::size_t count) {
        std::string text = "%PDF-1.7\n1 0 obj << /Filter /Standard /V 2 /R 3 >>\n";
        text += std::string(200000, ' ') + "\n";
        const std::size_t xref_at = text.size();
        text += fmt::format("xref\n0 {}\n", count);
        text.reserve(text.size() + 20 * count + 100);
        for (std::size_t i = 0; i < count; ++i) text += fmt::format("{:010} 00000 n \n", 9 + (i * 7919) % 200000);
        text += fmt::format("trailer\n<< /Size {} /Root 2 0 R /Encrypt 1 0 R >>\nstartxref\n{}\n%%EOF\n", count, xref_at);
        return text;
      },
      250'000);
}

}  // namespace
}  // namespace brenvik
