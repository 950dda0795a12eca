// Files of the shared corpus opened for editing: each opens or is refused
// with an open error, and every file qpdf reads cleanly opens for editing
// with qpdf's page count (a dynamic XFA form laid out as it opens, with the
// pages of its layout); the clean files, protected with a password, pass
// qpdf's checks with that password. Where we differ from qpdf on purpose,
// the file is listed below with its reason.
#include "../engine_fixtures.hpp"

#include "engine/apply_batch.hpp"
#include "pdf/security_handler.hpp"

#include <gtest/gtest.h>

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>

#include <string_view>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
using base_testing::CorpusFile;

struct KnownDifference {
  std::string_view path;
  std::string_view reason;
};

// Files qpdf reads cleanly that do not open for editing.
constexpr KnownDifference not_opened[] = {
    {"qpdf/qpdf/qtest/qpdf/bad-encryption-length.pdf",
     "/V 2 without /Length: the key is 40 bits long, so no password opens it; qpdf guesses 128 "
     "bits"},
    // Documents without pages: the structure inspection refuses them with
    // "the document has no pages"; qpdf counts 0 pages.
    {"qpdf/examples/qtest/name-number-tree/out.pdf", "no pages"},
    {"qpdf/qpdf/qtest/qpdf/c-empty.pdf", "no pages"},
    {"qpdf/qpdf/qtest/qpdf/empty.pdf", "no pages"},
    {"qpdf/qpdf/qtest/qpdf/filter-on-write-out.pdf", "no pages"},
    {"qpdf/qpdf/qtest/qpdf/filter-on-write.pdf", "no pages"},
};

// Files qpdf reads cleanly whose page count is not qpdf's.
constexpr KnownDifference other_page_count[] = {
    {"qpdf/qpdf/qtest/qpdf/many-nulls.pdf",
     "the file declares /Count 0, which qpdf reports, while its tree holds one page"},
};

// Dynamic XFA forms without a layout of their own, which opening lays out
// into pages: qpdf counts the one placeholder page the file carries.
struct LaidOutForm {
  std::string_view path;
  std::size_t pages;
  std::string_view reason;
};

constexpr LaidOutForm laid_out_forms[] = {
    {"xfa/pdfium-bug_306123.pdf", 4,
     "the body's subforms, at least 52 mm plus three of 34 mm plus 228 mm tall, and its tables overflow the "
     "277 mm content area"},
    {"xfa/pdfium-xfa_node_caption.pdf", 2,
     "two body subforms, each as tall as the content area, the second breaking to a new page"},
};

const LaidOutForm* laid_out(const CorpusFile& file) {
  for (const LaidOutForm& f : laid_out_forms) {
    if (f.path == file.path) return &f;
  }
  return nullptr;
}

// The pages a clean file opens with: qpdf's count, or the laid-out form's.
std::size_t opened_pages(const CorpusFile& file) {
  const LaidOutForm* form = laid_out(file);
  return form != nullptr ? form->pages : *file.pages;
}

template <std::size_t N>
const KnownDifference* listed(const KnownDifference (&list)[N], const CorpusFile& file) {
  for (const KnownDifference& k : list) {
    if (k.path == file.path) return &k;
  }
  return nullptr;
}

std::vector<CorpusFile> pdf_files(const std::vector<CorpusFile>& files) {
  std::vector<CorpusFile> out;
  for (const CorpusFile& f : files) {
    if (f.is_pdf()) out.push_back(f);
  }
  return out;
}

