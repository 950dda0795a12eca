// Every clean, unencrypted file of the shared corpus, saved in full with and
// without object streams and incrementally after an edit, checked by qpdf,
// pdftotext and our own reader.
#include "pdf/full_save.hpp"
#include "pdf/incremental_save.hpp"
#include "pdf/open_document.hpp"

#include <gtest/gtest.h>

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

namespace fs = std::filesystem;

using base_testing::CorpusFile;

// The clean, unencrypted files of a part of the corpus.
std::vector<CorpusFile> plain_files(const std::vector<CorpusFile>& files) {
  std::vector<CorpusFile> out;
  for (const CorpusFile& f : files) {
    if (f.plain() && f.pages) out.push_back(f);
  }
  return out;
}

using ToolResult = base_testing::CommandResult;

std::string quoted(const fs::path& path) { return base_testing::shell_quote(path.string()); }

// Runs a tool under a time limit; its messages are left out.
ToolResult run_tool(const std::string& command, int seconds) {
  return base_testing::run_command(command, seconds, base_testing::ErrorOutput::discarded);
}

// `qpdf --check`, then the page count on the last line of its output.
struct QpdfResult {
  ToolResult check;
  std::string pages;
};

QpdfResult qpdf_check_and_pages(const fs::path& file) {
  QpdfResult result;
  result.check = run_tool("qpdf --check --show-npages " + quoted(file), 120);
  std::string text = result.check.output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  result.pages = text.substr(text.find_last_of('\n') + 1);
  return result;
}

ToolResult pdftotext(const fs::path& file) {
  return run_tool("pdftotext -q " + quoted(file) + " -", 30);
}

// The text of the file as qpdf rewrites it: the reference where poppler
// reads the original more leniently than qpdf does (an object freed by the
// last update still shows its text, say).
ToolResult pdftotext_of_qpdf_rewrite(const fs::path& file, const fs::path& dir) {
  const fs::path rewritten = dir / "qpdf-rewrite.pdf";
  run_tool("qpdf " + quoted(file) + " " + quoted(rewritten), 120);
  return pdftotext(rewritten);
}

using base_testing::TempDir;

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}


// The one edit made before saving: a new dictionary that the catalog refers
// to, and a second new dictionary that nothing refers to.
void edit(CosDocument& document) {
  CosDictionary added;
  dict_set(added, "VNSaveCheck", CosObject::boolean(true));
  const std::uint32_t number = add_dictionary(document, std::move(added));
  CosDictionary orphan;
  dict_set(orphan, "VNOrphan", CosObject::integer(1));
  add_dictionary(document, std::move(orphan));
  const auto root = dict_get_reference(document.trailer(), "Root");
  ASSERT_TRUE(root.has_value());
  const SharedObject catalog = get_object(document, root->number, root->generation);
  ASSERT_NE(catalog->as_dictionary(), nullptr);
  CosDictionary changed = *catalog->as_dictionary();
  dict_set(changed, "VNSaveCheck", CosObject::reference(number, 0));
  ASSERT_TRUE(replace_object(document, root->number, root->generation,
                             CosObject::dictionary(std::move(changed)))
                  .has_value());
}

// The saved file holds the edit, read back through the catalog, and not the
// dictionary that nothing referred to. Files that refer to numbers they lack
// (dangling-refs.pdf, good10.pdf, good11.pdf) show that the new dictionaries
// do not take those numbers: the dangling reference would keep the orphan.
void expect_edit_saved(const CosDocument& reopened) {
  const auto root = dict_get_reference(reopened.trailer(), "Root");
  ASSERT_TRUE(root.has_value());
  const SharedObject catalog = get_object(reopened, root->number, root->generation);
  ASSERT_NE(catalog->as_dictionary(), nullptr);
  const CosObject* check = catalog->as_dictionary()->get("VNSaveCheck");
  ASSERT_NE(check, nullptr) << "the catalog lost its new entry";
  ASSERT_NE(check->as_reference(), nullptr);
  const SharedObject added = resolve_object(reopened, *check);
  ASSERT_NE(added->as_dictionary(), nullptr) << "the new entry does not lead to the new dictionary";
  const CosObject* flag = added->as_dictionary()->get("VNSaveCheck");
  ASSERT_NE(flag, nullptr);
  ASSERT_NE(flag->as_boolean(), nullptr);
  EXPECT_TRUE(*flag->as_boolean());
  std::size_t objects = 0;
  std::size_t orphans = 0;
  for (const std::uint32_t n : list_object_numbers(reopened)) {
    ++objects;
    const SharedObject object = get_object(reopened, n, object_generation(reopened, n));
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict != nullptr && dict->get("VNOrphan") != nullptr) ++orphans;
  }
  EXPECT_GE(objects, 3u);  // at least the catalog, the page tree and the new dictionary
  EXPECT_EQ(orphans, 0u) << "the dictionary nothing refers to was saved";
}

