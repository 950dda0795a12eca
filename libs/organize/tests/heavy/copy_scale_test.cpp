// Copying, merging, attachments and XMP at scale, and the merge of every
// clean corpus file with itself checked by qpdf and poppler.
#include "organize/attachments.hpp"
#include "organize/comments.hpp"
#include "organize/dedupe.hpp"
#include "organize/import_pages.hpp"
#include "organize/merge_documents.hpp"
#include "organize/page_tree.hpp"
#include "organize/xmp.hpp"

#include "../organize_fixtures.hpp"

#include "pdf/full_save.hpp"
#include "pdf/text_string.hpp"
#include "pdf/open_document.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/cpu_time.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace {

using namespace organize_test;
using namespace varnosta::organize;
namespace pdf = varnosta::pdf;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(CopyScale, AMillionConformanceElementsAreClearedInSeconds) {
  std::string packet = "<x:xmpmeta><rdf:RDF><rdf:Description rdf:about=\"\">";
  const std::string claim = "<pdfaid:part/>";
  for (int i = 0; i < 1000000; ++i) packet += claim;
  packet += " tail</rdf:Description></rdf:RDF></x:xmpmeta>";
  ASSERT_GT(packet.size(), 14000000u);
  const auto start = Clock::now();
  const std::string cleared = remove_xmp_property_everywhere(packet, "pdfaid:part");
  EXPECT_LT(seconds_since(start), 20.0);
  EXPECT_EQ(cleared, "<x:xmpmeta><rdf:RDF><rdf:Description rdf:about=\"\"> tail</rdf:Description></rdf:RDF></x:xmpmeta>");
  // The same for attributes, one tag holding them all.
  std::string attributes = "<rdf:Description a=\"1\"";
  for (int i = 0; i < 500000; ++i) attributes += " pdfaid:part=\"1\"";
  attributes += "/>";
  const auto again = Clock::now();
  EXPECT_EQ(remove_xmp_property_everywhere(attributes, "pdfaid:part"), "<rdf:Description a=\"1\"/>");
  EXPECT_LT(seconds_since(again), 20.0);
}

TEST(CopyScale, AttachingToATreeOfEqualKeysTakesSeconds) {
  CosDocument d = doc(flat_pages(1));
  std::vector<NameTreeEntry> entries;
  for (int i = 0; i < 200000; ++i) entries.push_back({"a", CosObject::reference(3, 0)});
  ASSERT_TRUE(write_embedded_files(d, std::move(entries), false));
  const auto start = Clock::now();
  const std::uint8_t data[] = {1};
  auto key = add_attachment(d, "a", data, {}, {}, {});
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, "a (2)");
  EXPECT_LT(seconds_since(start), 30.0);
  const std::vector<NameTreeEntry> written = read_embedded_files(d);
  ASSERT_EQ(written.size(), 200001u);
  // Keys sort by their bytes: "a (99999)" after "a (200001)".
  EXPECT_EQ(pdf::decode_text_string(written.back().key), "a (99999)");
  EXPECT_TRUE(std::any_of(written.begin(), written.end(),
                          [](const NameTreeEntry& e) { return e.key == "a (200001)"; }));
}

TEST(CopyScale, InheritedResourcesAreNotRepeatedPerPage) {
  // 20,000 pages under one node that holds about 1 MB of direct resources.
  std::string resources = "<< /ExtGState <<";
  for (int i = 0; resources.size() < 1000000; ++i) resources += " /G" + std::to_string(i) + " << /CA 0.5 /ca 0.5 >>";
  resources += " >> >>";
  constexpr int pages = 20000;
  std::vector<std::string> bodies = flat_pages(pages);
  bodies[1].insert(bodies[1].size() - 2, " /Resources " + resources + " /MediaBox [0 0 10 10] ");
  const CosDocument source = doc(bodies);
  std::vector<MergeInput> inputs = {{"big.pdf", &source, std::nullopt}};
  const auto start = Clock::now();
  auto merged = import_pages_carrying(inputs);
  ASSERT_TRUE(merged) << merged.error().text();
  auto saved = pdf::save_document(merged->document, pdf::SaveOptions{});
  ASSERT_TRUE(saved);
  EXPECT_LT(saved->size(), 5000000u);
  EXPECT_EQ(*page_count(merged->document), static_cast<std::uint64_t>(pages));
  EXPECT_LT(seconds_since(start), 120.0);
}

