/*
 * Checks how an analysis judges what was added to a PDF after signing: it compares the signed
 * revision with the current file and returns a verdict, an ordered list of change categories and a
 * few flags about comments. The usual path starts from a vector of object bodies, turns it into
 * the signed file with make_pdf, puts an update behind it with append or a similar helper, and
 * passes both texts to analyse, which opens them and calls sign::analyse_changes. A body's place
 * in its vector fixes its object number, so inserting one renumbers what follows and breaks the
 * references written as text. Tables of cases often hold the update constant and vary what else
 * uses the changed object, because that decides the verdict. Tests near the end write their
 * cross-reference data by hand or call the comparison, field lock and certification functions
 * directly.
 */
#include "sign/changes.hpp"

#include "pdf/open_document.hpp"
#include "pdf/revision_queries.hpp"

#include "incremental_update.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace sign = varnosta::sign;
using varnosta::pdf_testing::make_pdf;

using sign_testing::append;
using sign_testing::entry_line;
using sign_testing::last_startxref;
using sign_testing::size_of;

// Builds the body of a stream object and counts /Length from data, so a caller can change the
// content without keeping a number in step. The line break before endstream lies outside the
// count: "BT ET" gives /Length 5. Extra dictionary entries follow /Length and may be empty. A test
// that needs a length that disagrees with its data has to write the object by hand.
std::string stream(const std::string& entries, const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream";
}

// The value of the signed field Sig1, placed as object 9. Its byte range ends at 20 + 30 = 50,
// inside the signed file, while later_signature_dict ends at 20 + 100000 = 100020, beyond the end
// of the small files it is used with. Rows that add a signature after signing use the later one
// for that reason.
const std::string signature_dict =
    "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 30] "
    "/Contents <3082> >>";
// A signature made by a later update: its byte range reaches past the
// revision signed before it.
const std::string later_signature_dict =
    "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 100000] "
    "/Contents <3083> >>";