class EngineCorpus : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(EngineCorpus, OpensForEditingOrIsRefused) {
  const CorpusFile& file = GetParam();
  const std::string bytes = base_testing::read_file_text(base_testing::corpus_path(file));
  EngineSession session = session_new();
  set_scripts_off(session, true);
  auto id = open_for_editing(session, file.path, shared(bytes));
  const KnownDifference* refusal = listed(not_opened, file);
  if (!id) {
    const ::brenvik::OpenErrorKind kind = id.error().kind;
    const std::string text = ::brenvik::open_error_text(id.error());
    EXPECT_NE(kind, ::brenvik::OpenErrorKind::WrongPassword) << text;
    if (file.needs_password) {
      EXPECT_TRUE(kind == ::brenvik::OpenErrorKind::PasswordRequired ||
                  kind == ::brenvik::OpenErrorKind::NotReadable ||
                  kind == ::brenvik::OpenErrorKind::Unsupported)
          << text;
    } else if (file.clean()) {
      EXPECT_NE(refusal, nullptr) << "qpdf reads the file cleanly; opening failed: " << text;
    }
    return;
  }
  EXPECT_EQ(refusal, nullptr) << "opens, but is listed as refused: " << refusal->reason;
  SessionDocument& d = *find_document(session, *id).value();
  if (file.needs_password) {
    // Opened without a password only when no key was needed: the file's
    // security covers its embedded files alone.
    ASSERT_TRUE(d.document && d.document->security());
    EXPECT_TRUE(d.document->security()->file_key.empty());
  }
  if (!file.clean()) return;
  EXPECT_TRUE(d.document.has_value()) << "not open for editing: " << d.parse_failure;
  if (!file.pages) return;
  if (const LaidOutForm* form = laid_out(file)) {
    ASSERT_TRUE(d.layout_record.has_value()) << "listed as laid out at opening, but was not: " << form->reason;
    EXPECT_EQ(d.layout_record->page_count, form->pages);
  }
  const KnownDifference* pages = listed(other_page_count, file);
  if (pages == nullptr) {
    EXPECT_EQ(d.report.pages.size(), opened_pages(file));
  } else {
    EXPECT_NE(d.report.pages.size(), *file.pages) << "listed as differing, but agrees: " << pages->reason;
  }
}

INSTANTIATE_TEST_SUITE_P(Sample, EngineCorpus,
                         ::testing::ValuesIn(pdf_files(base_testing::corpus_sample())),
                         base_testing::corpus_test_name<::testing::TestParamInfo<CorpusFile>>);
INSTANTIATE_TEST_SUITE_P(HeavyWholeCorpus, EngineCorpus,
                         ::testing::ValuesIn(pdf_files(base_testing::corpus_outside_sample())),
                         base_testing::corpus_test_name<::testing::TestParamInfo<CorpusFile>>);

// Clean, unencrypted files protected with a password and checked by qpdf
// with that password; `floor` of them at least are checked.
void expect_protected_files_pass_qpdf(const std::vector<CorpusFile>& files, std::size_t floor) {
  std::size_t checked = 0;
  TempDir dir;
  for (const CorpusFile& f : files) {
    if (!f.is_pdf() || !f.plain() || !f.pages || *f.pages == 0) continue;
    SCOPED_TRACE(f.path);
    const std::string bytes = base_testing::read_file_text(base_testing::corpus_path(f));
    EngineSession session = session_new();
    set_scripts_off(session, true);
    auto id = open_for_editing(session, f.path, shared(bytes));
    ASSERT_TRUE(id.has_value()) << ::brenvik::open_error_text(id.error());
    ProtectWithPassword protect;
    protect.open_password = "corpus-open";
    protect.permissions_password = "corpus-owner";
    auto result = apply_batch_with_history(session, *id, protect);
    if (!result) {
      // Signed files and forms that need the XFA model are refused; nothing
      // else is.
      EXPECT_TRUE(result.error().kind == EngineErrorKind::SignedDocument ||
                  result.error().kind == EngineErrorKind::WriteFailed ||
                  result.error().kind == EngineErrorKind::NotEditable)
          << result.error().text();
      continue;
    }
    const auto file = dir.file("protected.pdf");
    write_file(file, find_document(session, *id).value()->committed_bytes);
    const ToolResult check = run_tool("qpdf --check --password=corpus-open " + file.string(), 300);
    EXPECT_EQ(check.status, 0) << check.output;
    const ToolResult pages = run_tool("qpdf --show-npages --password=corpus-open " + file.string(), 300);
    EXPECT_EQ(pages.output, std::to_string(opened_pages(f)) + "\n");
    ++checked;
  }
  EXPECT_GE(checked, floor);
  std::cout << "protected and checked " << checked << " files\n";
}

TEST(EngineCorpusProtection, SampleFilesPassQpdf) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  expect_protected_files_pass_qpdf(base_testing::corpus_sample(), 9);
}

TEST(HeavyEngineCorpusProtection, EveryOtherCleanFilePassesQpdf) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  expect_protected_files_pass_qpdf(base_testing::corpus_outside_sample(), 450);
}

}  // namespace