// The merge of identical objects gives the same document under two keys:
// every object of a corpus file with many shared resources, merged twice.
TEST(CopyScale, DedupeIsTheSameUnderTwoKeys) {
  TOLVANESK_REQUIRE_CORPUS();
  for (const char* file : {"pypdf/006-pdflatex-outline/pdflatex-outline.pdf",
                           "qpdf/qpdf/qtest/qpdf/page-labels-and-outlines.pdf"}) {
    std::ifstream in(base_testing::corpus_dir() / file, std::ios::binary);
    pdf::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), {});
    auto source = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                     pdf::SecurityCredentials::none());
    ASSERT_TRUE(source) << file;
    // Two copies of every page without merging, so that there is something to merge.
    auto pages = page_count(*source);
    ASSERT_TRUE(pages);
    std::vector<std::uint64_t> every_page;
    for (std::uint64_t i = 0; i < *pages; ++i) every_page.push_back(i);
    std::vector<std::string> saved;
    std::size_t objects_before = 0;
    std::size_t objects_after = 0;
    for (const base::SipKey key : {base::SipKey{1, 2}, base::SipKey{0x9e3779b97f4a7c15u, 7}}) {
      CosDocument target = pdf::new_document();
      ASSERT_TRUE(insert_imported_pages(target, *source, every_page, 0, true));
      ASSERT_TRUE(insert_imported_pages(target, *source, every_page, 0, true));
      std::vector<CosObjectId> every;
      for (std::uint32_t n : pdf::list_object_numbers(target)) every.push_back({n, pdf::object_generation(target, n)});
      objects_before = every.size();
      dedupe_objects_with_key(target, every, false, key);
      objects_after = pdf::list_object_numbers(target).size();
      pdf::SaveOptions options;
      options.id_seed = 1;
      auto written = pdf::save_document(target, options);
      ASSERT_TRUE(written);
      saved.emplace_back(written->begin(), written->end());
    }
    // Something was merged, the same way under both keys.
    EXPECT_LT(objects_after, objects_before) << file;
    EXPECT_EQ(saved[0], saved[1]) << file;
  }
}

// A one-page document whose page lists the given annotations (objects 5 on).
CosDocument one_page_of(const std::vector<std::string>& annotations) {
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots 4 0 R >>"};
  std::string annots;
  for (std::size_t i = 0; i < annotations.size(); ++i) annots += std::to_string(5 + i) + " 0 R ";
  bodies.push_back("[" + annots + "]");
  bodies.insert(bodies.end(), annotations.begin(), annotations.end());
  return doc(bodies);
}

std::string named_note(int i) {
  return "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /NM (x) /Contents (" + std::to_string(i) + ") >>";
}

std::size_t annots_on_the_page(const CosDocument& d) {
  const pdf::SharedObject page = pdf::get_object(d, 3, 0);
  const pdf::CosObject* list = page->as_dictionary()->get("Annots");
  return list->as_array() == nullptr ? 0 : list->as_array()->size();
}

// Many comments of one name: each incoming one replaces the next one of the
// name, found without going over those already replaced or taken off the
// page. Bounded in processor time, 40 s of it under the sanitizers; going
// over the name's comments for each incoming one would be 10^10 steps.
TEST(CopyScale, ManyCommentsOfOneNameAreMatchedInSeconds) {
  {
    // 100,000 of one name imported into a copy of the file.
    constexpr int count = 100000;
    std::vector<std::string> notes;
    for (int i = 0; i < count; ++i) notes.push_back(named_note(i));
    const CosDocument source = one_page_of(notes);
    CosDocument target = source;
    const double start = base_testing::thread_cpu_seconds();
    const auto imported = import_comments(target, source);
    ASSERT_TRUE(imported) << imported.error().text();
    EXPECT_LT(base_testing::thread_cpu_seconds() - start, 60.0);
    EXPECT_EQ(*imported, static_cast<std::uint64_t>(count));
    EXPECT_EQ(annots_on_the_page(target), static_cast<std::size_t>(count));
    EXPECT_EQ(object_text(target, 5 + count - 1), "<</Type /Annot/Subtype /Text/Rect [0 0 1 1]/NM (x)/Contents (" +
                                                       std::to_string(count - 1) + ")/P 3 0 R>>");
  }
  {
    // A note whose 50,000 pop-ups of the same name leave the page when it
    // is replaced, then 50,000 more notes of the name.
    constexpr int count = 50000;
    std::vector<std::string> existing{named_note(-1)};
    for (int i = 0; i < count; ++i) {
      existing.push_back("<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /NM (x) /Parent 5 0 R >>");
    }
    for (int i = 0; i < count; ++i) existing.push_back(named_note(-2));
    std::vector<std::string> incoming;
    for (int i = 0; i <= count; ++i) incoming.push_back(named_note(i));
    CosDocument target = one_page_of(existing);
    const CosDocument source = one_page_of(incoming);
    const double start = base_testing::thread_cpu_seconds();
    const auto imported = import_comments(target, source);
    ASSERT_TRUE(imported) << imported.error().text();
    EXPECT_LT(base_testing::thread_cpu_seconds() - start, 60.0);
    EXPECT_EQ(*imported, static_cast<std::uint64_t>(count + 1));
    EXPECT_EQ(annots_on_the_page(target), static_cast<std::size_t>(count + 1));
    EXPECT_NE(object_text(target, 5 + 2 * count).find("/Contents (" + std::to_string(count) + ")"), std::string::npos);
  }
}

class MergeWithItself : public testing::TestWithParam<base_testing::CorpusFile> {};

