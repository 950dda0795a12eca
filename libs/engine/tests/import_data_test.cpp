/*
 * Feeds small hand-made inputs to the import and source-opening helpers and compares the results
 * with exact texts. A data file is sorted into one of four outcomes, which the first test flattens
 * to strings so that one table can hold them all. The reading of the encoding label and the choice
 * between XFA data and other XML are then tested on their own. The remaining tests pin the wording
 * users see: notices collected on a document, escaped text, and errors wrapped with their context.
 */
#include "engine/import_data.hpp"

#include "engine/source_documents.hpp"
#include "pdf/document.hpp"
#include "pdf/open_document.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace varnosta::engine;
namespace pdf = varnosta::pdf;

// The span only borrows the string's storage, so the string must live as long as the span is used;
// the table entries below do.
std::span<const std::uint8_t> bytes(const std::string& text) {
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The last return takes whatever the three checks above it did not match, so an alternative added
// to the variant would also read "no xfa" here until it gets its own line.
std::string describe(const ImportDataKind& kind) {
  if (const auto* c = std::get_if<XfaDataCandidate>(&kind)) return "text:" + c->text;
  if (const auto* n = std::get_if<NotText>(&kind)) return "not text:" + n->message;
  if (std::holds_alternative<FdfData>(kind)) return "fdf";
  return "no xfa";
}

TEST(ImportData, Classification) {
  // The byte E9 starts a three-byte sequence in UTF-8, and the "<" after it cannot continue one,
  // so this text is certain not to be UTF-8.
  const std::string not_utf8 = "<?xml version=\"1.0\" encoding=\"Windows-1252\"?><a>\xE9</a>";
  struct Case {
    bool has_xfa;
    std::string data;
    std::string expected;
  };
  // The two windows-1250 cases differ in their bytes: with E9 the text itself is refused, while
  // pure ASCII is readable and only the label is refused. The UTF-16 cases pass a length because
  // their zero bytes would otherwise end the string: 00 3C 00 61 00 3E after the mark FE FF gives
  // "<a>", and 3C 00 first means low byte first. The literals are split before "a" and "b" because
  // those are hex digits and would join the escape.
  const Case cases[] = {
      // Without XFA packets the file is not looked at, whatever it holds.
      {false, "<?xml version='1.0' encoding='koi8-r'?><x/>", "no xfa"},
      {true, "%FDF-1.2 rest", "fdf"},
      {true, "<data>ok</data>", "text:<data>ok</data>"},
      // Spaces around the equals sign: no declaration, taken as UTF-8.
      {true, "<?xml version='1.0' encoding = 'latin1'?><a/>",
       "text:<?xml version='1.0' encoding = 'latin1'?><a/>"},
      // Windows-1252 in any case, not UTF-8: read as ISO-8859-1.
      {true, not_utf8,
       "text:<?xml version=\"1.0\" encoding=\"Windows-1252\"?><a>\xC3\xA9</a>"},
      {true, "<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>\xE9</a>",
       "not text:the data file is not UTF-8, UTF-16 or ISO-8859-1 text"},
      {true, "<?xml version=\"1.0\" encoding=\"Windows-1250\"?><a/>",
       "not text:the data file's encoding \"windows-1250\" is not supported (UTF-8, UTF-16 and "
       "ISO-8859-1 are)"},
      {true, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a/>",
       "not text:the data file's encoding \"iso-8859-1\" is not supported (UTF-8, UTF-16 and "
       "ISO-8859-1 are)"},
      {true, "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a/>",
       "text:<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a/>"},
      {true, std::string("\xFE\xFF\x00<\x00" "a\x00>", 8), "text:<a>"},
      {true, std::string("<\x00" "b\x00>\x00", 6), "text:<b>"},
      {true, std::string("\xFE\xFF\x00", 3), "not text:the data file is not UTF-8, UTF-16 or ISO-8859-1 text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(classify_import_data(c.has_xfa, bytes(c.data))), c.expected) << c.data;
  }
}

TEST(ImportData, EncodingLabel) {
  // The label comes back trimmed and in lower case.
  EXPECT_EQ(read_xml_encoding_label("<?xml version='1.0' encoding=' UTF-8 '?>"), "utf-8");
  // A byte order mark and white space may stand before the declaration.
  EXPECT_EQ(read_xml_encoding_label("\xEF\xBB\xBF  \n<?xml encoding=\"Latin1\"?>"), "latin1");
  EXPECT_FALSE(read_xml_encoding_label("<?xml version='1.0'?>"));
  EXPECT_FALSE(read_xml_encoding_label("<?xml encoding='utf-8'"));  // no "?>"
  EXPECT_FALSE(read_xml_encoding_label("<root encoding='utf-8'?>"));
  // Nothing stands between the equals sign and the end of the declaration, so there is no label.
  EXPECT_FALSE(read_xml_encoding_label("<?xml encoding=?>"));
  // The first character after the equals sign is the quote, whatever it is.
  EXPECT_EQ(read_xml_encoding_label("<?xml encoding=xUTF-8x?>"), "utf-8");
  // A quote without its end runs to the end of the declaration.
  EXPECT_EQ(read_xml_encoding_label("<?xml encoding='utf-16 ?>"), "utf-16");
  // Only the first 256 bytes count.
  EXPECT_FALSE(read_xml_encoding_label(std::string(300, ' ').append("<?xml encoding='utf-8'?>")));
  // A 257th byte that continues a character: no answer.
  std::string split = "<?xml encoding='utf-8'?>" + std::string(231, 'a') + "\xC3\xA9";
  // The declaration has 24 bytes and the filler 231, so C3 is byte 256 and A9 is byte 257: a cut
  // after 256 bytes falls inside the character. The assertion keeps that position right if the
  // text is edited.
  ASSERT_EQ(split.size(), 257u);
  EXPECT_FALSE(read_xml_encoding_label(split));
}

TEST(ImportData, XfaDataOrFormData) {
  // The declaration, the doctype and the comments are passed over, and the root counts by its name
  // without the prefix.
  EXPECT_FALSE(is_xfa_data_xml(
      "<?xml version='1.0'?><!DOCTYPE x><!-- a --><!-- b -->\n<f:xfdf xmlns:f='x'/>"));
  EXPECT_FALSE(is_xfa_data_xml("<?xml version='1.0'?><!DOCTYPE x><!-- one --><!-- two --><fields/>"));
  EXPECT_TRUE(is_xfa_data_xml("<?xml version='1.0'?><xfa:datasets xmlns:xfa='x'/>"));
  // A root with an unfamiliar name is taken as XFA data; only particular names are turned away.
  EXPECT_TRUE(is_xfa_data_xml("\xEF\xBB\xBF  <myForm><a/></myForm>"));
  EXPECT_FALSE(is_xfa_data_xml("<!-- never ends <data/>"));
  EXPECT_FALSE(is_xfa_data_xml("<html><body/></html>"));
  EXPECT_FALSE(is_xfa_data_xml("<body/>"));
  // A prefix with no name after it is no usable root.
  EXPECT_FALSE(is_xfa_data_xml("<p:/>"));
  EXPECT_FALSE(is_xfa_data_xml("data"));
}

TEST(ImportData, CommentsWithoutAppearanceNotice) {
  pdf::CosDocument document = pdf::new_document();
  // An empty list must not leave a notice, or each import would report something.
  note_comments_without_appearance(document, {});
  EXPECT_TRUE(document.notices().empty());
  const std::vector<std::string> one = {"Note on page 1"};
  note_comments_without_appearance(document, one);
  ASSERT_EQ(document.notices().size(), 1u);
  EXPECT_EQ(document.notices()[0],
            "imported 1 comment without the appearance the file gave it (Varnosta draws it where "
            "it can; it may look different or not show): Note on page 1");
  // Five names are written out and the rest counted: 7 - 5 = 2 more. The tab in the first name
  // appears as a backslash and a "t".
  const std::vector<std::string> seven = {"a\tb", "b", "c", "d", "e", "f", "g"};
  note_comments_without_appearance(document, seven);
  // Notices add up on the document, so this one follows the one from the single comment.
  EXPECT_EQ(document.notices()[1],
            "imported 7 comments without the appearance the file gave them (Varnosta draws it "
            "where it can; it may look different or not show): a\\tb; b; c; d; e; and 2 more");
}

TEST(ImportData, NoticeTextEscapes) {
  const std::string long_text(300, 'x');
  EXPECT_EQ(escape_notice_text(long_text), std::string(200, 'x').append("\u2026"));
  // Exactly 200 characters is still within the limit, so no ellipsis is added.
  EXPECT_EQ(escape_notice_text(std::string(200, 'y')), std::string(200, 'y'));
  EXPECT_EQ(escape_notice_text("a\nb\rc\x01\x7F\u2028"), "a\\nb\\rc\\u{1}\\u{7f}\\u{2028}");
}

TEST(ImportData, XfaImportErrors) {
  // A failure gets the sentence about the edited document put before its own text; a success
  // passes through with its counts unchanged.
  auto failed = xfa_import_error(std::unexpected(varnosta::xfa::XfaError::not_xfa_form()));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(),
            "the edited document could not be written: the document is not an XFA form");
  varnosta::xfa::ImportOutcome done;
  done.imported_elements = 3;
  auto passed = xfa_import_error(done);
  ASSERT_TRUE(passed);
  EXPECT_EQ(passed->imported_elements, 3u);
}

TEST(SourceDocuments, ErrorTexts) {
  // The outer parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ((SourceOpenError{SourceOpenErrorKind::PasswordProtected, {}}.text()),
            "it is password-protected");
  EXPECT_EQ((SourceOpenError{SourceOpenErrorKind::WrongPassword, {}}.text()), "the password is wrong");
  EXPECT_EQ((SourceOpenError{SourceOpenErrorKind::CopyingNotAllowed, {}}.text()),
            "its security settings don't allow copying pages");
  // Adding the file name also turns the source error into an engine error.
  auto named = source_error_with_name(std::unexpected(SourceOpenError{SourceOpenErrorKind::PasswordProtected, {}}),
                                      "in.pdf");
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().kind, EngineErrorKind::CouldNotUse);
  EXPECT_EQ(named.error().text(), "couldn't use in.pdf: it is password-protected");
  // Three bytes of "x" are no PDF, so the error is a general message and none of the password
  // kinds.
  auto garbage = open_comment_source(std::make_shared<const pdf::ByteBuffer>(3, 'x'));
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, SourceOpenErrorKind::Message);
}

}  // namespace
