// The engine's validation of an approval-signed file on every commit: a
// fixture signed in the test with OpenSSL's CMS (a throwaway key and
// certificate) into a placeholder, its widget's appearance a frame form
// holding the layers n0 to n4. Metadata edits are permitted changes, a
// rotation is not; the stored file never changes; the display copy carries
// the validity mark (pdftoppm shows its colour) and starts with the
// committed bytes; the signed revision is opened once however often the
// document is validated.
#include "engine/apply_batch.hpp"
#include "engine/commit_batch.hpp"
#include "engine/display_copy.hpp"
#include "engine_fixtures.hpp"
#include "pdf/open_document.hpp"

#include <base_testing/ppm_image.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sign_testing/cms_signing.hpp>

#include <cstdlib>
#include <string>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace pdf = varnosta::pdf;
namespace sign = varnosta::sign;
using base_testing::run_command;
using base_testing::shell_quote;

std::string form(const std::string& entries, const std::string& content) {
  return "<< /Type /XObject /Subtype /Form " + entries + " /Length " + std::to_string(content.size()) +
         " >>\nstream\n" + content + "\nendstream";
}

// Signs the bytes outside the gap detached, with a key and certificate made
// here; the DER of the CMS.
std::string cms_signature(const std::string& signed_bytes) {
  const cms_testing::Key key = cms_testing::ec_key("P-256");
  const cms_testing::Certificate certificate = cms_testing::make_certificate(key.get(), "Engine Signer", 7);
  const auto der = cms_testing::cms_signed_by({{certificate.get(), key.get()}}, signed_bytes);
  return der ? std::string(der->begin(), der->end()) : std::string();
}

