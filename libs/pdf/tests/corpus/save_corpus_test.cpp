// Every clean, unencrypted file of the shared corpus, saved in full with and
// without object streams and incrementally after an edit, checked by qpdf,
// pdftotext and our own reader.
#include "pdf/full_save.hpp"
#include "pdf/incremental_save.hpp"
#include "pdf/open_document.hpp"

#include <gtest/gtest.h>

#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

namespace fs = std::filesystem;

struct CorpusFile {
  std::string path;  // relative to the corpus folder
  std::string pages;
};

fs::path corpus_dir() { return fs::path(TOLVANESK_SHARED_DIR) / "corpus"; }

std::vector<CorpusFile> clean_files() {
  std::vector<CorpusFile> files;
  std::ifstream manifest(corpus_dir() / "MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // the column names
  while (std::getline(manifest, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    if (fields.size() < 5) continue;
    if (fields[1] == "0" && fields[3] == "0") files.push_back({fields[0], fields[2]});
  }
  return files;
}

using ToolResult = base_testing::CommandResult;

std::string quoted(const fs::path& path) { return base_testing::shell_quote(path.string()); }

// Runs a tool under a time limit; its messages are left out.
ToolResult run_tool(const std::string& command, int seconds) {
  return base_testing::run_command(command, seconds, base_testing::ErrorOutput::discarded);
}

void PrintTo(const CorpusFile& file, std::ostream* os) { *os << file.path; }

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

SharedBuffer read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::make_shared<const ByteBuffer>(std::istreambuf_iterator<char>(in),
                                            std::istreambuf_iterator<char>());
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

class SaveCorpus : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(SaveCorpus, SavesPassOutsideChecksAndReopenCleanly) {
  const CorpusFile& file = GetParam();
  const fs::path input = corpus_dir() / file.path;
  const SharedBuffer bytes = read_file(input);
  auto opened = open_document(bytes, SecurityCredentials::none());
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  CosDocument& document = *opened;
  const bool opened_cleanly = document.notices().empty();
  edit(document);

  const ToolResult original_text = pdftotext(input);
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
    EXPECT_EQ(qpdf.pages, file.pages);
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
  }
}

std::string file_case_name(const ::testing::TestParamInfo<CorpusFile>& info) {
  std::string name;
  for (const char c : info.param.path) {
    name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  }
  return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Corpus, SaveCorpus, ::testing::ValuesIn(clean_files()), file_case_name);

}  // namespace
}  // namespace varnosta::pdf
