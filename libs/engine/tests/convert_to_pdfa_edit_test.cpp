/*
 * Runs the PDF/A conversion as an edit on small built files, through apply_batch_with_history.
 * Where it succeeds, the committed bytes are opened again and put through the preflight checks, so
 * the result is judged from the saved file and not from the session's state. Where it is refused,
 * the tests look at the error's text, and in two of them also at the history and bytes, which must
 * be as they were.
 */
#include "engine/apply_batch.hpp"
#include "engine_fixtures.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/open_document.hpp"
#include "preflight/document_checks.hpp"

#include <gtest/gtest.h>

#include <base_testing/require.hpp>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace preflight = varnosta::preflight;

// One page drawn with `content`; its resources are `resources`.
std::string page_document(const std::string& content, const std::string& resources = "<< >>") {
  // Objects are numbered from 1 in the order they are added, and the references rely on it:
  // catalog 1, page tree 2, page 3, content 4. Objects added in another order would break them.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources " + resources + " >>");
  b.add(stream_body("", content));
  return b.build();
}

varnosta::pdf::CosDocument reopen(const varnosta::pdf::SharedBuffer& bytes) {
  auto document = varnosta::pdf::open_document(bytes, varnosta::pdf::SecurityCredentials::none());
  EXPECT_TRUE(document) << (document ? "" : document.error().text());
  // ASSERT can't be used in a function that returns a value, so a failed reopening is recorded
  // above and the caller goes on with a new document.
  return document ? std::move(*document) : varnosta::pdf::new_document();
}

TEST(ConvertToPdfaEdit, CommitsACleanFileWithOneDate) {
  OpenedSession s = open_bytes(shared(page_document("1 0 0 rg 10 10 50 50 re f")));
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, ConvertToPdfA{}));
  SessionDocument& d = s.document();
  // The whole conversion is one step in the history, however many objects it touched.
  ASSERT_EQ(d.history.size(), 1u);
  EXPECT_EQ(d.history.back().label.text, "Save as PDF/A-2b");
  const varnosta::pdf::CosDocument saved = reopen(d.committed_bytes);
  EXPECT_TRUE(preflight::check_pdfa_document(saved, preflight::PdfaLevel::Pdfa2b).empty());
  // The packet's ModifyDate is the date the commit wrote into Info.
  const auto mod = saved.trailer().get("Info");
  ASSERT_NE(mod, nullptr);
  // The number of the Info dictionary is taken from the trailer, since the built file had none and
  // the save chose it.
  const varnosta::pdf::SharedObject info = varnosta::pdf::get_object(saved, mod->as_reference()->number, 0);
  const varnosta::pdf::CosObject* date = info->as_dictionary()->get("ModDate");
  ASSERT_NE(date, nullptr);
  const std::string text = date->as_string()->bytes;  // D:YYYYMMDDHHmmSS...
  // The two characters of "D:" and fourteen digits make 16, the least the cuts below need.
  ASSERT_GE(text.size(), 16u);
  // Offset 2 skips "D:", so D:20010203040506 becomes 2001-02-03T04:05:06. The time zone is left
  // out of the comparison.
  const std::string expected = text.substr(2, 4) + "-" + text.substr(6, 2) + "-" + text.substr(8, 2) + "T" +
                               text.substr(10, 2) + ":" + text.substr(12, 2) + ":" + text.substr(14, 2);
  // The catalog is still looked up as object 1, the number page_document gave it.
  const varnosta::pdf::SharedObject root = varnosta::pdf::get_object(saved, 1, 0);
  const varnosta::pdf::SharedObject metadata =
      varnosta::pdf::get_object(saved, root->as_dictionary()->get("Metadata")->as_reference()->number, 0);
  auto packet = varnosta::pdf::decode_stream(varnosta::pdf::resolved_filter_stream(saved, *metadata->as_stream()), 1 << 24);
  ASSERT_TRUE(packet);
  const std::string packet_text(packet->begin(), packet->end());
  EXPECT_NE(packet_text.find("<xmp:ModifyDate>" + expected), std::string::npos) << packet_text << "\n" << text;
  // The name has 10 letters, so adding 11 steps over it and the closing bracket of the opening
  // tag. The next mention must be the one in the closing tag, 6 characters into it, after
  // "</xmp:".
  EXPECT_EQ(packet_text.find("ModifyDate", packet_text.find("ModifyDate") + 11), packet_text.find("</xmp:ModifyDate>") + 6);
}