// Returns objects 1 to 9 in order: catalog, page tree, page, page content, font, form, the signed
// signature field, an empty text field and the signature dictionary. Object n sits at index n - 1,
// so bodies[7] is the text field 8, and the first push_back creates object 10. The text in
// catalog_extra goes inside the catalog dictionary; if it refers to a further object, such as /DSS
// 10 0 R, the caller has to supply that object.
std::vector<std::string> base_bodies(const std::string& catalog_extra = "", const std::string& sig = signature_dict) {
  return {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R " + catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
      "/Annots [7 0 R 8 0 R] >>",
      stream("", "BT /F1 12 Tf 10 10 Td (Hi) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Fields [7 0 R 8 0 R] /SigFlags 3 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig1) /V 9 0 R /Rect [0 0 100 50] /P 3 0 R /F 4 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R >>",
      sig,
  };
}

// Page object 3 as base_bodies signs it, cut off before the value of /Annots. The caller adds the
// array and the closing brackets, as in page_with + "[7 0 R] >>". The other entries must stay
// equal to those in base_bodies, otherwise an update meant to change the annotations alone would
// change the page too.
const std::string page_with = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                              "/Resources << /Font << /F1 5 0 R >> >> /Annots ";

// Runs the analysis on two texts: base is the signed revision and file is the current document,
// which carries the update behind the same bytes. With certification false the signature counts as
// an approval signature; with true, level is the permission level that the certification grants.
// The defaults are an approval signature and level 2.
sign::ChangeAnalysis analyse(const std::string& base, const std::string& file, bool certification = false,
                             std::uint8_t level = 2) {
  // Both documents are parsed afresh in each call, so nothing read for one case carries over into
  // the next.
  pdf::CosDocument current = varnosta::pdf_testing::open_text(file);
  std::optional<pdf::CosDocument> signed_revision = varnosta::pdf_testing::open_text(base);
  // The signed revision is passed as an optional because a caller may have none, which
  // WithoutTheSignedRevision tests with std::nullopt. It is moved from here and must not be read
  // afterwards.
  return sign::analyse_changes(current, std::move(signed_revision), certification, level);
}

// One row of the table below: an update, the kind of signature it is judged under and the expected
// result. Rows are written as positional initialisers, so a new member belongs at the end with a
// default, or else the existing rows shift.
struct ChangeCase {
  // Printed when the row fails and also turned into the name of its test, so two rows need
  // different texts.
  const char* what;
  // Object number to new body. A number the base file uses, 1 to 9, redefines that object; 10 and
  // above add one.
  std::map<int, std::string> objects;
  // Further trailer entries for the update, such as /Info 10 0 R. A /Root given here needs the
  // special treatment in the test body.
  std::string trailer;
  bool certification;
  std::uint8_t level;
  sign::ChangeVerdict verdict;
  // Expected categories in the order the analysis reports them. These are views, so the names they
  // refer to must outlive the table.
  std::vector<std::string_view> categories;
  std::string catalog_extra = "";
};

using sign::ChangeVerdict;
namespace category = sign::change_category;

// The same update often appears under several settings, so that the row pairs show where a limit
// lies. Filling object 8 with /V (Bob) is permitted for an approval signature and at certification
// level 2, and refused at level 1, with form_fill as the category each time. The category tells
// what changed and the verdict whether the signature allows it; when a rule changes, check both
// columns of the neighbouring rows as well.
const std::vector<ChangeCase> change_cases = {
    // Bytes appended that no object reads are no change.
    {"nothing changed", {}, "", false, 2, ChangeVerdict::Unchanged, {}},
    {"a text field filled",
     {{8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R /V (Bob) /AP << /N 10 0 R >> >>"},
      {10, stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "BT ET")}},
     "", false, 2, ChangeVerdict::Permitted, {category::form_fill}},
    {"a text field filled under level 1",
     {{8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R /V (Bob) >>"}},
     "", true, 1, ChangeVerdict::NotPermitted, {category::form_fill}},
    {"a text field filled under level 2",
     {{8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R /V (Bob) >>"}},
     "", true, 2, ChangeVerdict::Permitted, {category::form_fill}},
    // What a field does is no part of filling it: a script run on its
    // events, its flags, its name or its choices.
    {"a text field given a script under level 2",
     {{8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R /V (Bob) "
          "/AA << /K << /S /JavaScript /JS (app.alert(1)) >> >> >>"}},
     "", true, 2, ChangeVerdict::NotPermitted, {category::form_settings}},
    {"a text field made a password field under level 3",
     {{8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R /Ff 8192 >>"}},
     "", true, 3, ChangeVerdict::NotPermitted, {category::form_settings}},
    // A signature that locks a field sets its read-only flag as it signs.
    {"a text field made read-only under level 2",
     {{8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R /V (Bob) /Ff 1 >>"}},
     "", true, 2, ChangeVerdict::Permitted, {category::form_fill}},
    {"a text field renamed under level 2",
     {{8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /Rect [0 60 100 80] /P 3 0 R /V (Bob) >>"}},
     "", true, 2, ChangeVerdict::NotPermitted, {category::form_settings}},
    {"a text field given a script",
     {{8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R "
          "/AA << /K << /S /JavaScript /JS (app.alert(1)) >> >> >>"}},
     "", false, 2, ChangeVerdict::Permitted, {category::form_settings}},
    {"a text field filled under level 2 with its look and date",
     {{8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R /V (Bob) /M (D:20240601) "
          "/AP << /N 10 0 R >> >>"},
      {10, stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "BT ET")}},
     "", true, 2, ChangeVerdict::Permitted, {category::form_fill}},
    // What a filler draws the new look from may change with it.
    {"a text field filled under level 2 in another size and colour",
     {{8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R /V (Bob) "
          "/DA (/Helv 0 Tf 0 0 1 rg) /Q 1 /MK << /BG [1 1 1] >> >>"}},
     "", true, 2, ChangeVerdict::Permitted, {category::form_fill}},
    {"a comment added",
     {{3, page_with + "[7 0 R 8 0 R 10 0 R] >>"},
      {10, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note) >>"}},
     "", false, 2, ChangeVerdict::Permitted, {category::comments}},
    {"a comment added under level 2",
     {{3, page_with + "[7 0 R 8 0 R 10 0 R] >>"},
      {10, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note) >>"}},
     "", true, 2, ChangeVerdict::NotPermitted, {category::comments}},
    {"a comment added under level 3",
     {{3, page_with + "[7 0 R 8 0 R 10 0 R] >>"},
      {10, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note) >>"}},
     "", true, 3, ChangeVerdict::Permitted, {category::comments}},
    {"a link added",
     {{3, page_with + "[7 0 R 8 0 R 10 0 R] >>"},
      {10, "<< /Type /Annot /Subtype /Link /Rect [10 10 30 30] /A << /S /URI /URI (https://example.org) >> >>"}},
     "", false, 2, ChangeVerdict::NotPermitted, {category::links}},
    {"a widget removed from the page", {{3, page_with + "[7 0 R] >>"}}, "", false, 2, ChangeVerdict::NotPermitted,
     {category::other_changes}},
    {"annotations reordered", {{3, page_with + "[8 0 R 7 0 R] >>"}}, "", false, 2, ChangeVerdict::Permitted,
     {category::comments}},
    {"the page content replaced", {{4, stream("", "0 0 m 100 100 l S")}}, "", false, 2, ChangeVerdict::NotPermitted,
     {category::page_content}},
    {"a font of the page changed", {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}}, "", false, 2,
     ChangeVerdict::NotPermitted, {category::page_content}},
    {"the signed widget moved",
     {{7, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig1) /V 9 0 R /Rect [10 0 110 50] /P 3 0 R /F 4 >>"}},
     "", false, 2, ChangeVerdict::NotPermitted, {category::page_content}},
    {"an open action", {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /OpenAction [3 0 R /Fit] >>"}}, "",
     false, 2, ChangeVerdict::NotPermitted, {category::document_structure}},
    {"Perms added",
     {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /Perms << /DocMDP 9 0 R >> >>"}}, "", false, 2,
     ChangeVerdict::NotPermitted, {category::document_structure}},
    {"a security store added",
     {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /DSS 10 0 R >>"},
      {10, "<< /Certs [11 0 R] /VRI << /ABCD << /Cert [11 0 R] >> >> >>"},
      {11, stream("", "certificate")}},
     "", false, 2, ChangeVerdict::Permitted, {category::metadata, category::security_store}},
    {"a security store with a foreign key",
     {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /DSS 10 0 R >>"},
      {10, "<< /Certs [11 0 R] /JavaScript 12 0 R >>"},
      {11, stream("", "certificate")}},
     "", false, 2, ChangeVerdict::Permitted, {category::metadata, category::form_fill}},
    {"metadata added",
     {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /Metadata 10 0 R >>"},
      {10, stream("/Type /Metadata /Subtype /XML", "<x/>")}},
     "", false, 2, ChangeVerdict::Permitted, {category::metadata}},
    {"a form flag changed", {{6, "<< /Fields [7 0 R 8 0 R] /SigFlags 1 >>"}}, "", false, 2, ChangeVerdict::Permitted,
     {category::signature}},
    {"a form that needs appearances", {{6, "<< /Fields [7 0 R 8 0 R] /SigFlags 3 /NeedAppearances true >>"}}, "",
     false, 2, ChangeVerdict::Permitted, {category::form_settings}},
    {"a form that needs appearances under level 2",
     {{6, "<< /Fields [7 0 R 8 0 R] /SigFlags 3 /NeedAppearances true >>"}}, "", true, 2,
     ChangeVerdict::NotPermitted, {category::form_settings}},
    {"form resources that only gained a font under level 2",
     {{6, "<< /Fields [7 0 R 8 0 R] /SigFlags 3 /DR << /Font << /Helv 5 0 R >> >> >>"}}, "", true, 2,
     ChangeVerdict::Permitted, {category::form_fill}},
    {"a text field added",
     {{3, page_with + "[7 0 R 8 0 R 10 0 R] >>"},
      {6, "<< /Fields [7 0 R 8 0 R 10 0 R] /SigFlags 3 >>"},
      {10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (new) /V (PAID) /Rect [0 100 200 150] /P 3 0 R "
           "/AP << /N 11 0 R >> >>"},
      {11, stream("/Type /XObject /Subtype /Form /BBox [0 0 200 50]", "BT /F1 24 Tf (PAID) Tj ET")}},
     "", false, 2, ChangeVerdict::Permitted, {category::new_form_fields}},
    {"a text field added under level 2",
     {{3, page_with + "[7 0 R 8 0 R 10 0 R] >>"},
      {6, "<< /Fields [7 0 R 8 0 R 10 0 R] /SigFlags 3 >>"},
      {10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (new) /V (PAID) /Rect [0 100 200 150] /P 3 0 R "
           "/AP << /N 11 0 R >> >>"},
      {11, stream("/Type /XObject /Subtype /Form /BBox [0 0 200 50]", "BT /F1 24 Tf (PAID) Tj ET")}},
     "", true, 2, ChangeVerdict::NotPermitted, {category::new_form_fields}},
    {"an unsigned signature field that draws",
     {{3, page_with + "[7 0 R 8 0 R 10 0 R] >>"},
      {6, "<< /Fields [7 0 R 8 0 R 10 0 R] /SigFlags 3 >>"},
      {10, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig2) /Rect [0 100 200 150] /P 3 0 R /AP << /N 11 0 R >> >>"},
      {11, stream("/Type /XObject /Subtype /Form /BBox [0 0 200 50]", "0 0 1 rg 0 0 200 50 re f")}},
     "", false, 2, ChangeVerdict::NotPermitted, {category::unsigned_signature_appearance}},
    {"an unsigned signature field that draws under level 3",
     {{3, page_with + "[7 0 R 8 0 R 10 0 R] >>"},
      {6, "<< /Fields [7 0 R 8 0 R 10 0 R] /SigFlags 3 >>"},
      {10, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig2) /Rect [0 100 200 150] /P 3 0 R /AP << /N 11 0 R >> >>"},
      {11, stream("/Type /XObject /Subtype /Form /BBox [0 0 200 50]", "0 0 1 rg 0 0 200 50 re f")}},
     "", true, 3, ChangeVerdict::Permitted, {category::signature, category::unsigned_signature_appearance}},
    {"an unsigned signature field with a blank appearance",
     {{3, page_with + "[7 0 R 8 0 R 10 0 R] >>"},
      {6, "<< /Fields [7 0 R 8 0 R 10 0 R] /SigFlags 3 >>"},
      {10, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig2) /Rect [0 100 200 150] /P 3 0 R /AP << /N 11 0 R >> >>"},
      {11, stream("/Type /XObject /Subtype /Form /BBox [0 0 200 50]", "% DSBlank\nq Q")}},
     "", false, 2, ChangeVerdict::Permitted, {category::signature}},
    {"a catalog that needs rendering",
     {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /NeedsRendering true >>"}}, "", false, 2,
     ChangeVerdict::Permitted, {category::form_rendering}},
    {"a catalog that needs rendering under level 2",
     {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /NeedsRendering true >>"}}, "", true, 2,
     ChangeVerdict::NotPermitted, {category::form_rendering}},
    {"a new information dictionary under level 1", {{10, "<< /Producer (an editor) /ModDate (D:20240601) >>"}},
     "/Info 10 0 R", true, 1, ChangeVerdict::Permitted, {category::metadata}},
    {"a top-level field dropped", {{6, "<< /Fields [7 0 R] /SigFlags 3 >>"}}, "", false, 2,
     ChangeVerdict::NotPermitted, {category::other_changes}},
    {"a second signature in a new field",
     {{3, page_with + "[7 0 R 8 0 R 10 0 R] >>"},
      {6, "<< /Fields [7 0 R 8 0 R 10 0 R] /SigFlags 3 >>"},
      {10, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig2) /V 11 0 R /Rect [0 100 100 150] /P 3 0 R >>"},
      {11, later_signature_dict}},
     "", false, 2, ChangeVerdict::Permitted, {category::signature}},
    {"a visible second signature under level 1",
     {{3, page_with + "[7 0 R 8 0 R 10 0 R] >>"},
      {6, "<< /Fields [7 0 R 8 0 R 10 0 R] /SigFlags 3 >>"},
      {10, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig2) /V 11 0 R /Rect [0 100 100 150] /P 3 0 R >>"},
      {11, later_signature_dict}},
     "", true, 1, ChangeVerdict::NotPermitted, {category::signature}},
    {"an invisible document timestamp under level 1",
     {{3, page_with + "[7 0 R 8 0 R 10 0 R] >>"},
      {6, "<< /Fields [7 0 R 8 0 R 10 0 R] /SigFlags 3 >>"},
      {10, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (TS) /V 11 0 R /Rect [0 0 0 0] /P 3 0 R >>"},
      {11, "<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /ByteRange [0 1 2 100000] /Contents <01> >>"}},
     "", true, 1, ChangeVerdict::Permitted, {category::signature}},
    {"a page added",
     {{2, "<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 2 >>"},
      {10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}},
     "", false, 2, ChangeVerdict::NotPermitted, {category::pages_added_or_removed}},
    {"the catalog renumbered", {{10, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R >>"}}, "/Root 10 0 R", false, 2,
     ChangeVerdict::NotPermitted, {category::document_structure}},
};

// Holds no state of its own and ties ChangeCase to the parameterised test. Every row runs as a
// separate test, so a failing row does not hide the ones after it.
class ChangeTable : public testing::TestWithParam<ChangeCase> {};

// Builds the signed file, appends the row's update and compares both results. The base is always
// made from the nine common bodies, which is why the rows can speak of objects by fixed numbers.
TEST_P(ChangeTable, GivesTheVerdictAndCategories) {
  const ChangeCase& c = GetParam();
  const std::string base = make_pdf(base_bodies(c.catalog_extra));
  std::string trailer = c.trailer;
  std::string file = append(base, c.objects, trailer);
  // A row that moves the catalog brings its own /Root. Without the cut below, the update's trailer
  // dictionary would hold that key twice, and the result would depend on which one the parser
  // keeps.
  if (trailer.find("/Root") != std::string::npos) {
    // The appender writes /Root 1 0 R itself; the case's Root comes first.
    const std::size_t at = file.rfind("/Root 1 0 R");
    // The text "/Root 1 0 R" is 11 characters long. Searching from the end finds the update's
    // trailer rather than the base file's, and the row's own "/Root 10 0 R" does not match because
    // a 0 follows the 1. The trailer comes after the objects and the cross-reference table, so
    // removing bytes from it leaves their offsets valid.
    file.erase(at, 11);
  }
  const sign::ChangeAnalysis analysis = analyse(base, file, c.certification, c.level);
  EXPECT_EQ(analysis.verdict, c.verdict) << c.what;
  // The views are copied into strings to give both sides one type. Comparing whole vectors also
  // checks length and order, so an unexpected extra category fails the row.
  EXPECT_EQ(analysis.categories, std::vector<std::string>(c.categories.begin(), c.categories.end())) << c.what;
}

// Creates one test per row of change_cases, with a readable name in place of the running index
// that GoogleTest would use.
INSTANTIATE_TEST_SUITE_P(Cases, ChangeTable, testing::ValuesIn(change_cases),
                         [](const testing::TestParamInfo<ChangeCase>& case_info) {
                           std::string name;
                           // GoogleTest accepts letters, digits and underscores in such a name and
                           // refuses duplicates. "a comment added" becomes a_comment_added; two
                           // texts that differ in punctuation alone would collide.
                           for (const char* p = case_info.param.what; *p != 0; ++p) {
                             // The cast matters because std::isalnum is undefined for negative
                             // values, which a plain char can hold.
                             name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                           }
                           return name;
                         });

// Hidden page content made visible by a later update that flips its
// optional content off list: the configuration changed is no field or
// comment though its signed form carries their keys or lists it among its
// fields, nor document information though the trailer names it so, and one written to a
// reference the signed revision already named changes what the signed
// objects mean. The fields of the signed form, reached from its Fields or
// from a widget's Parent, stay fillable.
TEST(ChangeAnalysis, ShadowedContentIsNoFormFillOrComment) {
  // Builds the signed revision for one case. Object 10 is a layer, 11 the configuration that can
  // switch it off, 12 a parent field and 13 its widget on the page. With /OFF [10 0 R] the page
  // reads "approved"; once an update empties that list it reads "NOT approved", although neither
  // the page nor its content stream was touched.
  const auto bodies = [](const std::string& config, const std::string& extra) {
    std::vector<std::string> b = base_bodies();
    // The catalog names the configuration through /D 11 0 R, so whatever object 11 holds decides
    // which layers are shown.
    b[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /OCProperties << /OCGs [10 0 R] /D 11 0 R >> >>";
    // /Properties maps the name oc, used by the content stream, to layer 10. The annotations
    // include widget 13, which makes its parent 12 reachable from the page even when the form does
    // not list it.
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
           "/Properties << /oc 10 0 R >> >> /Annots [7 0 R 8 0 R 13 0 R] >>";
    // The word NOT stands inside the marked section that belongs to the layer, and "approved"
    // stands after it, so the layer governs the first word alone.
    b[3] = stream("", "/OC /oc BDC BT /F1 12 Tf 10 10 Td (NOT) Tj ET EMC BT /F1 12 Tf 40 10 Td (approved) Tj ET");
    b.push_back("<< /Type /OCG /Name (hidden) >>");
    // An empty config is written as a null object. The signed catalog then still names object 11,
    // and an update that fills that number changes what the signed reference means.
    b.push_back(config.empty() ? "null" : config);
    // The pushes from here on fix the numbers: this parent field is 12 and the widget after it is
    // 13, the two numbers that the strings above already use.
    b.push_back("<< /FT /Tx /T (parent) /Kids [13 0 R] >>");
    b.push_back("<< /Type /Annot /Subtype /Widget /Parent 12 0 R /Rect [0 90 100 110] /P 3 0 R >>");
    // The text in extra is joined directly behind "8 0 R", so a caller starts it with a space, as
    // in " 12 0 R".
    b[5] = "<< /Fields [7 0 R 8 0 R" + extra + "] /SigFlags 3 >>";
    return b;
  };
  // One configuration as signed, the update that follows and the expected result. Each row uses
  // the signed file from the lambda above and changes one role that an object plays in it.
  struct Case {
    const char* what;
    std::string config;  // object 11 as signed, empty for a null object
    // Objects written after signing, by number.
    std::map<int, std::string> update;
    // Additional references for the signed form's /Fields, with a leading space.
    std::string fields_extra;
    ChangeVerdict verdict;
    std::vector<std::string> categories;
    // Used in the trailers of both the signed file and the update, so the /Info reference itself
    // does not differ between them.
    std::string trailer = "";
    std::string object_14 = "";  // a further signed object, none when empty
  };
  // Object 12 as it was signed, with /V (Bob) added. Any other difference from the signed body
  // would make the rows that use it test more than a fill.
  const std::string parent_filled = "<< /FT /Tx /T (parent) /Kids [13 0 R] /V (Bob) >>";
  // In most rows object 11 carries something that makes it resemble a form field, a widget or
  // document information while it still controls the layer, and the update empties /OFF. Rows with
  // 70 nested brackets go deeper than the analysis collects references. In one of them object 15
  // is listed in the signed /Fields but first written by the update, and it is refused because the
  // signed use of that number cannot be ruled out.
  const std::vector<Case> cases = {
      {"a configuration with a field type", "<< /OFF [10 0 R] /FT /Tx >>", {{11, "<< /OFF [] /FT /Tx >>"}}, "",
       ChangeVerdict::NotPermitted, {"other changes"}},
      {"a configuration with form resources", "<< /OFF [10 0 R] /DR << >> >>", {{11, "<< /OFF [] /DR << >> >>"}},
       "", ChangeVerdict::NotPermitted, {"other changes"}},
      {"a configuration with a rectangle", "<< /OFF [10 0 R] /Rect [0 0 1 1] >>",
       {{11, "<< /OFF [] /Rect [0 0 1 1] >>"}}, "", ChangeVerdict::NotPermitted, {"other changes"}},
      {"a configuration that calls itself a widget", "<< /OFF [10 0 R] /Subtype /Widget >>",
       {{11, "<< /OFF [] /Subtype /Widget >>"}}, "", ChangeVerdict::NotPermitted, {"other changes"}},
      {"a configuration that is also a field of the form", "<< /OFF [10 0 R] /FT /Tx /T (cfg) >>",
       {{11, "<< /OFF [] /FT /Tx /T (cfg) >>"}}, " 11 0 R", ChangeVerdict::NotPermitted, {"other changes"}},
      {"a configuration written to a signed reference", "", {{11, "<< /ON [10 0 R] >>"}}, "",
       ChangeVerdict::NotPermitted, {"other changes"}},
      {"a configuration that is the document information", "<< /OFF [10 0 R] /Producer (x) >>",
       {{11, "<< /OFF [] /Producer (x) >>"}}, "", ChangeVerdict::NotPermitted, {"other changes"}, "/Info 11 0 R"},
      {"document information of its own changed", "<< /OFF [10 0 R] >>", {{14, "<< /Producer (y) >>"}}, "",
       ChangeVerdict::Permitted, {"metadata"}, "/Info 14 0 R", "<< /Producer (x) >>"},
      // A signed revision whose references can't all be collected proves
      // neither a new object nor the document information harmless.
      {"a field written to a signed reference of the form, beside nesting too deep", "<< /OFF [10 0 R] >>",
       {{15, "<< /FT /Tx /T (late) >>"}}, " 15 0 R", ChangeVerdict::NotPermitted, {"other changes"}, "",
       std::string(70, '[') + std::string(70, ']')},
      {"document information changed, beside nesting too deep", "<< /OFF [10 0 R] >>",
       {{14, "<< /Producer (y) /Junk " + std::string(70, '[') + std::string(70, ']') + " >>"}}, "",
       ChangeVerdict::NotPermitted, {"other changes"}, "/Info 14 0 R",
       "<< /Producer (x) /Junk " + std::string(70, '[') + std::string(70, ']') + " >>"},
      {"a parent field in the form filled", "<< /OFF [10 0 R] >>", {{12, parent_filled}}, " 12 0 R",
       ChangeVerdict::Permitted, {"form fill"}},
      {"a parent field of a page widget filled", "<< /OFF [10 0 R] >>", {{12, parent_filled}}, "",
       ChangeVerdict::Permitted, {"form fill"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> b = bodies(c.config, c.fields_extra);
    // Thirteen bodies exist at this point, so this one becomes object 14. Nothing is pushed for an
    // empty string, which leaves the number unused instead of defining it as null.
    if (!c.object_14.empty()) b.push_back(c.object_14);
    const std::string base = make_pdf(b, c.trailer);
    const sign::ChangeAnalysis analysis = analyse(base, append(base, c.update, c.trailer));
    EXPECT_EQ(analysis.verdict, c.verdict) << c.what;
    EXPECT_EQ(analysis.categories, c.categories) << c.what;
  }
}

// Applies one kind of update, a value given to parent field 10, while the rows vary where else the
// signed revision refers to that object. A use that can draw turns the fill into a refused change;
// a use that merely names the field leaves it permitted.
TEST(ChangeAnalysis, AFormNodeThatAlsoDrawsIsNoFormFill) {
  // Object 10 is a parent field of the signed form (listed in Fields, with
  // the page's widget 13 as its kid) that the signed revision may also use
  // for drawing, through a stamp's appearance (12) or an object of its own
  // (15). Filling the field while changing what that use draws is no fill.
  struct Case {
    const char* what;
    // Empty in the rows where object 10 is purely a field.
    std::string node;          // the drawing entries of object 10, as signed
    // Must repeat the entries of node that are meant to stay, since the update writes the object
    // whole.
    std::string node_changed;  // and as changed with the fill
    // Becomes /Resources of object 12, the look of stamp 11. A row that names object 10 here makes
    // the stamp draw with it.
    std::string appearance_resources = "<< >>";
    // Entries added to the stamp annotation itself, such as /OC 10 0 R, which makes its visibility
    // depend on object 10.
    std::string stamp = "";
    // A link in the chain between the drawing and object 10, or a body that cannot be fully
    // collected. The default null keeps the number taken, so that object 16 keeps its place.
    std::string object_15 = "null";
    std::string page_resources = "<< /Font << /F1 5 0 R >> >>";
    // The defaults from here on describe the refused case, so most rows end early and a row that
    // expects a permitted fill spells the verdict out.
    ChangeVerdict verdict = ChangeVerdict::NotPermitted;
    std::vector<std::string> categories = {"other changes"};
    std::string object_16 = "null";
  };
  // Take the longest chain: the stamp's look 12 names /ExtGState 15 0 R, the body of 15 is the
  // reference 16 0 R, and 16 maps /Kids to object 10. The walk has to follow a reference that
  // leads to a reference, and must not take the key Kids as a sign of a form tree. In the last row
  // a reset action, a hide action and a structure element hold the field; they refer to it without
  // drawing from it, so the fill stays permitted.
  const std::vector<Case> cases = {
      {"a graphics state of a stamp's appearance", "/Type /ExtGState /ca 1", "/Type /ExtGState /ca 0",
       "<< /ExtGState << /G0 10 0 R >> >>"},
      {"a graphics state named like a form key", "/Type /ExtGState /ca 1", "/Type /ExtGState /ca 0",
       "<< /ExtGState << /Kids 10 0 R >> >>"},
      {"a graphics state in a map object of its own", "/Type /ExtGState /ca 1", "/Type /ExtGState /ca 0",
       "<< /ExtGState 15 0 R >>", "", "<< /K 10 0 R >>"},
      {"a graphics state map reached through an object that is a reference", "/Type /ExtGState /ca 1",
       "/Type /ExtGState /ca 0", "<< /ExtGState 15 0 R >>", "", "16 0 R", "<< /Font << /F1 5 0 R >> >>",
       ChangeVerdict::NotPermitted, {"other changes"}, "<< /Kids 10 0 R >>"},
      {"the optional content membership of a stamp", "/Type /OCMD /OCGs [14 0 R] /P /AnyOn",
       "/Type /OCMD /OCGs [14 0 R] /P /AllOff", "<< >>", "/OC 10 0 R"},
      {"a tint function in a colour space array object", "/FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1",
       "/FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1", "<< /ColorSpace << /CS0 15 0 R >> >>", "",
       "[/Separation /Spot /DeviceGray 10 0 R]"},
      {"a graphics state, beside references nested too deep to collect", "/Type /ExtGState /ca 1",
       "/Type /ExtGState /ca 0", "<< /ExtGState << /G0 10 0 R >> >>", "", std::string(70, '[') + std::string(70, ']')},
      {"the font map of the page", "/F1 5 0 R", "/F1 5 0 R /F2 5 0 R", "<< >>", "", "null",
       "<< /Font 10 0 R >>", ChangeVerdict::NotPermitted, {"page content"}},
      {"a parent field used nowhere else", "", "", "<< >>", "", "null", "<< /Font << /F1 5 0 R >> >>",
       ChangeVerdict::Permitted, {"form fill"}},
      {"a parent field the structure tree and an action also hold", "", "", "<< >>",
       "/A << /S /ResetForm /Fields [10 0 R] /Next << /S /Hide /T 10 0 R >> >>",
       "<< /Type /StructElem /S /Form /K [<< /Type /OBJR /Obj 10 0 R >>] >>", "<< /Font << /F1 5 0 R >> >>",
       ChangeVerdict::Permitted, {"form fill"}},
  };
  for (const Case& c : cases) {
    // The pushes below give these numbers: 10 the parent field, 11 the stamp, 12 its look, 13 the
    // field's widget, 14 a layer, and 15 and 16 the bodies chosen by the row.
    std::vector<std::string> b = base_bodies();
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources " + c.page_resources +
           " /Annots [7 0 R 8 0 R 11 0 R 13 0 R] >>";
    // Field 10 is listed in the signed form, so a refusal cannot come from the field being unknown
    // to the form.
    b[5] = "<< /Fields [7 0 R 8 0 R 10 0 R] /SigFlags 3 >>";
    // The field's own entries come first and the drawing entries last, so one dictionary serves
    // both purposes.
    b.push_back("<< /FT /Tx /T (payer) /Kids [13 0 R] " + c.node + " >>");
    b.push_back("<< /Type /Annot /Subtype /Stamp /Rect [10 40 190 100] /P 3 0 R /F 4 " + c.stamp +
                " /AP << /N 12 0 R >> >>");
    // The content selects the state G0 before it paints the word VOID. Where G0 is object 10,
    // changing /ca from 1 to 0 makes the word invisible.
    b.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 180 60] /Resources " + c.appearance_resources,
                       "/G0 gs 1 0 0 rg BT /F1 40 Tf 10 15 Td (VOID) Tj ET"));
    // The widget carries no value of its own; it takes the value from its parent 10.
    b.push_back("<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [10 120 150 140] /P 3 0 R >>");
    b.push_back("<< /Type /OCG /Name (void) >>");
    b.push_back(c.object_15);
    b.push_back(c.object_16);
    const std::string base = make_pdf(b);
    // The update writes object 10 alone: the signed field entries, the new value and the row's
    // changed drawing entries.
    const std::string filled = append(base, {{10, "<< /FT /Tx /T (payer) /Kids [13 0 R] /V (Bob) " + c.node_changed + " >>"}});
    const sign::ChangeAnalysis analysis = analyse(base, filled);
    EXPECT_EQ(analysis.verdict, c.verdict) << c.what;
    EXPECT_EQ(analysis.categories, c.categories) << c.what;
  }
}

// An unsigned signature field added with a blank normal appearance that
// paints when the pointer rests on it (R) or presses it (D): viewers show
// those in its place, so it draws on the page all the same.
TEST(ChangeAnalysis, AnUnsignedFieldDrawsThroughItsOtherAppearances) {
  // The signed file has no second signature field; the update brings in the field, its widget and
  // both looks.
  const std::string base = make_pdf(base_bodies());
  // Paints nothing: the content is a PDF comment and a saved and restored graphics state. The
  // table above expects a field whose sole look is like this to be permitted.
  const std::string blank =
      stream("/Type /XObject /Subtype /Form /BBox [0 0 200 50]", "% DSBlank\nq Q");
  // Fills the whole box of 200 by 50 units with blue, so it cannot pass for blank.
  const std::string drawn =
      stream("/Type /XObject /Subtype /Form /BBox [0 0 200 50]", "0 0 1 rg 0 0 200 50 re f");
  // The two shapes an appearance entry can take: /R names the stream directly, while /D holds a
  // dictionary of states whose member On names it. Both lead to object 12, so an analysis that
  // stops at /N or does not look into states would miss one of them.
  for (const std::string looks : {"/R 12 0 R", "/D << /On 12 0 R >>"}) {
    // Field 10 is added to the page and to the form without a /V, so it is unsigned. Its normal
    // look is the blank object 11, which leaves the other appearance as the one thing that can
    // cause a refusal.
    const std::string file = append(
        base,
        {{3, page_with + "[7 0 R 8 0 R 10 0 R] >>"},
         {6, "<< /Fields [7 0 R 8 0 R 10 0 R] /SigFlags 3 >>"},
         {10,
          "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig2) /Rect [0 100 200 150] /P 3 0 R "
          "/AP << /N 11 0 R " +
              looks + " >> >>"},
         {11, blank},
         {12, drawn}});
    const sign::ChangeAnalysis analysis = analyse(base, file);
    EXPECT_EQ(analysis.verdict, ChangeVerdict::NotPermitted) << looks;
    EXPECT_EQ(analysis.categories,
              std::vector<std::string>{"unsigned signature field drawn on the page"})
        << looks;
  }
}

// A signature field written as a field and its widget: the signed field
// (Sig1) keeps its value and its look, and the empty one (Sig2) draws only
// with a signature of its own, as when the field is its widget.
TEST(ChangeAnalysis, AFieldAndItsWidgetAreJudgedAsOneDictionary) {
  // Splits the signature field of the common bodies in two: object 7 keeps name and value, and the
  // new object 10 is its widget. Field 12 and widget 13 form a second, unsigned pair built the
  // same way.
  std::vector<std::string> bodies = base_bodies();
  const std::string widget_prefix = "<< /Type /Annot /Subtype /Widget /Rect ";
  // The page lists the widgets 10 and 13 and not their fields, while the form lists the fields 7
  // and 12. The analysis has to join them through /Parent and /Kids.
  bodies[2] = page_with + "[10 0 R 8 0 R 13 0 R] >>";
  bodies[5] = "<< /Fields [7 0 R 8 0 R 12 0 R] /SigFlags 3 >>";
  bodies[6] = "<< /FT /Sig /T (Sig1) /V 9 0 R /Kids [10 0 R] >>";
  // Ends in the middle of the appearance dictionary. The caller supplies the value of /N, closes
  // /AP and then closes the widget: "11 0 R >> >>" restores the signed state, and text between the
  // two closings adds entries to the widget.
  const std::string signed_widget =
      widget_prefix + "[0 0 100 50] /P 3 0 R /F 4 /Parent 7 0 R /AP << /N ";
  // Cut off at the same point, for the widget of the unsigned field.
  const std::string empty_widget =
      widget_prefix + "[0 90 100 140] /P 3 0 R /F 4 /Parent 12 0 R /AP << /N ";
  // From here the pushes create 10 the signed widget, 11 its look, 12 the empty field, 13 its
  // widget and 14 a blank look. Updates use 15 and 16.
  bodies.push_back(signed_widget + "11 0 R >> >>");
  bodies.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 100 50]",
                          "BT /F1 9 Tf 2 20 Td (Alice: 100) Tj ET"));
  bodies.push_back("<< /FT /Sig /T (Sig2) /Kids [13 0 R] >>");
  bodies.push_back(empty_widget + "14 0 R >> >>");
  bodies.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 100 50]", "% DSBlank\nq Q"));
  const std::string base = make_pdf(bodies);
  // Differs from the signed look 11 in the amount that it shows, 9000 in place of 100, and so
  // stands for a visible change with no change of the field's value.
  const std::string drawn = stream("/Type /XObject /Subtype /Form /BBox [0 0 100 50]",
                                   "BT /F1 9 Tf 2 20 Td (Alice: 9000) Tj ET");
  struct Case {
    const char* what;
    std::map<int, std::string> update;
    bool certification;
    std::uint8_t level;
    ChangeVerdict verdict;
    std::vector<std::string> categories;
  };
  // Widget 13 is given the look 15 in three rows. Without a value in field 12 this is refused for
  // an approval signature and permitted at level 3; with /V 16 0 R in the same update it is
  // permitted as a signature and a fill. In the row with another state, /N becomes a dictionary
  // and /AS /Off selects object 15, so the signed look is still named in the file but no longer
  // shown.
  const Case cases[] = {
      {"the signed widget drawn anew",
       {{10, signed_widget + "15 0 R >> >>"}, {15, drawn}},
       false,
       2,
       ChangeVerdict::NotPermitted,
       {"page content"}},
      {"the signed widget drawn anew under level 2",
       {{10, signed_widget + "15 0 R >> >>"}, {15, drawn}},
       true,
       2,
       ChangeVerdict::NotPermitted,
       {"page content"}},
      {"the signed widget given another state",
       {{10, signed_widget + "<< /On 11 0 R /Off 15 0 R >> >> /AS /Off >>"}, {15, drawn}},
       false,
       2,
       ChangeVerdict::NotPermitted,
       {"page content"}},
      {"the signed widget given a script",
       {{10, signed_widget + "11 0 R >> /AA << /E << /S /JavaScript /JS (app.alert(1)) >> >> >>"}},
       false,
       2,
       ChangeVerdict::NotPermitted,
       {"page content"}},
      {"the signed field given another signature",
       {{7, "<< /FT /Sig /T (Sig1) /V 15 0 R /Kids [10 0 R] >>"}, {15, later_signature_dict}},
       false,
       2,
       ChangeVerdict::NotPermitted,
       {"other changes"}},
      {"the signed field's value removed",
       {{7, "<< /FT /Sig /T (Sig1) /Kids [10 0 R] >>"}},
       false,
       2,
       ChangeVerdict::NotPermitted,
       {"other changes"}},
      {"the empty widget drawn unsigned",
       {{13, empty_widget + "15 0 R >> >>"}, {15, drawn}},
       false,
       2,
       ChangeVerdict::NotPermitted,
       {"unsigned signature field drawn on the page"}},
      {"the empty widget drawn unsigned under level 3",
       {{13, empty_widget + "15 0 R >> >>"}, {15, drawn}},
       true,
       3,
       ChangeVerdict::Permitted,
       {"unsigned signature field drawn on the page"}},
      {"the empty field signed with its look",
       {{12, "<< /FT /Sig /T (Sig2) /V 16 0 R /Kids [13 0 R] >>"},
        {13, empty_widget + "15 0 R >> >>"},
        {15, drawn},
        {16, later_signature_dict}},
       false,
       2,
       ChangeVerdict::Permitted,
       {"signature", "form fill"}},
  };
  for (const Case& c : cases) {
    // The update needs no extra trailer entries, since the rows change objects and leave the
    // catalog and the document information alone.
    const sign::ChangeAnalysis analysis =
        analyse(base, append(base, c.update), c.certification, c.level);
    EXPECT_EQ(analysis.verdict, c.verdict) << c.what;
    EXPECT_EQ(analysis.categories, c.categories) << c.what;
  }
}

// Evidence added to the security store's lists is permitted at every
// level. A page's content array prepared before signing to be one of those
// lists as well draws what it gains: that is no evidence.
TEST(ChangeAnalysis, AStoreListThatIsAlsoPageContentIsNoStore) {
  // Sets up one array with two roles: object 11 is both the page's /Contents and the store's
  // /Certs list. Object 12 is an ordinary list of the store and serves as the counterexample.
  std::vector<std::string> bodies = base_bodies();
  bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /DSS 10 0 R >>";
  // /Contents refers to the array 11 and not to stream 4 directly. That is what lets an array that
  // grows add drawing to the page.
  bodies[2] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 11 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> /Annots [7 0 R 8 0 R] >>";
  // The pushes from here create 10 the store, 11 the shared array, 12 the revocation lists and 13
  // the one list signed with them. Object 14 is left for the updates.
  bodies.push_back("<< /Certs 11 0 R /CRLs 12 0 R >>");
  bodies.push_back("[4 0 R]");
  bodies.push_back("[13 0 R]");
  bodies.push_back(stream("", "revocation list"));
  const std::string base = make_pdf(bodies);
  const std::string drawn = stream("", "BT /F1 30 Tf 10 100 Td (VOID) Tj ET");
  struct Case {
    const char* what;
    std::map<int, std::string> update;
    ChangeVerdict verdict;
    std::vector<std::string> categories;
  };
  // Both updates have the same form: an array named by the store gains a reference to a new stream
  // 14. What else uses the array decides the outcome, not the kind of edit.
  const Case cases[] = {
      {"a revocation list added",
       {{12, "[13 0 R 14 0 R]"}, {14, stream("", "another list")}},
       ChangeVerdict::Permitted,
       {"document security store"}},
      {"the content array grown",
       {{11, "[4 0 R 14 0 R]"}, {14, drawn}},
       ChangeVerdict::NotPermitted,
       {"other changes"}},
  };
  for (const Case& c : cases) {
    // Level 1 is the strictest of the levels used here. Running both kinds of signature shows that
    // the permitted row does not owe its result to a lenient setting and that the refused one is
    // refused for both.
    for (const bool certification : {false, true}) {
      const sign::ChangeAnalysis analysis = analyse(base, append(base, c.update), certification, 1);
      EXPECT_EQ(analysis.verdict, c.verdict) << c.what << certification;
      EXPECT_EQ(analysis.categories, c.categories) << c.what << certification;
    }
  }
}

// The same holds for what the signed annotations draw: a state map of a
// widget's appearance, prepared before signing to be the store's map of
// validation data as well, gains a state that its content already names
// and that hides what it draws.
TEST(ChangeAnalysis, AStoreMapThatAnAppearanceDrawsFromIsNoStore) {
  // Gives one dictionary two roles: object 11 is the store's /VRI map and also the /ExtGState map
  // of the text field's look 16. The list 12 belongs to the store alone.
  std::vector<std::string> bodies = base_bodies("/DSS 10 0 R");
  bodies[7] =
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R /AP << /N "
      "16 0 R >> >>";
  // The numbers that follow are 10 the store, 11 the shared map, 12 the list, 13 the state GS0, 14
  // a revocation list, 15 the invisible state and 16 the look.
  bodies.push_back("<< /VRI 11 0 R /CRLs 12 0 R >>");
  bodies.push_back("<< /GS0 13 0 R >>");
  bodies.push_back("[14 0 R]");
  bodies.push_back("<< /Type /ExtGState >>");
  bodies.push_back(stream("", "revocation list"));
  // Already part of the signed file, though nothing refers to it yet. The update can therefore
  // bring it into use by writing object 11 alone, without adding an object.
  bodies.push_back("<< /Type /ExtGState /CA 0 /ca 0 >>");
  // The content selects GS1, a name the signed map does not hold, and then paints a blue box. As
  // signed, the selection has no state to apply.
  bodies.push_back(
      stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /ExtGState 11 0 R >>",
             "/GS1 gs 0 0 1 rg 0 0 100 20 re f"));
  const std::string base = make_pdf(bodies);
  // The control update: the list grows by stream 17, the first number that is free after the
  // bodies above.
  const std::string added_list =
      append(base, {{12, "[14 0 R 17 0 R]"}, {17, stream("", "another list")}});
  // Adds GS1 as a name for object 15, whose alpha values are 0. The look's existing content then
  // paints its box with no opacity, although the look itself is byte for byte as signed.
  const std::string hidden = append(base, {{11, "<< /GS0 13 0 R /GS1 15 0 R >>"}});
  for (const bool certification : {false, true}) {
    const sign::ChangeAnalysis listed = analyse(base, added_list, certification, 1);
    EXPECT_EQ(listed.verdict, ChangeVerdict::Permitted) << certification;
    EXPECT_EQ(listed.categories, std::vector<std::string>{"document security store"})
        << certification;
    const sign::ChangeAnalysis drawn = analyse(base, hidden, certification, 1);
    EXPECT_EQ(drawn.verdict, ChangeVerdict::NotPermitted) << certification;
    EXPECT_EQ(drawn.categories, std::vector<std::string>{"other changes"}) << certification;
  }
}

// An update that writes only a trailer can still delete: a /Size lowered
// below the signed revision's objects leaves them out for a viewer that
// honours it, which then shows another document than the one signed.
TEST(ChangeAnalysis, ATrailerThatLowersTheSizeDeletesWhatItLeavesOut) {
  // Nine objects and the free entry 0 make 10 the regular /Size of this file.
  const std::string base = make_pdf(base_bodies());
  // Builds an update without any object: a table with the free entry 0, and a trailer that points
  // back to the signed table through /Prev. The one thing that differs between the cases is the
  // value of /Size.
  const auto trailer_only = [&](int size) {
    const std::string body = "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size " +
                             std::to_string(size) + " /Root 1 0 R /Prev " +
                             std::to_string(sign_testing::last_startxref(base)) + " >>\n";
    // The appended table starts exactly where the signed file ends, so base.size() is its offset.
    // Text put between the two would make startxref wrong.
    return base + body + "startxref\n" + std::to_string(base.size()) + "\n%%EOF\n";
  };
  struct Case {
    int size;
    ChangeVerdict verdict;
    std::vector<std::string> categories;
  };
  // A number at or above /Size counts as undefined. Size 10 keeps everything and 12 merely leaves
  // room. Size 8 drops the objects 8 and 9, the text field and the signature dictionary. Size 4
  // also drops the page's content stream 4 and its font 5, which adds page content in front of the
  // other category.
  for (const Case& c :
       {Case{10, ChangeVerdict::Unchanged, {}}, Case{12, ChangeVerdict::Unchanged, {}},
        Case{8, ChangeVerdict::NotPermitted, {"other changes"}},
        Case{4, ChangeVerdict::NotPermitted, {"page content", "other changes"}}}) {
    const sign::ChangeAnalysis analysis = analyse(base, trailer_only(c.size));
    EXPECT_EQ(analysis.verdict, c.verdict) << c.size;
    EXPECT_EQ(analysis.categories, c.categories) << c.size;
  }
}

// A comment of the signed page removed uncovers what it covered: the
// analysis says so beside its verdict, which stays that of a comment
// change; deleted, it is named a change of the comments that no signature
// permits, as no deletion is. A widget taken off, or a comment added,
// removes no comment.
TEST(ChangeAnalysis, ARemovedCommentIsSaid) {
  // The signed page holds a comment, object 10, whose look 11 paints a white square. Taking it
  // away can therefore reveal something beneath it.
  std::vector<std::string> bodies = base_bodies();
  bodies[2] = page_with + "[7 0 R 8 0 R 10 0 R] >>";
  bodies.push_back(
      "<< /Type /Annot /Subtype /Square /Rect [5 5 25 25] /P 3 0 R /AP << /N 11 0 R >> >>");
  bodies.push_back(
      stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "1 1 1 rg 0 0 20 20 re f"));
  const std::string base = make_pdf(bodies);
  // The page without the comment. Objects 10 and 11 remain in the file unless the update also
  // frees them.
  const std::string off = page_with + "[7 0 R 8 0 R] >>";
  // One way for the comment to disappear, or for something else to happen to the annotations as a
  // control.
  struct Case {
    const char* what;
    std::map<int, std::string> objects;
    // Raw subsection text for the update's cross-reference table. "10 2" followed by two entries
    // of type f marks the objects 10 and 11 as free; the entry lines must keep the fixed width of
    // the format.
    std::string freed;
    bool certification;
    ChangeVerdict verdict;
    std::vector<std::string> categories;
    // The expected flag, which is independent of the verdict: it is true both in permitted and in
    // refused rows.
    bool removed;
    std::uint8_t level = 2;
  };
  // Leaving the comment out of /Annots while its object stays is an ordinary comment change,
  // permitted for an approval signature. Freeing object 10 is refused even at level 3, where
  // comments may otherwise change. When the page still names a freed object, the reference reads
  // as null, so the comment is gone although the page dictionary is as signed.
  const Case cases[] = {
      {"taken off the page", {{3, off}}, "", false, ChangeVerdict::Permitted, {"comments"}, true},
      {"taken off under level 2",
       {{3, off}},
       "",
       true,
       ChangeVerdict::NotPermitted,
       {"comments"},
       true},
      {"deleted with its look",
       {{3, off}},
       "10 2\n0000000000 00001 f \n0000000000 00001 f \n",
       false,
       ChangeVerdict::NotPermitted,
       {"comments", "other changes"},
       true},
      {"deleted, the page left naming it",
       {},
       "10 1\n0000000000 00001 f \n",
       false,
       ChangeVerdict::NotPermitted,
       {"comments"},
       true},
      {"deleted under level 3, the page left naming it",
       {},
       "10 1\n0000000000 00001 f \n",
       true,
       ChangeVerdict::NotPermitted,
       {"comments"},
       true,
       3},
      {"taken off as another is added",
       {{3, page_with + "[7 0 R 8 0 R 12 0 R] >>"},
        {12, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note) >>"}},
       "",
       false,
       ChangeVerdict::Permitted,
       {"comments"},
       true},
      {"a widget taken off instead",
       {{3, page_with + "[7 0 R 10 0 R] >>"}},
       "",
       false,
       ChangeVerdict::NotPermitted,
       {"other changes"},
       false},
      {"another comment added",
       {{3, page_with + "[7 0 R 8 0 R 10 0 R 12 0 R] >>"},
        {12, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note) >>"}},
       "",
       false,
       ChangeVerdict::Permitted,
       {"comments"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fourth argument hands the row's free entries to the update; for most rows it is empty.
    const sign::ChangeAnalysis analysis =
        analyse(base, append(base, c.objects, "", c.freed), c.certification, c.level);
    EXPECT_EQ(analysis.verdict, c.verdict);
    EXPECT_EQ(analysis.categories, c.categories);
    EXPECT_EQ(analysis.comments_removed, c.removed);
  }
}

// A comment added since signing may be permitted and still draw over what
// the signed page showed: the analysis says so when its look paints,
// opaquely, over a word, a picture or a coloured fill of the signed page,
// whatever the verdict. A look beside them, a translucent one, one hidden
// by its flags or its layer, and one over white only do not count; on a
// coloured page, nor does one of the colour it lies on. A comment the
// signed page held that was moved, shown or drawn anew since over what it
// did not cover when signed is said the same way, as changed; one that
// covers no more than it did is not.
TEST(ChangeAnalysis, ACommentAddedOverTheSignedContentIsSaid) {
  // Returns the signed file, made in one or two steps. Rows that test a comment already present at
  // signing pass it in signed_objects, which is appended as an earlier update, so the signed
  // revision may itself consist of two sections.
  const auto base_with = [](const std::string& background, const std::map<int, std::string>& signed_objects) {
    std::vector<std::string> bodies = base_bodies("/OCProperties << /OCGs [10 0 R] /D << /OFF [10 0 R] >> >>");
    // "Hi" near (10, 10), a blue square at (120, 120) and a white one at
    // (60, 120), over the background when there is one.
    bodies[3] = stream("", background + " BT /F1 12 Tf 10 10 Td (Hi) Tj ET 0 0 1 rg 120 120 40 40 re f 1 1 1 rg "
                                        "60 120 40 40 re f");
    // The layer is object 10, and the catalog's default configuration switches it off. A comment
    // with /OC 10 0 R is therefore not shown.
    bodies.push_back("<< /Type /OCG /Name (Off) >>");
    const std::string base = make_pdf(bodies);
    return signed_objects.empty() ? base : append(base, signed_objects, "", "");
  };
  // Builds the comment, object 11 in the rows, with object 12 as its look. The rectangle is given
  // as "left bottom right top". Entries in extra follow the /AP entry; rows that put a second /AP
  // there expect object 13 to be the look in force.
  const auto comment = [](const std::string& rect, const std::string& extra = "") {
    return "<< /Type /Annot /Subtype /Square /Rect [" + rect + "] /P 3 0 R /AP << /N 12 0 R >> " +
           extra + " >>";
  };
  // A look of 30 by 30 units filled with whatever colour or state paint selects. The rectangles
  // used with it also measure 30 by 30, so the look's coordinates carry over to the page without
  // scaling.
  const auto look = [](const std::string& resources, const std::string& paint) {
    return stream("/Type /XObject /Subtype /Form /BBox [0 0 30 30]" + resources,
                  paint + " 0 0 30 30 re f");
  };
  // Defines the state G with a fill alpha of 0.3. A look needs "/G gs" in its paint operators as
  // well; the resource alone has no effect.
  const std::string translucent = " /Resources << /ExtGState << /G << /ca 0.3 >> >> >>";
  // A look that paints nothing of its own, only the form `number` in it.
  const auto drawing = [](int number) {
    return stream("/Type /XObject /Subtype /Form /BBox [0 0 30 30] /Resources << /XObject << /Fm " +
                      std::to_string(number) + " 0 R >> >>",
                  "/Fm Do");
  };
  // Serves as the signed body of a nested form that an update later fills, so that the signed
  // comment shows nothing.
  const std::string empty_form = stream("/Type /XObject /Subtype /Form /BBox [0 0 30 30]", "");
  // The page with comment 11 on it. As part of an update it adds the comment; as part of
  // signed_objects it makes the comment a signed one.
  const std::string added = page_with + "[7 0 R 8 0 R 11 0 R] >>";
  // A coloured page: a pale yellow fill under everything.
  const std::string yellow = "1 1 0.8 rg 0 0 200 200 re f";
  // One placement of the comment. Members after covers have defaults, because rows about newly
  // added comments on a plain page do not need them.
  struct Case {
    const char* what;
    std::map<int, std::string> objects;
    bool certification;
    std::uint8_t level;
    ChangeVerdict verdict;
    // Expected result for comments added since signing.
    bool covers;
    // Expected result for comments that the signed page held and that were changed since.
    bool changed_covers = false;
    // What the signed page held besides, when it held the comment.
    std::map<int, std::string> signed_objects = {};
    // Drawing operators placed before the rest of the page content, so the words and the squares
    // lie on top.
    std::string background = "";
  };
  // The words start at x = 10 and in Helvetica 12 are about 8.7 + 2.7 = 11.3 units wide, so they
  // end near 21.3. A look 11 units wide at x = 5 covers them up to 16, about half. Adding a piece
  // from 16 to 22 covers the rest, and that counts as covering more. Splitting the same 11 units
  // into 5 and 6 does not, so coverage has to be judged over the pieces together and not piece by
  // piece.
  const Case cases[] = {
      {"over the words, level 3",
       {{3, added}, {11, comment("5 5 35 35")}, {12, look("", "1 1 1 rg")}},
       true,
       3,
       ChangeVerdict::Permitted,
       true},
      {"over the words, approval",
       {{3, added}, {11, comment("5 5 35 35")}, {12, look("", "1 1 1 rg")}},
       false,
       2,
       ChangeVerdict::Permitted,
       true},
      {"over the words, level 2",
       {{3, added}, {11, comment("5 5 35 35")}, {12, look("", "1 1 1 rg")}},
       true,
       2,
       ChangeVerdict::NotPermitted,
       true},
      {"over the blue square",
       {{3, added}, {11, comment("125 125 155 155")}, {12, look("", "1 1 1 rg")}},
       true,
       3,
       ChangeVerdict::Permitted,
       true},
      {"over the white square only",
       {{3, added}, {11, comment("65 125 95 155")}, {12, look("", "1 0 0 rg")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false},
      {"beside everything",
       {{3, added}, {11, comment("10 60 40 90")}, {12, look("", "1 1 1 rg")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false},
      {"translucent over the words",
       {{3, added}, {11, comment("5 5 35 35")}, {12, look(translucent, "/G gs 1 1 0 rg")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false},
      {"hidden over the words",
       {{3, added}, {11, comment("5 5 35 35", "/F 2")}, {12, look("", "1 1 1 rg")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false},
      {"in a layer turned off, over the words",
       {{3, added}, {11, comment("5 5 35 35", "/OC 10 0 R")}, {12, look("", "1 1 1 rg")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false},
      {"on a coloured page, of its colour, beside the words",
       {{3, added}, {11, comment("10 60 40 90")}, {12, look("", "1 1 0.8 rg")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false,
       false,
       {},
       yellow},
      {"on a coloured page, of another colour, beside the words",
       {{3, added}, {11, comment("10 60 40 90")}, {12, look("", "1 1 1 rg")}},
       true,
       3,
       ChangeVerdict::Permitted,
       true,
       false,
       {},
       yellow},
      {"on a coloured page, of its colour, over the words",
       {{3, added}, {11, comment("5 5 35 35")}, {12, look("", "1 1 0.8 rg")}},
       true,
       3,
       ChangeVerdict::Permitted,
       true,
       false,
       {},
       yellow},
      {"moved over the words",
       {{11, comment("5 5 35 35")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false,
       true,
       {{3, added}, {11, comment("10 60 40 90")}, {12, look("", "1 1 1 rg")}}},
      {"moved, still beside everything",
       {{11, comment("12 62 42 92")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false,
       false,
       {{3, added}, {11, comment("10 60 40 90")}, {12, look("", "1 1 1 rg")}}},
      {"shown since, over the words",
       {{11, comment("5 5 35 35")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false,
       true,
       {{3, added}, {11, comment("5 5 35 35", "/F 2")}, {12, look("", "1 1 1 rg")}}},
      {"given an opaque look over the words",
       {{11, comment("5 5 35 35", "/AP << /N 13 0 R >>")}, {13, look("", "1 1 1 rg")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false,
       true,
       {{3, added}, {11, comment("5 5 35 35")}, {12, look(translucent, "/G gs 1 1 0 rg")}}},
      {"over the words when signed, only its text changed",
       {{11, comment("5 5 35 35", "/Contents (new)")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false,
       false,
       {{3, added}, {11, comment("5 5 35 35")}, {12, look("", "1 1 1 rg")}}},
      {"over the words when signed, moved a little over them",
       {{11, comment("6 6 36 36")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false,
       false,
       {{3, added}, {11, comment("4 4 34 34")}, {12, look("", "1 1 1 rg")}}},
      // Over the left half of "Hi" when signed; redrawn as two pieces, each
      // hiding no more of the word than the signed one, together all of it.
      {"over half the words when signed, redrawn as two pieces over all of them",
       {{13, stream("/Type /XObject /Subtype /Form /BBox [0 0 30 30]", "1 1 1 rg 0 0 11 30 re f 11 0 6 30 re f")},
        {11, comment("5 5 35 35", "/AP << /N 13 0 R >>")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false,
       true,
       {{3, added},
        {11, comment("5 5 35 35")},
        {12, stream("/Type /XObject /Subtype /Form /BBox [0 0 30 30]", "1 1 1 rg 0 0 11 30 re f")}}},
      {"over half the words when signed, redrawn as two pieces over that half",
       {{13, stream("/Type /XObject /Subtype /Form /BBox [0 0 30 30]", "1 1 1 rg 0 0 5 30 re f 5 0 6 30 re f")},
        {11, comment("5 5 35 35", "/AP << /N 13 0 R >>")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false,
       false,
       {{3, added},
        {11, comment("5 5 35 35")},
        {12, stream("/Type /XObject /Subtype /Form /BBox [0 0 30 30]", "1 1 1 rg 0 0 11 30 re f")}}},
      // Over the blue square in two halves when signed; redrawn as one piece
      // over the same, it hides nothing more.
      {"over the blue square in two pieces when signed, redrawn as one",
       {{13, stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "1 1 1 rg 0 0 40 40 re f")},
        {11, comment("120 120 160 160", "/AP << /N 13 0 R >>")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false,
       false,
       {{3, added},
        {11, comment("120 120 160 160")},
        {12, stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "1 1 1 rg 0 0 20 40 re f 20 0 20 40 re f")}}},
      // The comment's dictionary and its look stay; a form the look draws,
      // empty when signed, is drawn anew.
      {"its look's form drawn anew over the words",
       {{13, look("", "1 1 1 rg")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false,
       true,
       {{3, added}, {11, comment("5 5 35 35")}, {12, drawing(13)}, {13, empty_form}}},
      {"a form in its look's form drawn anew over the words, approval",
       {{14, look("", "1 1 1 rg")}},
       false,
       2,
       ChangeVerdict::Permitted,
       false,
       true,
       {{3, added},
        {11, comment("5 5 35 35")},
        {12, drawing(13)},
        {13, drawing(14)},
        {14, empty_form}}},
      {"its look's form drawn anew over the words, level 2",
       {{13, look("", "1 1 1 rg")}},
       true,
       2,
       ChangeVerdict::NotPermitted,
       false,
       true,
       {{3, added}, {11, comment("5 5 35 35")}, {12, drawing(13)}, {13, empty_form}}},
      {"its look's form drawn anew beside everything",
       {{13, look("", "1 1 1 rg")}},
       true,
       3,
       ChangeVerdict::Permitted,
       false,
       false,
       {{3, added}, {11, comment("10 60 40 90")}, {12, drawing(13)}, {13, empty_form}}},
  };
  // Refused rows still expect the covering flags, which shows that those are computed
  // independently of the level.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file as signed, including the comment where the row has it in signed_objects.
    const std::string base = base_with(c.background, c.signed_objects);
    // The comparison starts from the revision that base ends with, so an earlier update inside
    // base counts as signed content and not as a change.
    const sign::ChangeAnalysis analysis =
        analyse(base, append(base, c.objects, "", ""), c.certification, c.level);
    EXPECT_EQ(analysis.verdict, c.verdict);
    // All rows share this category. Covering content is reported through the two flags below and
    // adds no category of its own.
    EXPECT_EQ(analysis.categories, std::vector<std::string>{"comments"});
    // The two flags separate a comment that is new from one that was changed; no row expects both.
    EXPECT_EQ(analysis.comments_cover_content, c.covers);
    EXPECT_EQ(analysis.changed_comments_cover_content, c.changed_covers);
  }
}

// A form that a comment's look draws and that something else of the signed
// revision draws too (the page, through its resources; a field's look) is
// no comment's alone: drawing it anew changes what that other use shows.
TEST(ChangeAnalysis, AFormTheCommentsShareIsNoCommentChange) {
  // A form of fixed size. Its resources decide which other form it can draw and its data whether
  // it does so.
  const auto form = [](const std::string& resources, const std::string& data) {
    return stream("/Type /XObject /Subtype /Form /BBox [0 0 30 30]" + resources, data);
  };
  // Resources that give object 13 the name Fm, shared by the comment's look and the field's look
  // so that both draw the same form.
  const std::string uses_13 = " /Resources << /XObject << /Fm 13 0 R >> >>";
  // Names the second user of form 13. The update is the same in both rows.
  struct Case {
    const char* what;
    std::string page_resources;
    std::string widget_look;
    std::vector<std::string> categories;
  };
  // The second user decides the category: the page's resources give page content, a field's look
  // gives other changes. In both rows the comment's look uses the form as well, and that must not
  // turn the change into a comment change.
  const Case cases[] = {
      {"the page's resources",
       "/Font << /F1 5 0 R >> /XObject << /Fm 13 0 R >>",
       "",
       {"page content"}},
      {"a field's look", "/Font << /F1 5 0 R >>", " /AP << /N 14 0 R >>", {"other changes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> bodies = base_bodies();
    bodies[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << " +
        c.page_resources + " >> /Annots [7 0 R 8 0 R 11 0 R] >>";
    // Without widget_look the text field has no look, so object 14 exists but nothing reaches it.
    bodies[7] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R" +
                c.widget_look + " >>";
    // Takes number 10, so that the comment is 11, its look 12, the shared form 13 and the field's
    // look 14, as the strings above expect.
    bodies.push_back("null");
    bodies.push_back(
        "<< /Type /Annot /Subtype /Square /Rect [5 5 35 35] /P 3 0 R /AP << /N 12 0 R >> >>");
    bodies.push_back(form(uses_13, "/Fm Do"));
    // The shared form is empty when signed. It is still drawn by its users, which is why filling
    // it later changes the page.
    bodies.push_back(form("", ""));
    bodies.push_back(form(uses_13, "/Fm Do"));
    const std::string base = make_pdf(bodies);
    // Writes object 13 alone. The comment, the field and the page keep their signed bodies, so the
    // change can be found only by following who draws the form.
    const sign::ChangeAnalysis analysis =
        analyse(base, append(base, {{13, form("", "1 1 1 rg 0 0 30 30 re f")}}, "", ""));
    EXPECT_EQ(analysis.verdict, ChangeVerdict::NotPermitted);
    EXPECT_EQ(analysis.categories, c.categories);
  }
}

// The signed revision keeps the page's font (5) in an object stream (10),
// listed by a cross-reference stream (11). An update that writes the font
// anew as an object of its own, in an object stream of its own, or that
// writes the signed object stream anew with another body for it, changes
// what the page draws; one that writes the same font again changes
// nothing.
TEST(ChangeAnalysis, AnObjectOfASignedObjectStreamRedefinedIsCompared) {
  // Builds the signed file in two steps, because the font must end up inside an object stream
  // while the plain file is written with ordinary objects.
  std::vector<std::string> bodies = base_bodies();
  // Leaves number 5 as null in the first section; the section added next gives the font its real
  // body.
  bodies[4] = "null";
  const std::string plain = make_pdf(bodies);
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string symbol = "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>";
  // The entry {5, 2, 10, 0} has the layout of a cross-reference stream: object 5 is of type 2,
  // that is compressed, and lies in object stream 10 at index 0. The last argument, 11, is the
  // number of the cross-reference stream itself.
  const std::string base = sign_testing::stream_append(
      plain, {{10, sign_testing::object_stream_body({{5, helvetica}})}}, {{5, 2, 10, 0}}, 11);
  {
    // Makes sure that the signed file really yields Helvetica through the object stream. If the
    // set-up failed, the rows below could pass or fail for the wrong reason. The block ends the
    // document's life before the cases are built.
    const pdf::CosDocument signed_revision = varnosta::pdf_testing::open_text(base);
    const pdf::SharedObject font = pdf::get_object(signed_revision, 5, 0);
    ASSERT_NE(font->as_dictionary(), nullptr);
    ASSERT_TRUE(font->as_dictionary()->get("BaseFont")->is_name("Helvetica"));
  }
  struct Case {
    const char* what;
    std::string file;
    ChangeVerdict verdict;
    std::vector<std::string> categories;
  };
  // In the third row the update writes stream 10 anew and gives no entry for object 5. The signed
  // entry still says stream 10, index 0, and so now leads to the Symbol font; looking at the
  // listed numbers alone would miss it. The last row moves the font out of the stream with an
  // equal body, which shows that values are compared and not places.
  const Case cases[] = {
      {"the font an object of its own",
       append(base, {{5, symbol}}, "", ""),
       ChangeVerdict::NotPermitted,
       {"page content"}},
      {"the font in an object stream of its own",
       sign_testing::stream_append(base, {{12, sign_testing::object_stream_body({{5, symbol}})}},
                                   {{5, 2, 12, 0}}, 13),
       ChangeVerdict::NotPermitted,
       {"page content"}},
      {"the signed object stream written anew",
       sign_testing::stream_append(base, {{10, sign_testing::object_stream_body({{5, symbol}})}},
                                   {}, 13),
       ChangeVerdict::NotPermitted,
       {"page content"}},
      {"the same font an object of its own",
       append(base, {{5, helvetica}}, "", ""),
       ChangeVerdict::Unchanged,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const sign::ChangeAnalysis analysis = analyse(base, c.file);
    EXPECT_EQ(analysis.verdict, c.verdict);
    EXPECT_EQ(analysis.categories, c.categories);
  }
}

// A page template of the signed revision made a page since (ISO 32000,
// Named pages), which certification level 2 permits as part of filling in the
// form, and so do level 3 and an approval signature: the template itself put into the page tree, or
// a new copy of its entries, its name moved from the Templates name tree to the Pages one. Anything
// else that adds a page stays pages added or removed: a page unlike its template, a name left in
// the templates, a page no template named, a count changed beyond the added page, a signed page
// gone.
TEST(ChangeAnalysis, APageMadeFromATemplateIsPermittedAtLevelTwo) {
  // Two templates are signed with the document: T1 is object 10 and T2 is object 12. Having two
  // makes it possible to test that placing one must leave the other alone.
  std::vector<std::string> bodies =
      base_bodies("/Names << /Templates << /Names [(T1) 10 0 R (T2) 12 0 R] >> >>");
  // The entries that a page made from T1 has to repeat. /Parent is missing because a template lies
  // outside the page tree; it is the one entry that as_page adds.
  const std::string page_entries = "/Type /Page /MediaBox [0 0 200 200] /Contents 11 0 R /Resources << /Font << /F1 5 0 R >> >>";
  // Object 10 is template T1, object 11 its content and object 12 template T2, which differs from
  // T1 by its rotation.
  bodies.push_back("<< " + page_entries + " >>");
  bodies.push_back(stream("", "BT /F1 12 Tf 10 100 Td (Terms) Tj ET"));
  bodies.push_back("<< " + page_entries + " /Rotate 90 >>");
  const std::string base = make_pdf(bodies);
  // Rewrites the catalog with another /Names dictionary. The other entries equal the signed
  // catalog, so the names are the only difference.
  const auto catalog = [](const std::string& names) {
    return "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /Names << " + names + " >> >>";
  };
  // T1 has left /Templates and stands under /Pages, while T2 stays where it was. This is the
  // change of names that goes with placing a template.
  const std::string moved = catalog("/Templates << /Names [(T2) 12 0 R] >> /Pages << /Names [(T1) 10 0 R] >>");
  // The page tree with the template added behind the signed page and the count raised from 1 to 2.
  const std::string grown = "<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 2 >>";
  // T1 turned into a page of the tree.
  const std::string as_page = "<< " + page_entries + " /Parent 2 0 R >>";
  struct Case {
    const char* what;
    std::map<int, std::string> objects;
    std::uint8_t level;
    ChangeVerdict verdict;
    std::vector<std::string> categories;
    bool certification = true;
  };
  const std::vector<std::string> made = {"pages made from page templates"};
  const std::vector<std::string> added = {"pages added or removed"};
  // A permitted row needs several things to agree: the catalog moves the name, the tree gains that
  // page, the count grows by one and the page equals its template. When they do, one category
  // stands for the whole set. When one fails, the refused rows expect the parts separately,
  // beginning with document structure and pages added or removed. In the rows about a copy, object
  // 13 is the page and 10 stays untouched. The order of pages is free: placing the new one before
  // the signed page is permitted.
  const Case cases[] = {
      {"the template itself",
       {{1, moved}, {2, grown}, {10, as_page}},
       2,
       ChangeVerdict::Permitted,
       made},
      {"the template itself, level 3",
       {{1, moved}, {2, grown}, {10, as_page}},
       3,
       ChangeVerdict::Permitted,
       made},
      {"the template itself, level 1",
       {{1, moved}, {2, grown}, {10, as_page}},
       1,
       ChangeVerdict::NotPermitted,
       {"document structure", "pages added or removed", "page content"}},
      {"the template itself, approval",
       {{1, moved}, {2, grown}, {10, as_page}},
       2,
       ChangeVerdict::Permitted,
       made,
       false},
      {"a copy of the template, approval",
       {{1, catalog("/Templates << /Names [(T2) 12 0 R] >> /Pages << /Names [(T1) 13 0 R] >>")},
        {2, "<< /Type /Pages /Kids [3 0 R 13 0 R] /Count 2 >>"},
        {13, as_page}},
       2,
       ChangeVerdict::Permitted,
       made,
       false},
      {"a copy of the template, level 3",
       {{1, catalog("/Templates << /Names [(T2) 12 0 R] >> /Pages << /Names [(T1) 13 0 R] >>")},
        {2, "<< /Type /Pages /Kids [3 0 R 13 0 R] /Count 2 >>"},
        {13, as_page}},
       3,
       ChangeVerdict::Permitted,
       made},
      {"the template changed as it is placed, approval",
       {{1, moved}, {2, grown}, {10, "<< " + page_entries + " /Parent 2 0 R /Rotate 180 >>"}},
       2,
       ChangeVerdict::NotPermitted,
       {"document structure", "pages added or removed", "page content"},
       false},
      {"named by no template, approval",
       {{1, catalog("/Templates << /Names [(T2) 12 0 R] >> /Pages << /Names [(T1) 10 0 R] >>")},
        {2, "<< /Type /Pages /Kids [3 0 R 10 0 R 13 0 R] /Count 3 >>"},
        {10, as_page},
        {13, as_page}},
       2,
       ChangeVerdict::NotPermitted,
       {"document structure", "pages added or removed", "page content"},
       false},
      {"a copy of the template",
       {{1, catalog("/Templates << /Names [(T2) 12 0 R] >> /Pages << /Names [(T1) 13 0 R] >>")},
        {2, "<< /Type /Pages /Kids [3 0 R 13 0 R] /Count 2 >>"},
        {13, as_page}},
       2,
       ChangeVerdict::Permitted,
       made},
      {"a copy drawing other content",
       {{1, catalog("/Templates << /Names [(T2) 12 0 R] >> /Pages << /Names [(T1) 13 0 R] >>")},
        {2, "<< /Type /Pages /Kids [3 0 R 13 0 R] /Count 2 >>"},
        {13,
         "<< /Type /Page /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
         ">> >> "
         "/Parent 2 0 R >>"}},
       2,
       ChangeVerdict::NotPermitted,
       {"document structure", "pages added or removed", "comments"}},
      {"the template changed as it is placed",
       {{1, moved}, {2, grown}, {10, "<< " + page_entries + " /Parent 2 0 R /Rotate 180 >>"}},
       2,
       ChangeVerdict::NotPermitted,
       {"document structure", "pages added or removed", "page content"}},
      {"another template dropped as one is placed",
       {{1, catalog("/Templates << /Names [] >> /Pages << /Names [(T1) 10 0 R] >>")},
        {2, grown},
        {10, as_page}},
       2,
       ChangeVerdict::NotPermitted,
       {"document structure", "pages added or removed", "page content"}},
      {"its name left among the templates",
       {{1, catalog("/Templates << /Names [(T1) 10 0 R (T2) 12 0 R] >> /Pages << /Names [(T1) 10 0 "
                    "R] >>")},
        {2, grown},
        {10, as_page}},
       2,
       ChangeVerdict::NotPermitted,
       {"document structure", "pages added or removed", "page content"}},
      {"named by no template",
       {{1, catalog("/Templates << /Names [(T2) 12 0 R] >> /Pages << /Names [(T1) 10 0 R] >>")},
        {2, "<< /Type /Pages /Kids [3 0 R 10 0 R 13 0 R] /Count 3 >>"},
        {10, as_page},
        {13, as_page}},
       2,
       ChangeVerdict::NotPermitted,
       {"document structure", "pages added or removed", "page content", "comments"}},
      {"a count beyond the added page",
       {{1, moved}, {2, "<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 3 >>"}, {10, as_page}},
       2,
       ChangeVerdict::NotPermitted,
       {"document structure", "pages added or removed", "page content"}},
      {"a signed page gone for it",
       {{1, moved}, {2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"}, {10, as_page}},
       2,
       ChangeVerdict::NotPermitted,
       {"document structure", "pages added or removed", "page content"}},
      {"the template placed before the signed page",
       {{1, moved}, {2, "<< /Type /Pages /Kids [10 0 R 3 0 R] /Count 2 >>"}, {10, as_page}},
       2,
       ChangeVerdict::Permitted,
       made},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const sign::ChangeAnalysis analysis =
        analyse(base, append(base, c.objects, "", ""), c.certification, c.level);
    EXPECT_EQ(analysis.verdict, c.verdict);
    EXPECT_EQ(analysis.categories, c.categories);
  }
}

// A field's look written anew in place while the field keeps its value
// shows on the page what the field does not hold: a change of the page's
// content, as moving or hiding the widget is. Written with a new value it
// stays what any changed stream is; a stream that draws no widget too.
TEST(ChangeAnalysis, AFieldsLookRedrawnWithItsValueIsPageContent) {
  // Builds a signed file whose object 8 has the given entries. Object 10 is a look that shows
  // Alice, 11 is an empty look and 12 is the parent field or null. The rows choose which of them
  // the widget uses.
  const auto with_look = [](const std::string& widget_entries, const std::string& parent) {
    std::vector<std::string> bodies = base_bodies();
    bodies[7] =
        "<< /Type /Annot /Subtype /Widget /Rect [0 60 100 80] /P 3 0 R " + widget_entries + " >>";
    bodies.push_back(
        stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "BT (Alice) Tj ET"));
    bodies.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", ""));
    bodies.push_back(parent);
    return bodies;
  };
  // Field and widget in one dictionary, with the value and the look saying the same.
  const std::string text_field = "/FT /Tx /T (name) /V (Alice) /AP << /N 10 0 R >>";
  // /AS /Yes selects object 10 from the two states, so redrawing 10 changes what is shown now,
  // while 11 belongs to the state that is not shown.
  const std::string check_box =
      "/FT /Btn /T (ok) /V /Yes /AS /Yes /AP << /N << /Yes 10 0 R /Off 11 0 R >> >>";
  // The widget has no /V. To see that the value was kept, the analysis has to find it in parent
  // 12.
  const std::string kid = "/Parent 12 0 R /AP << /N 10 0 R >>";
  const std::string parent = "<< /FT /Tx /T (name) /V (Alice) /Kids [8 0 R] >>";
  // Written to object 10, this changes the text on the page while the field's dictionary still
  // says Alice.
  const std::string redrawn =
      stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "BT (Mallory) Tj ET");
  struct Case {
    const char* what;
    std::vector<std::string> bodies;
    std::map<int, std::string> objects;
    std::vector<std::string> categories;
  };
  // The first three rows rewrite the look and leave the field untouched. The fourth gives the
  // widget a new value along with the look, and the last rewrites object 11, which the text field
  // does not name; neither of these is a look that departs from a kept value, so they fall under
  // other changes.
  const Case cases[] = {
      {"a text field's look, its value kept",
       with_look(text_field, "null"),
       {{10, redrawn}},
       {"page content"}},
      {"a check box's look of its state, its value kept",
       with_look(check_box, "null"),
       {{10, redrawn}},
       {"page content"}},
      {"a kid's look, its parent's value kept",
       with_look(kid, parent),
       {{10, redrawn}},
       {"page content"}},
      {"the look with a new value in the widget",
       with_look(text_field, "null"),
       {{10, redrawn},
        {8,
         "<< /Type /Annot /Subtype /Widget /Rect [0 60 100 80] /P 3 0 R /FT /Tx /T (name) /V "
         "(Mallory) "
         "/AP << /N 10 0 R >> >>"}},
       {"other changes"}},
      {"a stream no widget draws",
       with_look(text_field, "null"),
       {{11, redrawn}},
       {"other changes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = make_pdf(c.bodies);
    const sign::ChangeAnalysis analysis = analyse(base, append(base, c.objects));
    // Every row is refused, so the category is what tells the cases apart.
    EXPECT_EQ(analysis.verdict, ChangeVerdict::NotPermitted);
    EXPECT_EQ(analysis.categories, c.categories);
  }
}

// The XFA datasets packet holds the form's data: filling writes it anew.
// A stream prepared before signing to be that packet and also something
// else (the template, a widget's appearance, in the form's own resources)
// changes that too when it changes, which no fill does.
TEST(ChangeAnalysis, AFormDataPacketUsedOtherwiseIsNoFormFill) {
  // Makes object 11, the datasets packet, the normal look of the text field as well.
  const std::string appearance = "/AP << /N 11 0 R >>";
  // Says which further roles the packet has in the signed file and where the form dictionary is
  // stored.
  struct Case {
    const char* what;
    std::string packets;  // the XFA array's entries
    std::string widget;   // added to the text field's widget
    std::string form;     // added to the form dictionary
    // A form written directly in the catalog has no object number, so uses of the packet have to
    // be told apart by where they stand and not by which object holds them.
    bool form_direct;     // the form written in the catalog
    ChangeVerdict verdict;
    std::vector<std::string> categories;
  };
  // The first two rows give the packet no second role and are permitted with the form stored
  // either way. Each of the others adds one more use of object 11: as the template, as a look, or
  // in the form's resources.
  const Case cases[] = {
      {"the datasets alone",
       "(template) 10 0 R (datasets) 11 0 R",
       "",
       "",
       false,
       ChangeVerdict::Permitted,
       {"form fill"}},
      {"the datasets alone, the form in the catalog",
       "(template) 10 0 R (datasets) 11 0 R",
       "",
       "",
       true,
       ChangeVerdict::Permitted,
       {"form fill"}},
      {"the datasets also the template",
       "(template) 11 0 R (datasets) 11 0 R",
       "",
       "",
       false,
       ChangeVerdict::NotPermitted,
       {"other changes"}},
      {"the datasets also an appearance",
       "(template) 10 0 R (datasets) 11 0 R",
       appearance,
       "",
       false,
       ChangeVerdict::NotPermitted,
       {"other changes"}},
      {"the datasets also an appearance, the form in the catalog",
       "(template) 10 0 R (datasets) 11 0 R",
       appearance,
       "",
       true,
       ChangeVerdict::NotPermitted,
       {"other changes"}},
      {"the datasets also a form resource",
       "(template) 10 0 R (datasets) 11 0 R",
       "",
       "/DR << /XObject << /X 11 0 R >> >>",
       false,
       ChangeVerdict::NotPermitted,
       {"other changes"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> bodies = base_bodies();
    const std::string form =
        "<< /Fields [7 0 R 8 0 R] /SigFlags 3 /XFA [" + c.packets + "] " + c.form + " >>";
    // In the direct case object 6 becomes null and keeps its number, so the objects after it do
    // not shift.
    if (c.form_direct) {
      bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm " + form + " >>";
      bodies[5] = "null";
    } else {
      bodies[5] = form;
    }
    bodies[7] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R " +
                c.widget + " >>";
    // Object 10 is the template packet and object 11 the datasets packet.
    bodies.push_back(stream("", "<template/>"));
    // Carries the entries of a form XObject so that the same stream can serve as packet and as
    // look.
    bodies.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "<xfa:datasets/>"));
    const std::string base = make_pdf(bodies);
    // One update for all rows: new data for the form, followed by operators that would draw PAID
    // wherever the stream is used as a look.
    const std::string filled = append(
        base, {{11, stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]",
                           "<xfa:datasets><name>Bob</name></xfa:datasets> BT (PAID) Tj ET")}});
    // Certification level 2 permits filling, so a refusal here comes from the packet's other use.
    const sign::ChangeAnalysis analysis = analyse(base, filled, true, 2);
    EXPECT_EQ(analysis.verdict, c.verdict) << c.what;
    EXPECT_EQ(analysis.categories, c.categories) << c.what;
  }
}

// Signing an empty signature field as Acrobat and pyHanko do sets its lock
// flags with its value; any other change of its flags (hidden, not printed)
// changes what the page shows.
TEST(ChangeAnalysis, SigningAnEmptyFieldMayLockItsWidget) {
  // Turns the text field 8 into an unsigned signature field that is its own widget, with the print
  // flag, 4, set.
  std::vector<std::string> bodies = base_bodies();
  bodies[7] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig2) /Rect [0 60 100 80] /P 3 0 R /F 4 >>";
  const std::string base = make_pdf(bodies);
  // Signs field 8 with the given flags. The value and the flags change in one update, as they do
  // when a program signs; the rectangle and the name stay as they were.
  const auto signed_with = [&](const std::string& flags) {
    const std::string file =
        append(base, {{8, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig2) /Rect [0 60 100 80] /P 3 0 R /F " +
                              flags + " /V 10 0 R >>"},
                      {10, later_signature_dict}});
    return analyse(base, file);
  };
  // These keep the print flag and add bits that lock: 132 is 4 + 128 (locked), 196 is 4 + 64 + 128
  // (read-only and locked) and 644 is 4 + 128 + 512 (locked and locked contents). None of those
  // bits changes how the widget looks.
  for (const char* locked : {"4", "132", "196", "644"}) {
    const sign::ChangeAnalysis analysis = signed_with(locked);
    EXPECT_EQ(analysis.verdict, ChangeVerdict::Permitted) << locked;
    EXPECT_EQ(analysis.categories, std::vector<std::string>{"signature"}) << locked;
  }
  // These change whether the widget is shown or printed: 6 is 4 + 2 (hidden), 0 loses the print
  // flag and 36 is 4 + 32 (no view). The last is a string and not a number, so it cannot be read
  // as the signed flags. The category is then page content, although the field was signed in the
  // same update.
  for (const char* shown_otherwise : {"6", "0", "36", "(4)"}) {
    const sign::ChangeAnalysis analysis = signed_with(shown_otherwise);
    EXPECT_EQ(analysis.verdict, ChangeVerdict::NotPermitted) << shown_otherwise;
    EXPECT_EQ(analysis.categories, std::vector<std::string>{"page content"}) << shown_otherwise;
  }
}

// Fills the field called name, which is permitted without locks, and runs the same file against
// different locks.
TEST(ChangeAnalysis, LockedFieldsThatChangeAreNotPermitted) {
  const std::string base = make_pdf(base_bodies());
  const std::string filled =
      append(base, {{8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R /V (Bob) >>"}});
  pdf::CosDocument current = varnosta::pdf_testing::open_text(filled);
  // Opens the signed revision again for each run, since a call takes it over; current is shared by
  // all of them.
  const auto run = [&](std::vector<sign::FieldLock> locks) {
    return sign::analyse_changes(current, varnosta::pdf_testing::open_text(base), false, 2, nullptr, locks);
  };
  using Action = sign::FieldLock::Action;
  // Include locks the listed names. The change is then reported under the field's name and not as
  // a form fill.
  const sign::ChangeAnalysis included = run({{Action::Include, {"name"}}});
  EXPECT_EQ(included.verdict, ChangeVerdict::NotPermitted);
  EXPECT_EQ(included.categories, std::vector<std::string>{"locked field name"});
  // With the action All the list of names plays no part and can be empty.
  EXPECT_EQ(run({{Action::All, {}}}).categories, std::vector<std::string>{"locked field name"});
  // Locks that leave the field out keep filling it permitted.
  for (const sign::FieldLock& lock : {sign::FieldLock{Action::Include, {"other", "nam"}},
                                      sign::FieldLock{Action::Exclude, {"name"}}}) {
    // "nam" is the beginning of "name" but another field, so it must not lock it. Exclude locks
    // the fields that are not listed and so leaves this one free.
    const sign::ChangeAnalysis free = run({lock});
    EXPECT_EQ(free.verdict, ChangeVerdict::Permitted);
    EXPECT_EQ(free.categories, std::vector<std::string>{"form fill"});
  }
}

// A locked field's name given to another field, or a field put below it,
// changes what the name reads as, though the locked field's own objects
// are as signed; a new field of another name is not locked.
TEST(ChangeAnalysis, ALockedNameTakenByAnotherFieldIsAChangeOfTheLockedField) {
  // Locks the field name and then adds fields around it. Changes are looked for by full field
  // name, which joins the names from the top down with dots.
  const std::string base = make_pdf(base_bodies());
  // The page with the added widget, so that the new field is also shown.
  const std::string annots = page_with + "[7 0 R 8 0 R 10 0 R] >>";
  struct Case {
    const char* what;
    std::map<int, std::string> objects;
    // The expected locked categories; when empty, the update as a whole has to be permitted.
    std::vector<std::string> locked_changes;
  };
  // A field called first below name reads as name.first and falls under the lock on name. The
  // field names has the same first four letters but is a field of its own, so no lock applies to
  // it.
  const std::vector<Case> cases = {
      {"a second field of the locked name over the first",
       {{6, "<< /Fields [7 0 R 8 0 R 10 0 R] /SigFlags 3 >>"},
        {3, annots},
        {10,
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Mallory) /Rect [0 60 100 80] /P 3 "
         "0 R >>"}},
       {"locked field name"}},
      {"a field below the locked one",
       {{8,
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R /Kids "
         "[10 0 R] >>"},
        {3, annots},
        {10,
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (first) /Parent 8 0 R /V (Mallory) /Rect [0 "
         "60 100 80] "
         "/P 3 0 R >>"}},
       {"locked field name.first"}},
      {"a field of another name",
       {{6, "<< /Fields [7 0 R 8 0 R 10 0 R] /SigFlags 3 >>"},
        {3, annots},
        {10,
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (names) /V (Mallory) /Rect [0 90 100 110] /P "
         "3 0 R >>"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pdf::CosDocument current = varnosta::pdf_testing::open_text(append(base, c.objects));
    const std::vector<sign::FieldLock> locks = {{sign::FieldLock::Action::Include, {"name"}}};
    const sign::ChangeAnalysis analysis = sign::analyse_changes(
        current, varnosta::pdf_testing::open_text(base), false, 2, nullptr, locks);
    // The updates cause other categories as well, for example for the new field, so those about
    // locks are picked out before the comparison.
    std::vector<std::string> locked;
    for (const std::string& category : analysis.categories) {
      // The loop variable has the same name as the namespace alias category. A name in front of ::
      // is looked up among namespaces and types only, so the alias is still found here.
      if (category.starts_with(category::locked_field_prefix)) locked.push_back(category);
    }
    EXPECT_EQ(locked, c.locked_changes);
    // One locked change is enough to refuse the update; the same kind of addition under a free
    // name is permitted.
    EXPECT_EQ(analysis.verdict,
              c.locked_changes.empty() ? ChangeVerdict::Permitted : ChangeVerdict::NotPermitted);
  }
}

// Checks that a form tree without an end still leads to a result, and to a cautious one.
TEST(ChangeAnalysis, ALoopInTheLockedFormEndsWithinTheBudget) {
  // A field whose indirect kids array holds a direct field that names the
  // same array again: the walk stops at its node budget, and what it could
  // not reach is not taken as unchanged.
  const std::string base = make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] >> >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /T (loop) /Kids 4 0 R >>",
      "[<< /T (x) /FT /Tx /Kids 4 0 R >>]",
  });
  // The added object has nothing to do with the form, so the refusal comes from the walk that
  // could not be finished.
  const std::string file = append(base, {{5, "<< /Producer (x) >>"}});
  pdf::CosDocument current = varnosta::pdf_testing::open_text(file);
  // With All, every field of the form is of interest and the walk cannot stop after finding a
  // given name.
  const std::vector<sign::FieldLock> locks = {{sign::FieldLock::Action::All, {}}};
  const sign::ChangeAnalysis analysis =
      sign::analyse_changes(current, varnosta::pdf_testing::open_text(base), false, 2, nullptr, locks);
  EXPECT_EQ(analysis.verdict, ChangeVerdict::NotPermitted);
  // Stops the test here if the list is empty, because back() on an empty vector is undefined.
  ASSERT_FALSE(analysis.categories.empty());
  // The notice is expected as the last entry, behind whatever categories the changed objects gave.
  EXPECT_EQ(analysis.categories.back(), "locked field (the form is too large to check)");
}

// Reads locks from both places where they can stand: the signature's /Reference array and the
// /Lock entry of its field.
TEST(ChangeAnalysis, FieldLocksAreReadFromReferencesAndTheFieldLock) {
  // Object 3 is the signature and 5 its field. The reference array mixes direct dictionaries with
  // the indirect object 4, and the entry for DocMDP is a transform that locks no fields.
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /Type /Sig /Reference [<< /TransformMethod /DocMDP >> 4 0 R << /TransformMethod /FieldMDP >>] >>",
      "<< /TransformMethod /FieldMDP /TransformParams << /Action /Include /Fields [(a.b) <FEFF0063>] >> >>",
      "<< /FT /Sig /T (s) /Lock 6 0 R >>",
      "<< /Type /SigFieldLock /Action /Strange >>",
  }));
  const pdf::SharedObject signature = pdf::get_object(document, 3, 0);
  const pdf::SharedObject field = pdf::get_object(document, 5, 0);
  // The signature's dictionary is passed by reference and the field's by pointer. The objects
  // signature and field stay alive until the end of the test, and with them the dictionaries they
  // hold.
  const std::vector<sign::FieldLock> locks =
      sign::read_field_locks(document, *signature->as_dictionary(), field->as_dictionary());
  // Ends the test if the count is wrong, since the lines below index into the vector.
  ASSERT_EQ(locks.size(), 2u);
  EXPECT_EQ(locks[0].action, sign::FieldLock::Action::Include);
  // The second name is written as the hexadecimal string <FEFF0063>: a byte order mark followed by
  // the UTF-16 code 0063, which is "c". Names therefore arrive decoded and can be compared with
  // names written as plain text.
  EXPECT_EQ(locks[0].fields, (std::vector<std::string>{"a.b", "c"}));
  // An action that cannot be told locks everything.
  EXPECT_EQ(locks[1].action, sign::FieldLock::Action::All);
  // first(1) leaves out the second lock, which covers everything and would make both checks true.
  EXPECT_TRUE(sign::field_is_locked(std::span(locks).first(1), "a.b.c"));
  // "a.b" locks "a.b" and what lies below it. "a.bc" merely begins with the same characters; the
  // part after the dot is a different name.
  EXPECT_FALSE(sign::field_is_locked(std::span(locks).first(1), "a.bc"));
}

// With nothing to compare against, no change can be shown to be harmless. The result is a refusal
// with a category of its own, even though the file here has no update at all.
TEST(ChangeAnalysis, WithoutTheSignedRevision) {
  const pdf::CosDocument current = varnosta::pdf_testing::open_text(make_pdf(base_bodies()));
  const auto analysis = sign::analyse_changes(current, std::nullopt, false, 2);
  EXPECT_EQ(analysis.verdict, ChangeVerdict::NotPermitted);
  EXPECT_EQ(analysis.categories, std::vector<std::string>{std::string(category::unreadable_signed_version)});
}

// A table and its cross-reference stream that give the content two
// bodies: readers that take the table and readers that take the stream show
// two pages. Added after signing it is a change, as a number listed twice
// in one table is; in the signed revision it is the signer's, and an
// update that adds nothing to it changes nothing.
TEST(ChangeAnalysis, ATableAndItsStreamThatDisagreeChangeOnlyWhenAdded) {
  // The signed file for the first comparison; its content stream 4 has a single body.
  const std::string original = make_pdf(base_bodies());
  // Finds the header of object 4. The file has no object number above 9, so the text cannot match
  // the tail of a number such as 14.
  const std::uint64_t content_at = original.find("4 0 obj");
  // Adds a second body for object 4 behind the file. It begins at original.size(), the offset that
  // the cross-reference stream is given below.
  const std::string with_body =
      original + "4 0 obj\n" + stream("", "BT /F1 12 Tf 10 10 Td (Bye) Tj ET") + "\nendobj\n";
  // Writes a section with both a table and a stream. The table leads to the old body, the stream
  // entry {4, 1, original.size()} to the new one. Object 20 is the number of the added stream.
  const std::string disagreeing = sign_testing::hybrid_append(
      with_body, {}, "4 1\n" + entry_line(content_at), 20, {{4, 1, original.size()}});
  const sign::ChangeAnalysis added = analyse(original, disagreeing);
  EXPECT_EQ(added.verdict, ChangeVerdict::NotPermitted);
  EXPECT_EQ(added.categories, std::vector<std::string>{"page content"});
  // An update on top of the disagreeing file that lists the free entry 0 alone. /Size is 21
  // because the highest number in use is 20.
  const std::string later =
      disagreeing + "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 21 /Root 1 0 R /Prev " +
      std::to_string(last_startxref(disagreeing)) + " >>\nstartxref\n" +
      std::to_string(disagreeing.size()) + "\n%%EOF\n";
  // Here the disagreeing file is itself the signed revision, so the two bodies were there when it
  // was signed.
  EXPECT_EQ(analyse(disagreeing, later).verdict, ChangeVerdict::Unchanged);
  // The same update with the stream agreeing with its table is no change.
  const std::string agreeing = sign_testing::hybrid_append(
      with_body, {}, "4 1\n" + entry_line(content_at), 20, {{4, 1, content_at}});
  // The second body still lies in the file, but both listings lead to the first one, and bytes
  // that no entry names count for nothing.
  EXPECT_EQ(analyse(original, agreeing).verdict, ChangeVerdict::Unchanged);
}

// Checks a table that gives two offsets for one object number. Object 8 is rewritten with its
// signed body, so the listings of object 4 are the whole difference.
TEST(ChangeAnalysis, ANumberListedTwiceInOneSection) {
  const std::string base = make_pdf(base_bodies());
  // The update lists the content stream twice, the second time elsewhere.
  const std::string file =
      append(base, {{8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 60 100 80] /P 3 0 R >>"}}, "",
             "4 1\n" + entry_line(9) + "4 1\n" + entry_line(10));
  const pdf::CosDocument current = varnosta::pdf_testing::open_text(file);
  // Confirms that the parser itself notices the double listing, before the analysis is asked what
  // it makes of it.
  EXPECT_FALSE(pdf::xref_entry_conflicts(current).empty());
  const auto analysis = analyse(base, file);
  EXPECT_EQ(analysis.verdict, ChangeVerdict::NotPermitted);
  // The conflict, then the first listing's offset (object 1's header), which
  // no longer leads to object 4.
  EXPECT_EQ(analysis.categories, (std::vector<std::string>{std::string(category::page_content), std::string(category::other_changes)}));
}

// The signed revision's entry for the page's content stream points past its
// own end; the bytes appended after signing supply the object there.
TEST(ChangeAnalysis, AnEntryPastTheSignedEndIsNotTakenAsUnchanged) {
  // The file is put together by hand because one entry has to point behind the end of the signed
  // bytes.
  std::vector<std::string> bodies = base_bodies();
  // The page takes its content from object 10, which is not in the vector and will lie outside the
  // signed part.
  bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 10 0 R >>";
  std::string base = "%PDF-1.7\n";
  std::vector<std::uint64_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // The offset is taken before the object is written, so it is the position of its header line.
    offsets.push_back(base.size());
    base += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::uint64_t xref = base.size();
  // The table, trailer and the update's first bytes come before object 10.
  std::string table = "xref\n0 11\n" + entry_line(0, 65535, 'f');
  for (const std::uint64_t offset : offsets) table += entry_line(offset);
  // Formed ahead of time because its length enters the offset computed next. The value of xref is
  // already known, so the text does not change afterwards.
  const std::string tail_template = "trailer\n<< /Size 11 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
                                    "\n%%EOF\n";
  // The end of the finished signed file plus 8. It is the start of the table, the table so far,
  // the one entry still to be added and the trailer. The width of an entry line does not depend on
  // its offset, so entry_line(0) can be measured for an entry that is not known yet.
  const std::uint64_t object_at = xref + table.size() + entry_line(0).size() + tail_template.size() + 8;
  table += entry_line(object_at);
  base += table + tail_template;
  std::string file = base;
  // Fills the gap up to object_at with newlines, 8 in all. The object written next then starts at
  // the offset that the signed table promised.
  file.append(object_at - file.size(), '\n');
  file += "10 0 obj\n" + stream("", "0 0 m 100 100 l S") + "\nendobj\n";
  // An update that changes nothing else.
  const std::uint64_t update = file.size();
  // Lists no changed object. Going by the update's table alone nothing was changed, yet object 10
  // can be read in the current file and not in the signed one.
  file += "xref\n0 1\n" + entry_line(0, 65535, 'f') + "trailer\n<< /Size 11 /Root 1 0 R /Prev " +
          std::to_string(xref) + " >>\nstartxref\n" + std::to_string(update) + "\n%%EOF\n";
  const auto analysis = analyse(base, file);
  EXPECT_EQ(analysis.verdict, ChangeVerdict::NotPermitted);
  EXPECT_EQ(analysis.categories, std::vector<std::string>{std::string(category::page_content)});
}

// The content stream's Length reaches past the signed end: the signed
// revision reads a shorter stream there than the current file does.
TEST(ChangeAnalysis, AStreamRunningPastTheSignedEndIsNotTakenAsUnchanged) {
  // Similar to the test before, but here the object starts inside the signed bytes and its data
  // ends outside them.
  std::vector<std::string> bodies = base_bodies();
  std::string base = "%PDF-1.7\n";
  std::vector<std::uint64_t> offsets;
  const std::string data = "BT ET";
  // Far more than the five bytes of data. The declared end has to lie behind the signed file,
  // which the assertion below confirms.
  const std::size_t length = 2000;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(base.size());
    // Index 3 is object 4, the page content. It is written out here because the stream helper
    // would count the true length.
    if (i == 3) {
      base += "4 0 obj\n<< /Length " + std::to_string(length) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    } else {
      base += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
  }
  // Position of the first data byte: the 7 characters of "stream" and its line break are skipped.
  // The search starts at object 4, so no earlier stream could match.
  const std::uint64_t data_start = offsets[3] + base.substr(offsets[3]).find("stream\n") + 7;
  const std::uint64_t xref = base.size();
  base += "xref\n0 10\n" + entry_line(0, 65535, 'f');
  for (const std::uint64_t offset : offsets) base += entry_line(offset);
  base += "trailer\n<< /Size 10 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  // If the signed file grew beyond the declared end, the stream would be complete when signed and
  // the test would no longer check what it means to. It would also make the padding count below
  // wrap around.
  ASSERT_LT(base.size(), data_start + length);
  std::string file = base;
  // Pads the file up to the declared end of the data, so that the endstream written next stands
  // exactly where /Length says. The current file thus has a well-formed stream of 2000 bytes that
  // takes in the signed table and trailer.
  file.append(data_start + length - file.size(), ' ');
  file += "\nendstream\nendobj\n";
  const std::uint64_t update = file.size();
  // Again an update that lists the free entry 0 alone, so that any difference found comes from how
  // object 4 is read.
  file += "xref\n0 1\n" + entry_line(0, 65535, 'f') + "trailer\n<< /Size 10 /Root 1 0 R /Prev " +
          std::to_string(xref) + " >>\nstartxref\n" + std::to_string(update) + "\n%%EOF\n";
  const auto analysis = analyse(base, file);
  EXPECT_EQ(analysis.verdict, ChangeVerdict::NotPermitted);
  EXPECT_EQ(analysis.categories, std::vector<std::string>{std::string(category::page_content)});
}

// Checks the optional trace, which tells for each changed object the category it was given. Other
// tests pass nullptr or leave the argument out.
TEST(ChangeAnalysis, TraceNamesTheChangedObjects) {
  const std::string base = make_pdf(base_bodies());
  // Redefines the page content and adds an object that nothing refers to.
  const std::string file = append(base, {{4, stream("", "0 0 m S")}, {10, "<< /Unused true >>"}});
  pdf::CosDocument current = varnosta::pdf_testing::open_text(file);
  sign::ChangeTrace trace;
  // The result is not needed here: the call is made for what it writes into trace.
  sign::analyse_changes(current, varnosta::pdf_testing::open_text(base), false, 2, &trace);
  // Both objects are recorded, in ascending order of their numbers. The unreferenced object 10 is
  // recorded under form_fill, a category that an approval signature permits.
  ASSERT_EQ(trace.objects.size(), 2u);
  EXPECT_EQ(trace.objects[0], (std::pair<std::uint32_t, std::string_view>{4, category::page_content}));
  EXPECT_EQ(trace.objects[1], (std::pair<std::uint32_t, std::string_view>{10, category::form_fill}));
}

// Changed store dictionaries, each with a direct array of 10,000 strings
// whose order was reversed: matching each element against the other array
// costs about 5*10^7 comparisons per dictionary, which the analysis's
// comparison budget cuts short; what it could not compare is no permitted
// change. The store is larger than the document's object cache, so it is
// also read through the analysis's own hold of the walked objects.
TEST(HeavyChangeAnalysis, HostileStoreArraysEndWithAVerdict) {
  // The two texts hold the same strings in opposite order, so nothing is missing and a comparison
  // that ignores order has to search for each of them.
  std::string strings;
  std::string reversed;
  for (int i = 0; i < 10000; ++i) strings += "(s" + std::to_string(i) + ") ";
  for (int i = 9999; i >= 0; --i) reversed += "(s" + std::to_string(i) + ") ";
  std::vector<std::string> bodies = base_bodies("/DSS 10 0 R");
  // Object 10 is the store and 11 its map. The map names the objects 12 to 111, one hundred
  // dictionaries that each carry the long array.
  bodies.push_back("<< /VRI 11 0 R >>");
  std::string vri = "<< ";
  const int entries = 100;
  for (int i = 0; i < entries; ++i) vri += "/K" + std::to_string(i) + " " + std::to_string(12 + i) + " 0 R ";
  bodies.push_back(vri + ">>");
  for (int i = 0; i < entries; ++i) bodies.push_back("<< /Type /VRI /TU [" + strings + "] >>");
  const std::string base = make_pdf(bodies);
  std::map<int, std::string> changed;
  // All one hundred are rewritten. Element i moves to position 9999 - i, so a search from the
  // front passes about 5,000 elements on average before it finds a match.
  for (int i = 0; i < entries; ++i) changed[12 + i] = "<< /Type /VRI /TU [" + reversed + "] >>";
  const std::string file = append(base, changed);
  const auto analysis = analyse(base, file);
  // The point is that a verdict is reached in bounded time. The categories are not checked, since
  // they depend on where the budget ran out.
  EXPECT_EQ(analysis.verdict, ChangeVerdict::NotPermitted);
}

// Checks what counts as equal when two revisions are compared, since a stricter or looser rule
// here would shift the verdicts of the tests above.
TEST(ChangeComparison, SameObject) {
  using pdf::CosObject;
  // Numbers are equal by value and not by type: 2 and 2.0 are the same, while 2.5 is not cut down
  // to 2.
  EXPECT_TRUE(sign::same_object(CosObject::integer(2), CosObject::real(2.0)));
  EXPECT_FALSE(sign::same_object(CosObject::real(2.5), CosObject::integer(2)));
  // The two strings hold the same text and differ in the flag of their constructor. same_object
  // ignores it, and same_variant_value, the stricter comparison, does not.
  EXPECT_TRUE(sign::same_object(CosObject::string("abc", false), CosObject::string("abc", true)));
  EXPECT_FALSE(sign::same_variant_value(CosObject::string("abc", false), CosObject::string("abc", true)));
  pdf::CosDictionary a;
  pdf::dict_set(a, "A", CosObject::integer(1));
  pdf::dict_set(a, "B", CosObject::integer(2));
  pdf::CosDictionary b;
  // The keys go in the other way round than in a, because the order of keys in a PDF dictionary
  // has no meaning.
  pdf::dict_set(b, "B", CosObject::integer(2));
  pdf::dict_set(b, "A", CosObject::integer(1));
  EXPECT_TRUE(sign::same_object(CosObject::dictionary(a), CosObject::dictionary(b)));
  // A key on one side alone makes the dictionaries differ, unless the caller lists it as one to
  // leave out.
  pdf::dict_set(b, "C", CosObject::integer(3));
  EXPECT_FALSE(sign::same_object(CosObject::dictionary(a), CosObject::dictionary(b)));
  EXPECT_TRUE(sign::same_dictionary_except(a, b, {"C"}));
}

// Checks when a signature counts as a certification, which level it grants and when the report
// explains that it is treated as an approval signature.
TEST(Certification, LevelsNamesAndTheApprovalSentence) {
  // Builds a document whose signature is object 2 and lets the catalog's /Perms name either that
  // one or the other signature, object 3. The report is passed in by the caller, so one report can
  // go through several checks.
  auto check = [](const std::string& reference, bool named, sign::SignatureReport& report) {
    const std::string sig = "<< /Type /Sig /Contents <01> /Reference " + reference + " >>";
    std::vector<std::string> bodies = {
        std::string("<< /Type /Catalog ") + (named ? "/Perms << /DocMDP 2 0 R >>" : "/Perms << /DocMDP 3 0 R >>") +
            " >>",
        sig, "<< /Type /Sig /Contents <02> >>"};
    const pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf(bodies));
    sign::check_certification(document, *pdf::get_object(document, 2, 0)->as_dictionary(), report);
  };
  // Counts the sentence instead of asking whether it is present, so that a repeated one is
  // noticed.
  auto count_sentences = [](const sign::SignatureReport& report) {
    return std::count_if(report.explanations.begin(), report.explanations.end(),
                         [](const auto& e) { return e.text == sign::approval_signature_sentence; });
  };
  sign::SignatureReport named;
  // Certification needs both halves: a DocMDP transform in the signature and /Perms naming that
  // same signature.
  check("[<< /TransformMethod /DocMDP /TransformParams << /P 1 >> >>]", true, named);
  EXPECT_TRUE(named.certification);
  EXPECT_EQ(named.certification_permission, 1);
  EXPECT_EQ(count_sentences(named), 0);

  sign::SignatureReport unnamed;
  // The same report goes through the check twice, and the sentence may still appear just once.
  // /Perms names object 3 here, so the DocMDP transform alone does not make this a certification.
  check("[<< /TransformMethod /DocMDP >>]", false, unnamed);
  check("[<< /TransformMethod /DocMDP >>]", false, unnamed);
  EXPECT_FALSE(unnamed.certification);
  EXPECT_EQ(count_sentences(unnamed), 1);

  // Levels outside 1 to 3 are brought to the nearest end: 7 becomes 3 and 0 becomes 1. A missing
  // /P gives 2.
  for (const auto& [params, level] : std::vector<std::pair<std::string, int>>{
           {"<< /P 7 >>", 3}, {"<< /P 0 >>", 1}, {"<< >>", 2}}) {
    sign::SignatureReport report;
    // A FieldMDP reference stands first, so the search must not stop at the first entry of the
    // array.
    check("[<< /TransformMethod /FieldMDP >> << /TransformMethod /DocMDP /TransformParams " + params + " >>]", true,
          report);
    EXPECT_TRUE(report.certification) << params;
    EXPECT_EQ(report.certification_permission, level) << params;
  }
  sign::SignatureReport field_only;
  // /Perms names this signature, but without a DocMDP transform it is no certification. It gets no
  // sentence either, since that belongs to signatures that carry the transform and are not named.
  check("[<< /TransformMethod /FieldMDP >>]", true, field_only);
  EXPECT_FALSE(field_only.certification);
  EXPECT_EQ(count_sentences(field_only), 0);
}

}  // namespace