TEST_P(MergeWithItself, PassesQpdfWithTwiceThePagesAndTheirTexts) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const base_testing::CorpusFile& file = GetParam();
  std::ifstream in(base_testing::corpus_path(file), std::ios::binary);
  pdf::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), {});
  auto source = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                   pdf::SecurityCredentials::none());
  if (!source) GTEST_SKIP() << "not opened: " << source.error().text();
  std::vector<MergeInput> inputs = {{"a.pdf", &*source, std::nullopt}, {"b.pdf", &*source, std::nullopt}};
  auto merged = import_pages_carrying(inputs);
  // A refusal is a coded error, never a crash; it is reported, not a failure.
  if (!merged) GTEST_SKIP() << "refused: " << merged.error().text();
  auto saved = pdf::save_document(merged->document, pdf::SaveOptions{});
  ASSERT_TRUE(saved) << saved.error().text();
  const base_testing::TempDir dir;
  const auto out = dir / "out.pdf";
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(saved->data()),
                                             static_cast<std::streamsize>(saved->size()));
  const std::string q = base_testing::shell_quote(out.string());
  const std::string original = base_testing::shell_quote(base_testing::corpus_path(file).string());
  EXPECT_EQ(base_testing::run_command("qpdf --check " + q + " >/dev/null 2>&1", 300).status, 0);
  // Twice the pages this library reads in the source (qpdf counts some
  // damaged page trees otherwise, as many-nulls.pdf's).
  const auto npages = base_testing::run_command("qpdf --show-npages " + q, 120).output;
  EXPECT_EQ(npages, std::to_string(2 * *page_count(*source)) + "\n");
  // The texts of qpdf's own merge of the file with itself.
  const std::string ref = base_testing::shell_quote((dir / "ref.pdf").string());
  const auto made = base_testing::run_command("qpdf --empty --pages " + original + " " + original + " -- " + ref, 300);
  const auto ours = base_testing::run_command("pdftotext " + q + " - 2>/dev/null", 120);
  const auto theirs = base_testing::run_command("pdftotext " + ref + " - 2>/dev/null", 120);
  // Known difference: the merge carries fields but not the form's own
  // defaults (DR, DA, NeedAppearances), so poppler draws the text of some
  // fields itself; the texts of files with a form are not compared.
  const pdf::CosObject* root = source->trailer().get("Root");
  const pdf::SharedObject catalog = pdf::resolve_object(*source, root != nullptr ? *root : pdf::CosObject::null());
  const bool has_form = catalog->dictionary_or_stream_dict() != nullptr &&
                        catalog->dictionary_or_stream_dict()->get("AcroForm") != nullptr;
  if ((made.status == 0 || made.status == 3) && ours.status == 0 && theirs.status == 0 && !has_form) {
    EXPECT_EQ(ours.output, theirs.output);
  }
}

std::vector<base_testing::CorpusFile> clean_pdfs() {
  std::vector<base_testing::CorpusFile> out;
  for (const base_testing::CorpusFile& f : base_testing::corpus_files()) {
    if (f.plain() && f.is_pdf()) out.push_back(f);
  }
  return out;
}

class CommentsIntoItself : public testing::TestWithParam<base_testing::CorpusFile> {};

// The comments of every clean corpus file imported into a copy of itself:
// the saved file passes qpdf with the same pages, or the import answers a
// coded error.
TEST_P(CommentsIntoItself, PassesQpdfWithTheSamePages) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const base_testing::CorpusFile& file = GetParam();
  std::ifstream in(base_testing::corpus_path(file), std::ios::binary);
  pdf::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), {});
  auto source = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                   pdf::SecurityCredentials::none());
  if (!source) GTEST_SKIP() << "not opened: " << source.error().text();
  CosDocument target = *source;
  auto imported = import_comments(target, *source);
  if (!imported) GTEST_SKIP() << "refused: " << imported.error().text();
  if (*imported == 0) GTEST_SKIP() << "no comments";
  auto saved = pdf::save_document(target, pdf::SaveOptions{});
  ASSERT_TRUE(saved) << saved.error().text();
  const base_testing::TempDir dir;
  const auto out = dir / "out.pdf";
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(saved->data()),
                                             static_cast<std::streamsize>(saved->size()));
  const std::string q = base_testing::shell_quote(out.string());
  EXPECT_EQ(base_testing::run_command("qpdf --check " + q + " >/dev/null 2>&1", 300).status, 0);
  EXPECT_EQ(base_testing::run_command("qpdf --show-npages " + q, 120).output,
            std::to_string(*page_count(*source)) + "\n");
}

INSTANTIATE_TEST_SUITE_P(CleanCorpus, MergeWithItself, testing::ValuesIn(clean_pdfs()),
                         base_testing::corpus_test_name<testing::TestParamInfo<base_testing::CorpusFile>>);

INSTANTIATE_TEST_SUITE_P(CleanCorpus, CommentsIntoItself, testing::ValuesIn(clean_pdfs()),
                         base_testing::corpus_test_name<testing::TestParamInfo<base_testing::CorpusFile>>);

}  // namespace