// A font the document doesn't embed gets the system's face, device CMYK a
// Default space: the file converts.
TEST(ConvertToPdfaEdit, FontsAndDeviceColourAreMended) {
  TOLVANESK_REQUIRE(std::filesystem::exists("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"),
                    "fonts-urw-base35");
  // One page holds both obstacles: black set with the device CMYK operator k, and Helvetica named
  // without a font file.
  OpenedSession s = open_bytes(shared(page_document(
      "0 0 0 1 k BT /F1 12 Tf 10 10 Td (Hi) Tj ET",
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>")));
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, ConvertToPdfA{}));
  const varnosta::pdf::CosDocument saved = reopen(s.document().committed_bytes);
  EXPECT_TRUE(preflight::check_pdfa_document(saved, preflight::PdfaLevel::Pdfa2b).empty());
  // The embedding is one of the document's notes.
  const auto& notes = s.document().notes;
  // Only the end of the note is compared, so the test doesn't depend on how the note begins.
  EXPECT_NE(std::find_if(notes.begin(), notes.end(),
                         [](const std::string& n) { return n.ends_with("for the font Helvetica"); }),
            notes.end())
      << ::testing::PrintToString(notes);
}

// What the conversion can't mend (a PostScript XObject) refuses, naming
// the clause, and leaves the document as it was.
TEST(ConvertToPdfaEdit, RefusalsLeaveTheBytes) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /P 5 0 R >> >> >>");
  b.add(stream_body("", "/P Do"));
  // The page draws this object with Do, so the forbidden XObject is in use and not merely listed
  // in the resources.
  b.add(stream_body("/Type /XObject /Subtype /PS", "0 0 moveto"));
  const std::string file = b.build();
  for (const bool pdfa3b : {false, true}) {
    OpenedSession s = open_bytes(shared(file));
    SessionDocument& d = s.document();
    const auto committed = d.committed_bytes;
    // The bytes are copied, because keeping the handle alone wouldn't show a change made inside
    // the same buffer.
    const std::string before(committed->begin(), committed->end());
    auto result = apply_batch_with_history(s.session, s.id, ConvertToPdfA{pdfa3b});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, EngineErrorKind::Failed);
    EXPECT_EQ(result.error().text(), std::string("the document can't be saved as PDF/A-") + (pdfa3b ? "3b" : "2b") +
                                         ": 6.2.9.3 PostScript XObjects aren't allowed");
    EXPECT_TRUE(d.history.empty());
    EXPECT_EQ(std::string(d.committed_bytes->begin(), d.committed_bytes->end()), before);
  }
}

TEST(ConvertToPdfaEdit, EncryptionWithAPermissionMissingIsRefused) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TempDir dir;
  write_file(dir.file("in.pdf"), page_document("1 0 0 rg 10 10 50 50 re f"));
  // AES-256, an empty user password, printing in low resolution only.
  const ToolResult r = run_tool("qpdf --encrypt '' owner 256 --print=low -- " + dir.file("in.pdf").string() + " " +
                                dir.file("e.pdf").string());
  ASSERT_EQ(r.status, 0) << r.output;
  // The empty user password opens the file without asking, so the session has only the user's
  // rights; that is why the message asks for the owner password.
  OpenedSession s = open_bytes(shared(read_file(dir.file("e.pdf"))));
  SessionDocument& d = s.document();
  const auto committed = d.committed_bytes;
  auto result = apply_batch_with_history(s.session, s.id, ConvertToPdfA{});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "the document's security settings don't allow removing the encryption, which PDF/A forbids; open it "
            "with the owner password to make this change");
  EXPECT_EQ(d.committed_bytes, committed);
  EXPECT_TRUE(d.history.empty());
}

TEST(ConvertToPdfaEdit, ObjectLayerErrorIsAFailedOperation) {
  // An AcroForm reference to a missing object.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm 9 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  // The file ends at object 3, so the catalog's reference to object 9 leads nowhere, yet the file
  // still opens.
  OpenedSession s = open_bytes(shared(b.build()));
  auto result = apply_batch_with_history(s.session, s.id, ConvertToPdfA{});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, EngineErrorKind::Failed);
  // PDF treats a reference to a missing object as null, hence "not a dictionary". The object
  // layer's text arrives as it is, without the "can't be saved as PDF/A" opening that a refused
  // clause gets.
  EXPECT_EQ(result.error().text(), "object 9 0 R is not a dictionary");
}

}  // namespace
