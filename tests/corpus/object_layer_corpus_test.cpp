// Every file of the shared corpus, checked against qpdf. Each file opens, or
// fails with one of the errors opening can give; where qpdf reads a file
// without a password, the page count and the merged cross-reference entries
// agree with qpdf's; for the files qpdf reads cleanly, so does every stream
// that qpdf decodes. Where we differ from qpdf on purpose, the difference is
// listed below by file, with its reason; a listed difference that no longer
// shows fails too, so the list stays true.
#include "cos_commands.hpp"
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_handler.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace varnosta::pdf {
namespace {

using base_testing::CommandResult;
using base_testing::CorpusFile;
using base_testing::ErrorOutput;
using base_testing::run_command;
using base_testing::shell_quote;

enum class Differs {
  Opening,  // opens where qpdf needs a password, or fails where qpdf reads the file
  Pages,    // page count
  Xref,     // merged cross-reference entries
  Stream,   // the decoded data of one stream
};

struct KnownDifference {
  std::string_view path;
  Differs what;
  std::uint32_t object;  // the stream's object number, for Stream
  std::string_view reason;
};

constexpr KnownDifference known_differences[] = {
    // Opening.
    {"qpdf/qpdf/qtest/qpdf/bad-direct-root.pdf", Differs::Opening, 0,
     "no header, a trailer of junk with a direct /Root: the rebuild finds no catalog object; qpdf "
     "makes up a catalog"},
    {"qpdf/qpdf/qtest/qpdf/inspect.pdf", Differs::Opening, 0,
     "no header and a trailer of junk: the rebuild finds no catalog object"},
    {"qpdf/qpdf/qtest/qpdf/issue-119.pdf", Differs::Opening, 0,
     "the only catalog candidate is damaged past reading; qpdf reads it as a catalog without pages"},
    {"qpdf/qpdf/qtest/qpdf/issue-143.pdf", Differs::Opening, 0,
     "no header, and the object the cross-reference stream names as catalog is not one"},
    {"qpdf/qpdf/qtest/qpdf/issue-147.pdf", Differs::Opening, 0,
     "no header, no cross-reference data and no catalog object: opening fails before any security "
     "handler is read, where qpdf makes up a trailer and asks for the password"},
    {"qpdf/qpdf/qtest/qpdf/bad-encryption-length.pdf", Differs::Opening, 0,
     "/V 2 without /Length: the key is 40 bits long, so no password opens it; qpdf guesses 128 "
     "bits"},
    {"qpdf/qpdf/qtest/qpdf/enc-XI-R6,V5,U=attachment,encrypted-attachments.pdf", Differs::Opening, 0,
     "only the attachments are encrypted: the document opens without a password and without a key, "
     "where qpdf asks for the password"},
    {"qpdf/qpdf/qtest/qpdf/nontrivial-crypt-filter.pdf", Differs::Opening, 0,
     "streams and strings use the Identity crypt filter: the document opens without a password and "
     "without a key, where qpdf asks for the password"},
    {"qpdf/qpdf/qtest/qpdf/unfilterable-with-crypt.pdf", Differs::Opening, 0,
     "only the attachments are encrypted: the document opens without a password and without a key, "
     "where qpdf asks for the password"},

    // Page counts.
    {"qpdf/qpdf/qtest/qpdf/many-nulls.pdf", Differs::Pages, 0,
     "the file declares /Count 0, which qpdf reports, while its tree holds one page"},
    {"qpdf/qpdf/qtest/qpdf/duplicate-page-inherited.pdf", Differs::Pages, 0,
     "one page object appears twice among the kids: counted once, where qpdf copies it"},
    {"qpdf/qpdf/qtest/qpdf/page_api_2.pdf", Differs::Pages, 0,
     "one page object appears twice among the kids: counted once, where qpdf copies it"},
    {"qpdf/qpdf/qtest/qpdf/pages-is-page.pdf", Differs::Pages, 0,
     "the catalog's /Pages is a page: counted as a tree of one page, where qpdf finds none"},
    {"qpdf/qpdf/qtest/qpdf/issue-120.pdf", Differs::Pages, 0,
     "a damaged object stream: the catalog rebuilt from it has no /Pages"},
    {"xfa/pdfium-bug_1238_2.pdf", Differs::Pages, 0,
     "the catalog's /Pages is an empty dictionary (the file is cut short): a node without /Kids "
     "counts as a page, where qpdf reads its missing /Count as 0"},

    // Cross-reference entries.
    {"qpdf/qpdf/qtest/qpdf/append-page-content-damaged.pdf", Differs::Xref, 0,
     "rebuilt: objects are keyed by number, so 107 1 (the later header) stands alone where qpdf "
     "keeps 107 0 beside it"},
    {"qpdf/qpdf/qtest/qpdf/append-xref-loop.pdf", Differs::Xref, 0,
     "the chain loops and the file is rebuilt from every object header; qpdf keeps the free "
     "entries of the updates it read (34, 95 to 106) and 107 0 beside 107 1"},
    {"qpdf/qpdf/qtest/qpdf/issue-120.pdf", Differs::Xref, 0,
     "the cross-reference stream leads to no catalog, so the file is rebuilt from its object "
     "headers and object stream; qpdf lists the damaged stream's entries"},
    {"qpdf/qpdf/qtest/qpdf/obj0.pdf", Differs::Xref, 0,
     "the table's entry for object 1 is two bytes into its header: the table is kept (the object "
     "is found by its header when loaded), where qpdf rebuilds the whole table"},
    {"qpdf/qpdf/qtest/qpdf/zero-offset.pdf", Differs::Xref, 0,
     "object 6 is in use at offset 0, which the section reader reads as free; qpdf lists it"},

    // Streams.
    {"qpdf/qpdf/qtest/qpdf/issue-449.pdf", Differs::Stream, 6,
     "/Filter is a reference, which the filter chain refuses as designed; qpdf resolves it"},
    {"qpdf/qpdf/qtest/qpdf/damaged-inline-image-out.pdf", Differs::Stream, 7,
     "damaged Flate data (\"invalid distance too far back\"): qpdf leaves the image undecoded, "
     "we give the bytes that inflate"},
    {"pdfa/PDF_A-2b/6.2_Graphics/6.2.3_Output_intent/veraPDF test suite 6-2-3-t01-fail-b.pdf", Differs::Stream, 8,
     "the output intent's profile has no zlib header (\"incorrect header check\"): qpdf leaves the "
     "stream undecoded, we inflate the data as raw deflate"},
    {"qpdf/qpdf/qtest/qpdf/issue-1688b.pdf", Differs::Stream, 4,
     "/Colors 536870913 makes a predictor row longer than any limit: the parameter check drops "
     "the data, where qpdf gives the one byte it inflates"},
#define PNG_ROWS(n)                                                                                \
  {"qpdf/qpdf/qtest/qpdf/png-filters-1-column.pdf", Differs::Stream, n,                            \
   "PNG rows of one column with invalid row types: decoding ends at the first such row, where "   \
   "qpdf carries on"}
    PNG_ROWS(4), PNG_ROWS(8), PNG_ROWS(12), PNG_ROWS(16), PNG_ROWS(20), PNG_ROWS(24),
    PNG_ROWS(28), PNG_ROWS(32), PNG_ROWS(36), PNG_ROWS(40), PNG_ROWS(44), PNG_ROWS(48),
#undef PNG_ROWS
};

const KnownDifference* known(const CorpusFile& file, Differs what, std::uint32_t object = 0) {
  for (const KnownDifference& k : known_differences) {
    if (k.path == file.path && k.what == what && k.object == object) return &k;
  }
  return nullptr;
}

// Compares one result with qpdf's: equal, or listed as a known difference
// (and then still different).
template <typename Value>
void expect_agreement(const CorpusFile& file, Differs what, std::uint32_t object,
                      const Value& ours, const Value& qpdf, std::string_view name) {
  const KnownDifference* k = known(file, what, object);
  if (k == nullptr) {
    EXPECT_EQ(ours, qpdf) << name << " differs from qpdf's";
  } else {
    EXPECT_NE(ours, qpdf) << name << " agrees with qpdf's, but is listed as differing: "
                          << k->reason;
  }
}

// The errors opening can give without a password.
bool is_opening_error(PdfErrorKind kind) {
  return kind == PdfErrorKind::NotPdf || kind == PdfErrorKind::Syntax ||
         kind == PdfErrorKind::PasswordRequired || kind == PdfErrorKind::UnsupportedSecurity;
}

ByteBuffer base64_decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  ByteBuffer out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// What the stream comparison of one file came to.
struct StreamTally {
  std::size_t decoded_by_qpdf = 0;  // streams qpdf gave decoded data for
  std::size_t compared = 0;
  std::size_t older_generations = 0;  // qpdf's objects of a number whose later generation we hold
};

// The streams of the document that qpdf decodes in any case: no filter, or
// Flate alone without a predictor. In a file that qpdf reads cleanly, each must be compared.
std::size_t plain_streams(const CosDocument& document) {
  std::size_t count = 0;
  for (std::uint32_t n : list_object_numbers(document)) {
    const SharedObject object = get_object(document, n, object_generation(document, n));
    const CosStream* stream = object->as_stream();
    if (stream == nullptr) continue;
    auto chain = stream_filter_names(*stream);
    if (!chain) continue;
    const bool plain = chain->empty() || (chain->size() == 1 &&
                                          chain->front().kind == FilterKind::FlateDecode &&
                                          chain->front().predictor == 1);
    if (plain) ++count;
  }
  return count;
}

// Compares one stream with qpdf's decoding of it.
void compare_stream(const CorpusFile& file, const CosDocument& document, std::uint32_t number,
                    std::uint16_t generation, const ByteBuffer& expected, StreamTally& tally) {
  ++tally.decoded_by_qpdf;
  if (!object_exists(document, number, generation)) {
    // qpdf keeps an older generation of the number beside the newer one; the
    // object layer answers by number.
    EXPECT_NE(object_generation(document, number), generation) << "object " << number;
    ++tally.older_generations;
    return;
  }
  auto object = get_object_by_id(document, number, generation);
  ASSERT_TRUE(object.has_value()) << "object " << number << ": " << object.error().text();
  const CosStream* s = (*object)->as_stream();
  ASSERT_NE(s, nullptr) << "object " << number << " is a stream for qpdf";
  auto decoded = decode_stream(*s, document.decode_limit());
  ++tally.compared;
  const std::string name = fmt::format("the data of stream {} {}", number, generation);
  if (!decoded) {
    EXPECT_NE(known(file, Differs::Stream, number), nullptr)
        << name << " does not decode: " << decoded.error().text();
    return;
  }
  expect_agreement(file, Differs::Stream, number, *decoded, expected, name);
}

void compare_streams(const CorpusFile& file, const CosDocument& document, const std::string& path) {
  // qpdf decodes what it can at the specialized level and leaves /Filter in
  // the dictionary of what it cannot.
  CommandResult json = run_command(fmt::format("qpdf --json=2 --json-stream-data=inline "
                                               "--decode-level=specialized --json-key=qpdf {}",
                                               shell_quote(path)),
                                   120, ErrorOutput::discarded);
  ASSERT_TRUE(json.status == 0 || json.status == 3) << "qpdf --json: " << json.status;
  StreamTally tally;
  std::size_t qpdf_objects = 0;
  auto parsed = nlohmann::json::parse(json.output, nullptr, false);
  if (parsed.is_discarded()) {
    // qpdf writes some reals as "0." in its JSON, which is not JSON: ask it
    // for each stream on its own instead.
    ASSERT_NE(json.output.find("\"obj:"), std::string::npos) << "qpdf's JSON lists no objects";
    for (std::uint32_t n : list_object_numbers(document)) {
      ++qpdf_objects;
      const std::uint16_t g = object_generation(document, n);
      const SharedObject object = get_object(document, n, g);
      if (object->as_stream() == nullptr) continue;
      CommandResult data = run_command(
          fmt::format("qpdf --show-object={},{} --filtered-stream-data --decode-level=specialized {}",
                      n, g, shell_quote(path)),
          60, ErrorOutput::discarded);
      if (data.status != 0) continue;  // qpdf does not decode it, or not in full
      compare_stream(file, document, n, g, ByteBuffer(data.output.begin(), data.output.end()), tally);
    }
  } else {
    ASSERT_TRUE(parsed.contains("qpdf") && parsed["qpdf"].is_array() && parsed["qpdf"].size() >= 2)
        << "qpdf's JSON is not in the form this test reads";
    const auto& objects = parsed["qpdf"][1];
    for (auto it = objects.begin(); it != objects.end(); ++it) {
      const std::string& key = it.key();
      std::uint32_t number = 0;
      unsigned generation = 0;
      if (std::sscanf(key.c_str(), "obj:%u %u R", &number, &generation) != 2) continue;
      ++qpdf_objects;
      if (!it.value().contains("stream")) continue;
      const auto& stream = it.value()["stream"];
      if (stream["dict"].contains("/Filter") || !stream.contains("data")) continue;
      compare_stream(file, document, number, static_cast<std::uint16_t>(generation),
                     base64_decode(stream["data"].get<std::string>()), tally);
    }
  }
  // Floors: every file has objects, and every stream without a filter or
  // with Flate alone was compared; a change of qpdf's output must not leave
  // streams out.
  EXPECT_GT(qpdf_objects, 0u) << "qpdf listed no objects";
  std::size_t named = 0;
  for (const KnownDifference& k : known_differences) {
    named += k.path == file.path && k.what == Differs::Stream ? 1 : 0;
  }
  EXPECT_GE(tally.compared + named, plain_streams(document))
      << "fewer streams compared than the file has without filters or with Flate alone";
  ::testing::Test::RecordProperty("streams_compared", static_cast<int>(tally.compared));
}

class ObjectLayerCorpus : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(ObjectLayerCorpus, OpensAndAgreesWithQpdf) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const CorpusFile& file = GetParam();
  const std::string path = base_testing::corpus_path(file).string();
  auto bytes = std::make_shared<const ByteBuffer>(base_testing::read_file_bytes(path));
  auto document = open_document(bytes, SecurityCredentials::none());
  const bool qpdf_reads = (file.qpdf_check == 0 || file.qpdf_check == 3) && !file.needs_password;
  const KnownDifference* opening = known(file, Differs::Opening);
  if (!document) {
    const PdfError& e = document.error();
    EXPECT_TRUE(is_opening_error(e.kind)) << "opening failed with " << e.text();
    if (file.needs_password) {
      EXPECT_TRUE(e.kind == PdfErrorKind::PasswordRequired || opening != nullptr) << e.text();
    } else if (qpdf_reads) {
      EXPECT_NE(opening, nullptr) << "qpdf reads the file; opening failed with " << e.text();
    }
    return;
  }
  if (opening != nullptr) {
    EXPECT_TRUE(file.needs_password) << "opens, but is listed as failing: " << opening->reason;
    // Opened without the password: nothing can have been decrypted.
    ASSERT_NE(document->security(), nullptr);
    EXPECT_TRUE(document->security()->file_key.empty());
  } else {
    EXPECT_FALSE(file.needs_password) << "opens without the password qpdf needs";
  }
  // Every object loads or reads as Null.
  ObjectIterator it = iter_all_objects(*document);
  while (auto n = it.next()) {
    get_object(it.fork(), *n, object_generation(it.fork().document(), *n));
  }
  if (!qpdf_reads) return;

  // What `varnosta-cos pages` and `varnosta-cos xref` print.
  if (file.pages) {
    auto pages = cos_tool::page_tree_count(*document);
    expect_agreement<std::string>(file, Differs::Pages, 0,
                                  pages ? std::to_string(*pages) : pages.error(),
                                  std::to_string(*file.pages), "the page count");
  }
  CommandResult xref = run_command(fmt::format("qpdf --show-xref {}", shell_quote(path)), 60,
                                   ErrorOutput::discarded);
  if (file.clean()) {
    EXPECT_EQ(xref.status, 0) << "qpdf --show-xref fails on a file qpdf reads cleanly";
  }
  if (xref.status == 0 || xref.status == 3) {
    // Floor: qpdf lists at least one entry in the form compared.
    EXPECT_NE(xref.output.find(": uncompressed; offset = "), std::string::npos)
        << "qpdf --show-xref lists no entry:\n" << xref.output;
    expect_agreement(file, Differs::Xref, 0, cos_tool::xref_listing(*document), xref.output,
                     "the cross-reference listing");
  }
  if (file.clean()) compare_streams(file, *document, path);
}

TEST(ObjectLayerCorpusList, KnownDifferencesNameCorpusFiles) {
  TOLVANESK_REQUIRE_CORPUS();
  for (const KnownDifference& k : known_differences) {
    bool listed = false;
    for (const CorpusFile& f : base_testing::corpus_manifest().files) listed |= f.path == k.path;
    EXPECT_TRUE(listed) << k.path;
    EXPECT_FALSE(k.reason.empty()) << k.path;
  }
}

INSTANTIATE_TEST_SUITE_P(Sample, ObjectLayerCorpus, ::testing::ValuesIn(base_testing::corpus_sample()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<CorpusFile>>);
INSTANTIATE_TEST_SUITE_P(HeavyWholeCorpus, ObjectLayerCorpus,
                         ::testing::ValuesIn(base_testing::corpus_outside_sample()), base_testing::corpus_test_name<::testing::TestParamInfo<CorpusFile>>);

}  // namespace
}  // namespace varnosta::pdf