std::string approval_signed_file() {
  const std::size_t placeholder = 4096;
  const std::string range = "[0 0000000000 0000000000 0000000000]";
  PdfBuilder b = simple_document(1, "/AcroForm << /Fields [6 0 R] /SigFlags 3 >>");
  b.set(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Annots [6 0 R] >>");
  b.add("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /V 7 0 R /Rect [50 50 250 150] /F 4 /P 5 0 R "
        "/AP << /N 8 0 R >> >>");
  b.add("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20240305090700Z) /ByteRange " +
        range + " /Contents <" + std::string(2 * placeholder, '0') + "> >>");
  b.add(form("/BBox [0 0 200 100] /Resources << /XObject << /FRM 9 0 R >> >>", "q /FRM Do Q"));
  b.add(form("/BBox [0 0 200 100] /Resources << /XObject << /n0 10 0 R /n1 11 0 R /n2 10 0 R /n3 12 0 R /n4 13 0 R "
             ">> >>",
             "q /n0 Do Q q /n1 Do Q q /n2 Do Q q /n3 Do Q q /n4 Do Q"));
  b.add(form("/BBox [0 0 100 50]", "% DSBlank"));
  b.add(form("/BBox [0 0 100 50] /Matrix [2 0 0 2 0 0]", "% DSBlank"));
  b.add(form("/BBox [0 0 100 50] /Matrix [2 0 0 2 0 0]", "% DSBlank"));
  b.add(form("/BBox [0 0 200 30]", ""));
  std::string text = b.build();
  const std::size_t start = text.find("/Contents <" + std::string(16, '0')) + 10;
  const std::size_t end = start + 2 + 2 * placeholder;
  text.replace(text.find(range), range.size(),
               fmt::format("[0 {:010} {:010} {:010}]", start, end, text.size() - end));
  const std::string der = cms_signature(text.substr(0, start) + text.substr(end));
  std::string hex;
  for (const char c : der) hex += fmt::format("{:02X}", static_cast<unsigned char>(c));
  text.replace(start + 1, hex.size(), hex);
  return text;
}

bool has_text(const sign::SignatureReport& report, std::string_view text) {
  for (const sign::Explanation& e : report.explanations) {
    if (e.text == text) return true;
  }
  return false;
}

// Whether the page at 144 dpi holds pixels within 16 of the colour.
bool shows_colour(const pdf::SharedBuffer& bytes, int r, int g, int b) {
  base_testing::TempDir dir("engine-mark");
  write_file(dir.path() / "display.pdf", bytes);
  run_command("pdftoppm -r 144 -singlefile " + shell_quote((dir.path() / "display.pdf").string()) + " " +
              shell_quote((dir.path() / "page").string()));
  const auto image = base_testing::read_ppm(dir.path() / "page.ppm");
  if (!image) return false;
  for (std::size_t i = 0; i + 2 < image->rgb.size(); i += 3) {
    if (std::abs(image->rgb[i] - r) <= 16 && std::abs(image->rgb[i + 1] - g) <= 16 &&
        std::abs(image->rgb[i + 2] - b) <= 16) {
      return true;
    }
  }
  return false;
}

TEST(SignatureValidation, CommitsOfAnApprovalSignedFile) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  const std::string file = approval_signed_file();
  OpenedSession s = open_bytes(shared(file), "signed.pdf");
  SessionDocument& d = s.document();
  EXPECT_TRUE(d.signed_file);
  ASSERT_TRUE(d.trust_list && d.trust_list->empty());

  // A full commit of the unchanged file validates it: unknown (nothing is
  // trusted), unchanged, and the mark in the display copy.
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, RunBatch{"validate", {}}));
  ASSERT_EQ(d.signatures->size(), 1u);
  const sign::SignatureReport& first = (*d.signatures)[0];
  EXPECT_EQ(first.field_name, "Signature1");
  EXPECT_EQ(first.status, sign::ValidationStatus::Unknown);
  EXPECT_EQ(first.changes.verdict, sign::ChangeVerdict::Unchanged);
  EXPECT_TRUE(first.mark_drawn);
  EXPECT_EQ(text_of(d.source), file);
  ASSERT_NE(d.display_copy, d.committed_bytes);
  EXPECT_EQ(text_of(d.display_copy).substr(0, d.committed_bytes->size()), text_of(d.committed_bytes));
  EXPECT_TRUE(shows_colour(d.display_copy, 230, 134, 25));
  EXPECT_FALSE(shows_colour(d.committed_bytes, 230, 134, 25));

  // Metadata: the signed revision's information dictionary (object 3)
  // changed in place is permitted, still unknown; the signed revision is not
  // opened again.
  pdf::CosDictionary info;
  pdf::dict_set(info, "Title", pdf::CosObject::string("New title"));
  ASSERT_TRUE(pdf::replace_object(*d.document, 3, 0, pdf::CosObject(std::move(info))));
  ASSERT_EQ(commit_batch(d, CommitScope::Metadata, SetMetadata{}).kind, CommitOutcomeKind::Done);
  ASSERT_EQ(d.signatures->size(), 1u);
  const sign::SignatureReport& metadata = (*d.signatures)[0];
  EXPECT_EQ(metadata.status, sign::ValidationStatus::Unknown);
  EXPECT_EQ(metadata.changes.verdict, sign::ChangeVerdict::Permitted);
  EXPECT_TRUE(has_text(metadata, "The document has been modified since this signature was applied, but the changes "
                                 "are permitted (metadata)."));
  EXPECT_EQ(d.validation_cache->signed_revisions.opened, 1u);
  EXPECT_EQ(text_of(d.source), file);

  // A rotation changes the page: not permitted, invalid, and the mark shows
  // it in red.
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, RotatePages{{0}, 90}));
  ASSERT_EQ(d.signatures->size(), 1u);
  const sign::SignatureReport& rotated = (*d.signatures)[0];
  EXPECT_EQ(rotated.status, sign::ValidationStatus::Invalid);
  EXPECT_TRUE(has_text(rotated, "The document has been altered since this signature was applied in ways it does not "
                                "permit (page content)."));
  EXPECT_TRUE(rotated.mark_drawn);
  EXPECT_TRUE(shows_colour(d.display_copy, 215, 55, 63));
  EXPECT_EQ(d.validation_cache->signed_revisions.opened, 1u);
  EXPECT_EQ(text_of(d.source), file);
  EXPECT_EQ(text_of(d.committed_bytes).substr(0, file.size()), file);
}

// Without a layered appearance nothing is copied or written: the display
// copy is the committed file itself.
TEST(SignatureValidation, AWidgetWithoutLayersGetsNoMark) {
  std::string file = approval_signed_file();
  const std::size_t at = file.find(" /AP << /N 8 0 R >>");
  file.replace(at, 19, std::string(19, ' '));
  OpenedSession s = open_bytes(shared(file), "signed.pdf");
  SessionDocument& d = s.document();
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, RunBatch{"validate", {}}));
  ASSERT_EQ(d.signatures->size(), 1u);
  EXPECT_FALSE((*d.signatures)[0].mark_drawn);
  EXPECT_EQ(d.display_copy, d.committed_bytes);
}

}  // namespace
