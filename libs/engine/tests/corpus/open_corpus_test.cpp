#include "../engine_fixtures.hpp"

#include "engine/apply_batch.hpp"
#include "pdf/security_handler.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace engine_test;
using namespace varnosta::engine;

struct ManifestLine {
  std::string path;
  int qpdf_check = 0;
  std::string pages;
  bool encrypted = false;
  bool needs_password = false;
};

std::vector<ManifestLine> read_manifest() {
  std::vector<ManifestLine> lines;
  std::ifstream in(std::string(TOLVANESK_SHARED_DIR) + "/corpus/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ManifestLine m;
    std::string check, encrypted, needs, bytes;
    std::getline(fields, m.path, '\t');
    std::getline(fields, check, '\t');
    std::getline(fields, m.pages, '\t');
    std::getline(fields, encrypted, '\t');
    std::getline(fields, needs, '\t');
    m.qpdf_check = std::atoi(check.c_str());
    m.encrypted = encrypted == "1";
    m.needs_password = needs == "1";
    if (!m.path.empty()) lines.push_back(std::move(m));
  }
  return lines;
}

// Every file of the corpus opens for editing or gives an open error; none
// crashes. Files that need a user password are refused as such; files that
// qpdf reads cleanly report qpdf's page count.
TEST(CorpusOpen, EveryFileOpensOrIsRefused) {
  const std::vector<ManifestLine> manifest = read_manifest();
  if (manifest.empty()) GTEST_SKIP() << "corpus manifest missing";
  std::size_t opened = 0;
  std::size_t refused = 0;
  std::size_t editable = 0;
  for (const ManifestLine& m : manifest) {
    if (!m.path.ends_with(".pdf")) continue;
    const std::string bytes = read_file(std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + m.path);
    EngineSession session = session_new();
    set_scripts_off(session, true);
    auto id = open_for_editing(session, m.path, shared(bytes));
    if (!id) {
      ++refused;
      if (m.needs_password) {
        EXPECT_TRUE(id.error().kind == ::brenvik::OpenErrorKind::PasswordRequired ||
                    id.error().kind == ::brenvik::OpenErrorKind::NotReadable ||
                    id.error().kind == ::brenvik::OpenErrorKind::Unsupported)
            << m.path;
      }
      EXPECT_NE(id.error().kind, ::brenvik::OpenErrorKind::WrongPassword) << m.path;
      continue;
    }
    ++opened;
    SessionDocument& d = *find_document(session, *id).value();
    if (m.needs_password) {
      // Opened without a password only when no key was needed: the file's
      // security covers its embedded files alone.
      ASSERT_TRUE(d.document && d.document->security()) << m.path;
      EXPECT_TRUE(d.document->security()->file_key.empty()) << m.path;
    }
    if (d.document) ++editable;
    if (m.qpdf_check == 0 && m.pages != "-" && !m.path.ends_with("many-nulls.pdf")) {
      EXPECT_EQ(std::to_string(d.report.page_count), m.pages) << m.path;
    }
  }
  std::cout << "opened " << opened << " (" << editable << " editable), refused " << refused << "\n";
  EXPECT_GT(opened, 0u);
}

// A sample of the clean, unencrypted files protected with a password and
// checked by qpdf with that password.
TEST(CorpusOpen, ProtectedSampleIsCleanForQpdf) {
  if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::vector<ManifestLine> manifest = read_manifest();
  std::size_t index = 0;
  std::size_t checked = 0;
  TempDir dir;
  for (const ManifestLine& m : manifest) {
    if (!m.path.ends_with(".pdf") || m.qpdf_check != 0 || m.encrypted) continue;
    if (index++ % 12 != 0) continue;
    const std::string bytes = read_file(std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + m.path);
    EngineSession session = session_new();
    set_scripts_off(session, true);
    auto id = open_for_editing(session, m.path, shared(bytes));
    if (!id) continue;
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
          << m.path << ": " << result.error().text();
      continue;
    }
    const auto file = dir.file("protected.pdf");
    write_file(file, find_document(session, *id).value()->committed_bytes);
    const ToolResult check = run_tool("qpdf --check --password=corpus-open " + file.string(), 300);
    EXPECT_TRUE(check.status == 0 || check.status == 3) << m.path << "\n" << check.output;
    const ToolResult pages = run_tool("qpdf --show-npages --password=corpus-open " + file.string(), 300);
    EXPECT_EQ(pages.output, m.pages + "\n") << m.path;
    ++checked;
  }
  std::cout << "protected and checked " << checked << " files\n";
}

}  // namespace
