/*
 * Builds small PDFs in memory, rewrites or converts them, and opens the result again to check what
 * was really written. The rewrite tests cover the date, the two ways of getting the bytes, the
 * clearing of typed passwords and a document whose pages can't be counted. The conversion tests
 * hand convert_office_to_pdf PDF, image and text sources, where the number after the session goes
 * with the sort of source: 0 for PDF, 1 for an image, 2 for text. Expected object numbers follow
 * from simple_document, which uses 1 to 3 for the catalog, page tree and Info and then two for
 * each page.
 */
#include "engine/rewrite_document.hpp"

#include "engine/source_to_pdf.hpp"
#include "pdf/open_document.hpp"
#include "pdf_fixtures.hpp"

#include "pdf/filters.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include <base_testing/require.hpp>

namespace {

using namespace engine_test;
using namespace varnosta::engine;

// Opens without credentials, so it suits only the unencrypted files built here; a failed open is
// reported as a test failure.
pdf::CosDocument open_text(const std::string& text) {
  auto document = pdf::open_document(shared(text), pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  return std::move(*document);
}

TEST(RewriteDocument, WritesInFullWithTheDate) {
  const pdf::CosDocument document = open_text(simple_document(2).build());
  // The clock counts seconds from 1970, so 0 has to come out as midnight of 1 January 1970 in the
  // ModDate below.
  auto written = rewrite_document([] { return std::uint64_t{0}; }, document);
  ASSERT_TRUE(written) << written.error().text();
  const std::string text = text_of(*written);
  auto reread = pdf::open_document(*written, pdf::SecurityCredentials::none());
  ASSERT_TRUE(reread);
  // The trailer holds Info as a reference (3 0 R in the source), so it has to be resolved before
  // it can be read as a dictionary.
  const pdf::SharedObject info = pdf::resolve_object(*reread, *reread->trailer().get("Info"));
  ASSERT_TRUE(info->as_dictionary());
  const pdf::CosObject* date = info->as_dictionary()->get("ModDate");
  ASSERT_TRUE(date && date->as_string());
  EXPECT_EQ(date->as_string()->bytes, "D:19700101000000Z");
  EXPECT_TRUE(document.objects().empty());  // the input is not changed
  // Asked for only now, so that the checks above run whether or not qpdf is installed.
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  {
    TempDir dir;
    write_file(dir.file("r.pdf"), *written);
    const ToolResult check = run_tool("qpdf --check " + dir.file("r.pdf").string());
    // qpdf ends with 0 only when it has neither errors nor warnings, so a file it merely had to
    // repair fails as well.
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(run_tool("qpdf --show-npages " + dir.file("r.pdf").string()).output.find("2"),
              std::string::npos);
  }
}

// The file handed over whole is the file shared, byte for byte but for its
// random identifier.
TEST(RewriteDocument, BytesOfTheirOwnAreTheSharedFile) {
  const pdf::CosDocument document = open_text(simple_document(3).build());
  // One fixed time for both calls, a day after the epoch; with a running clock the two dates could
  // differ and the bytes with them.
  const auto clock = [] { return std::uint64_t{86400}; };
  auto shared_file = rewrite_document(clock, document);
  std::vector<std::string> notes;
  auto own = rewrite_document_bytes(clock, document, notes);
  EXPECT_TRUE(notes.empty());
  ASSERT_TRUE(shared_file) << shared_file.error().text();
  ASSERT_TRUE(own) << own.error().text();
  // Overwrites the hex digits from "/ID" up to the closing bracket with zeros and keeps the
  // length, so the rest of the file is still compared byte for byte. The D of "/ID" is a hex digit
  // too: "/ID [<3F" becomes "/I0 [<00" in both texts. If no identifier is found the check fails,
  // and the loop doesn't run because npos is beyond the size.
  const auto without_id = [](std::string text) {
    const std::size_t at = text.find("/ID [<");
    EXPECT_NE(at, std::string::npos);
    for (std::size_t i = at; i < text.size() && text[i] != ']'; ++i) {
      // The cast is needed because isxdigit is undefined for negative values, which the file's
      // bytes above 0x7F would be where char is signed.
      if (std::isxdigit(static_cast<unsigned char>(text[i])) != 0) text[i] = '0';
    }
    return text;
  };
  EXPECT_EQ(without_id(std::string(own->begin(), own->end())), without_id(text_of(*shared_file)));
}

TEST(RewriteDocument, TypedPasswordsAreCleared) {
  // A password field (flag bit 14) that holds a typed password, its widget
  // showing it through a stream of its own: the written copy holds neither
  // the value nor its old appearance, and the widget's stream is redrawn.
  // A full rewrite numbers objects afresh, so the field is reached through
  // the form.
  PdfBuilder b = simple_document(1, "/AcroForm << /Fields [6 0 R] >>");
  // With one page the builder has used numbers 1 to 5, so this field becomes object 6, as /Fields
  // says, and the stream after it object 7, as its /AP says. 8192 is 1 << 13, the 14th bit counted
  // from one.
  b.add("<< /FT /Tx /Ff 8192 /T (Secret) /V (hunter2) /Type /Annot /Subtype /Widget /Rect [0 0 90 20] "
        "/AP << /N 7 0 R >> >>");
  b.add(stream_body("/Type /XObject /Subtype /Form /BBox [0 0 90 20]", "BT /Helv 12 Tf (hunter2) Tj ET"));
  const pdf::CosDocument document = open_text(b.build());
  auto written = rewrite_document(nullptr, document);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(text_of(*written).find("hunter2"), std::string::npos);
  auto reread = pdf::open_document(*written, pdf::SecurityCredentials::none());
  ASSERT_TRUE(reread);
  const pdf::SharedObject root = pdf::resolve_object(*reread, *reread->trailer().get("Root"));
  ASSERT_TRUE(root->as_dictionary());
  const pdf::SharedObject form = pdf::resolve_object(*reread, *root->as_dictionary()->get("AcroForm"));
  ASSERT_TRUE(form->as_dictionary());
  const pdf::CosObject* fields = form->as_dictionary()->get("Fields");
  ASSERT_TRUE(fields && fields->as_array() && fields->as_array()->size() == 1);
  const pdf::SharedObject field = pdf::resolve_object(*reread, (*fields->as_array())[0]);
  ASSERT_TRUE(field->as_dictionary());
  // The entry has to be gone, not left behind as an empty string.
  EXPECT_EQ(field->as_dictionary()->get("V"), nullptr);
  const pdf::CosObject* ap = field->as_dictionary()->get("AP");
  ASSERT_TRUE(ap && ap->as_dictionary());
  const pdf::CosObject* normal = ap->as_dictionary()->get("N");
  // Streams in a PDF are indirect objects, so the appearance has to be a reference that leads to
  // one.
  ASSERT_TRUE(normal && normal->as_reference());
  EXPECT_TRUE(pdf::resolve_object(*reread, *normal)->as_stream());

  // What was typed into a password field of the XFA data goes back to the
  // field's default in the packet that is saved.
  PdfBuilder x = simple_document(1, "/AcroForm << /Fields [7 0 R] /XFA [(datasets) 6 0 R] >>");
  // Object 6 is the datasets packet and object 7 the field. The field's name, pw, is also the name
  // of the data element that holds the typed text.
  x.add(stream_body("", "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data>"
                        "<pw>s3cret-typed</pw><n>kept</n></xfa:data></xfa:datasets>"));
  x.add("<< /FT /Tx /Ff 8192 /T (pw) >>");
  auto xfa_written = rewrite_document(nullptr, open_text(x.build()));
  ASSERT_TRUE(xfa_written) << xfa_written.error().text();
  auto xfa_reread = pdf::open_document(*xfa_written, pdf::SecurityCredentials::none());
  ASSERT_TRUE(xfa_reread);
  const pdf::SharedObject xfa_root = pdf::resolve_object(*xfa_reread, *xfa_reread->trailer().get("Root"));
  const pdf::SharedObject xfa_form = pdf::resolve_object(*xfa_reread, *xfa_root->as_dictionary()->get("AcroForm"));
  const pdf::SharedObject packets = pdf::resolve_object(*xfa_reread, *xfa_form->as_dictionary()->get("XFA"));
  // The XFA array alternates names and packets, so the one pair makes two entries and the stream
  // is at index 1.
  ASSERT_TRUE(packets->as_array() && packets->as_array()->size() == 2);
  const pdf::SharedObject packet = pdf::resolve_object(*xfa_reread, (*packets->as_array())[1]);
  ASSERT_TRUE(packet->as_stream());
  auto data = pdf::decode_stream(*packet->as_stream(), 1 << 20);
  ASSERT_TRUE(data);
  // The field has no /DV, so its default is empty and pw stays as an element without text. Its
  // neighbour n shows that other data is kept as it was.
  EXPECT_EQ(std::string(data->begin(), data->end()),
            "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data>"
            "<pw></pw><n>kept</n></xfa:data></xfa:datasets>");

  // Ordinary form fields are written as usual.
  PdfBuilder plain = simple_document(1, "/AcroForm << /Fields [6 0 R] >>");
  plain.add("<< /FT /Tx /T (Name) /V (Ana) /Type /Annot /Subtype /Widget /Rect [0 0 9 9] >>");
  const pdf::CosDocument plain_document = open_text(plain.build());
  EXPECT_TRUE(rewrite_document(nullptr, plain_document));
  auto unchanged = clear_xfa_passwords(plain_document);
  ASSERT_TRUE(unchanged);
  // The call succeeds but its value is false: there was no password to clear.
  EXPECT_FALSE(*unchanged);
}

TEST(RewriteDocument, UncountablePageTree) {
  PdfBuilder b;
  // The page tree stands directly in the catalog, not behind a reference, and has no pages. The
  // file still opens; it is the rewrite that refuses it.
  b.add("<< /Type /Catalog /Pages << /Type /Pages /Kids [] /Count 0 >> >>");
  auto written = rewrite_document(nullptr, open_text(b.build()));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, EngineErrorKind::Organize);
  EXPECT_EQ(written.error().text(), "the document has no page tree");
}

TEST(SourceToPdf, PdfPassesThroughUnchanged) {
  const auto bytes = shared(simple_document(1).build());
  EngineSession session = session_new();
  auto converted = convert_office_to_pdf(session, 0, "in.pdf", bytes);
  ASSERT_TRUE(converted);
  // Compares the shared pointers, so the very buffer passed in has to come back, not an equal
  // copy.
  EXPECT_EQ(*converted, bytes);
  // PDF bytes sent as an image are no image format.
  auto image = convert_office_to_pdf(session, 1, "photo.png", bytes);
  ASSERT_FALSE(image);
  // The error is a variant, so the test first makes sure that it holds an EngineError before
  // reading its kind and text.
  const auto* error = std::get_if<EngineError>(&image.error());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, EngineErrorKind::Detail);
  EXPECT_EQ(error->text(), "photo.png: use a PNG, JPEG, JPEG 2000, TIFF, GIF or BMP image");
  auto broken = convert_office_to_pdf(session, 0, "broken.pdf", shared("%PDF-1.4\nnothing"));
  ASSERT_FALSE(broken);
  const auto* could_not = std::get_if<EngineError>(&broken.error());
  ASSERT_TRUE(could_not);
  EXPECT_EQ(could_not->kind, EngineErrorKind::CouldNotUse);
  // Only the start of the message is fixed; what follows is the reason for the failed open.
  EXPECT_EQ(could_not->text().rfind("couldn't use broken.pdf: ", 0), 0u) << could_not->text();
}