class SaveCorpus : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(SaveCorpus, SavesPassOutsideChecksAndReopenCleanly) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const CorpusFile& file = GetParam();
  const fs::path input = base_testing::corpus_path(file);
  const SharedBuffer bytes =
      std::make_shared<const ByteBuffer>(base_testing::read_file_bytes(input));
  auto opened = open_document(bytes, SecurityCredentials::none());
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  CosDocument& document = *opened;
  const bool opened_cleanly = document.notices().empty();
  edit(document);

  // A file pdftotext does not finish reading has no text to compare (status -1).
  const ToolResult original_text = base_testing::poppler_hangs_on(file) ? ToolResult{} : pdftotext(input);
  TempDir dir;
  struct Variant {
    const char* name;
    bool incremental;
    bool object_streams;
  };
  for (const Variant variant : {Variant{"full save with object streams", false, true},
                                Variant{"full save without object streams", false, false},
                                Variant{"incremental save", true, true}}) {
    SCOPED_TRACE(variant.name);
    SaveOptions options;
    options.object_streams = variant.object_streams;
    options.id_seed = 7;
    if (variant.incremental) {
      options.mod_date = "D:20260102030405Z";
      options.drop_unreferenced_added_objects = true;
    }
    auto saved = variant.incremental ? save_incremental(document, options)
                                     : save_document(document, options);
    ASSERT_TRUE(saved.has_value()) << saved.error().text();
    const fs::path output = dir.path() / "saved.pdf";
    write_file(output, *saved);

    if (variant.incremental && !document.xref_links().empty()) {
      ASSERT_GE(saved->size(), bytes->size());
      EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), saved->begin()))
          << "the update does not start with the input's bytes";
    }
    const QpdfResult qpdf = qpdf_check_and_pages(output);
    EXPECT_EQ(qpdf.check.status, 0) << qpdf.check.output;
    EXPECT_EQ(qpdf.pages, std::to_string(*file.pages));
    if (original_text.status == 0) {
      const ToolResult text = pdftotext(output);
      EXPECT_EQ(text.status, 0);
      if (text.output != original_text.output) {
        const ToolResult reference = pdftotext_of_qpdf_rewrite(input, dir.path());
        EXPECT_TRUE(text.output == reference.output)
            << "pdftotext gives other text than for the input and for qpdf's rewrite of it";
      }
    }
    auto reopened = open_document(std::make_shared<const ByteBuffer>(std::move(*saved)),
                                  SecurityCredentials::none());
    ASSERT_TRUE(reopened.has_value()) << reopened.error().text();
    if (!variant.incremental || opened_cleanly) {
      EXPECT_TRUE(reopened->notices().empty()) << reopened->notices().front();
    }
    expect_edit_saved(*reopened);
  }
}

INSTANTIATE_TEST_SUITE_P(Sample, SaveCorpus,
                         ::testing::ValuesIn(plain_files(base_testing::corpus_sample())),
                         base_testing::corpus_test_name<::testing::TestParamInfo<CorpusFile>>);
INSTANTIATE_TEST_SUITE_P(HeavyWholeCorpus, SaveCorpus,
                         ::testing::ValuesIn(plain_files(base_testing::corpus_outside_sample())),
                         base_testing::corpus_test_name<::testing::TestParamInfo<CorpusFile>>);

}  // namespace
}  // namespace varnosta::pdf