TEST(SourceToPdf, TextFilesPickTheirFace) {
  EngineSession session = session_new();
  // Latin-1 text in Helvetica, Cyrillic in the built-in face: both become
  // documents that open again.
  for (const char* text : {"hello\fol\xC3\xA1", "line one\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"}) {
    SCOPED_TRACE(text);
    auto converted = convert_office_to_pdf(session, 2, "notes.txt", shared(text));
    ASSERT_TRUE(converted);
    auto reopened = varnosta::pdf::open_document(*converted, varnosta::pdf::SecurityCredentials::none());
    EXPECT_TRUE(reopened);
  }
  // A Chinese character on the third line: neither face draws it, and the
  // message carries no file name.
  auto refused = convert_office_to_pdf(session, 2, "notes.txt", shared("one\nП\nab\xE4\xB8\xAD" "c"));
  ASSERT_FALSE(refused);
  const auto* error = std::get_if<EngineError>(&refused.error());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, EngineErrorKind::Detail);
  EXPECT_EQ(error->text(),
            "neither Helvetica nor the bundled Inter face can draw \"\xE4\xB8\xAD\" (U+4E2D) in the text (line 3); "
            "only Latin, Greek and Cyrillic letters can be written there for now");
}

TEST(SourceToPdf, EncryptedSources) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const std::string plain = simple_document(1).build();
  EngineSession session = session_new();
  TempDir dir;
  write_file(dir.file("in.pdf"), plain);
  struct Case {
    const char* arguments;
    const char* expected;
  };
  // The arguments are user password, owner password and key length. An empty user password lets
  // the file open without one, so there only the permissions decide, and denying either extraction
  // or assembly is enough for a refusal. A null expected text means that the source is accepted.
  const Case cases[] = {
      {"user owner 256", "couldn't use s.pdf: it is password-protected"},
      {"'' owner 256 --extract=n", "couldn't use s.pdf: its security settings don't allow copying pages"},
      {"'' owner 256 --assemble=n", "couldn't use s.pdf: its security settings don't allow copying pages"},
      {"'' owner 256", nullptr},
  };
  for (const Case& c : cases) {
    const ToolResult r = run_tool(std::string("qpdf --encrypt ") + c.arguments + " -- " +
                                  dir.file("in.pdf").string() + " " + dir.file("out.pdf").string());
    // Each round writes the same out.pdf, so the test stops here if qpdf fails; otherwise the file
    // of the round before would be read.
    ASSERT_EQ(r.status, 0) << r.output;
    const auto bytes = shared(read_file(dir.file("out.pdf")));
    auto converted = convert_office_to_pdf(session, 0, "s.pdf", bytes);
    if (c.expected == nullptr) {
      EXPECT_TRUE(converted) << c.arguments;
      continue;
    }
    ASSERT_FALSE(converted) << c.arguments;
    EXPECT_EQ(std::get<EngineError>(converted.error()).text(), c.expected);
  }
}

}  // namespace
