/*
 * Runs form edits as batches on small built forms and judges most of them by the committed bytes,
 * which are read anew or handed to qpdf or pdftk. A batch that succeeds adds one history entry,
 * even when it also recalculates other fields; a refused batch leaves both bytes and history as
 * they were. The forms are built object by object, so the object numbers in references and edit
 * actions follow from the order of the add calls.
 */
#include "engine/apply_batch.hpp"
#include "engine_fixtures.hpp"
#include "forms/field_patch.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/open_document.hpp"
#include "pdf/text_string.hpp"

#include <gtest/gtest.h>

#include <base_testing/require.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace forms = varnosta::forms;

// Two pages; a text field t and a push button b on the first.
std::string form_document() {
  // The order of the add calls fixes the numbers: 1 catalog, 2 page tree, 3 and 4 pages, 5 field
  // t, 6 field b. Tests name b's widget as object 6, so a new object belongs at the end.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] /DA (/Helv 0 Tf 0 g) >> >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R] >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>");
  // Field and widget share one dictionary, without Kids, so object 5 is both the field t and its
  // first widget.
  b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [10 10 110 30] /P 3 0 R >>");
  // 65536 is bit 17 of the field flags, which makes a button field a push button rather than a
  // check box.
  b.add("<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (b) /Rect [10 50 110 100] /P 3 0 R >>");
  return b.build();
}

// A 2x1 grey PNG (one black and one white pixel).
std::vector<std::uint8_t> tiny_png() {
  return {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
          0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0xd1, 0x49, 0x20,
          0x56, 0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0xf8, 0x0f, 0x00,
          0x01, 0x02, 0x01, 0x00, 0x42, 0xbe, 0xbc, 0x68, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44,
          0xae, 0x42, 0x60, 0x82};
}

// Reads the fields from the bytes as a new reader would, not from the session's document. If the
// bytes cannot be opened, the failure is recorded and an empty set is returned, in which named()
// then finds nothing.
forms::FormFields fields_of(const varnosta::pdf::SharedBuffer& bytes) {
  auto document = varnosta::pdf::open_document(bytes, varnosta::pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  if (!document) return {};
  return forms::read_form_fields(*document);
}

// Finds a field by its full name, or returns null. The pointer leads into the given FormFields, so
// callers keep that object in a local variable and must look the field up again after assigning to
// it.
const forms::FormField* named(const forms::FormFields& fields, const std::string& name) {
  for (const forms::FormField& f : fields.fields) {
    if (f.full_name == name) return &f;
  }
  return nullptr;
}

TEST(FormFieldEdits, EachKindCommitsAndPassesQpdf) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  OpenedSession s = open_bytes(shared(form_document()));
  SessionDocument& d = s.document();
  auto picture = std::make_shared<const varnosta::pdf::ByteBuffer>(tiny_png());
  forms::JavaScriptStep step;
  step.field_name = "t";
  step.required = true;
  // The actions run in this order on one document, and later ones depend on earlier ones.
  // DuplicateField puts a second widget of t on the page with index 1, which DeleteWidget{"t", 1}
  // removes again. AddField creates "made", which DeleteField takes away at the end. ClearForm
  // empties the "marker" that FillField wrote.
  const EditAction actions[] = {
      FillField{"t", forms::TextValue{"marker"}},
      AddField{std::string("made"), forms::new_field::Text{}, {forms::NewWidget{{10, 150, 110, 170}}}, 1},
      DuplicateField{"t", {1}},
      SetFieldImage{"b", picture},
      SetPageTabOrder{{0}, 1},
      SetDocumentJavaScript{"init", std::string("var x = 1;")},
      SetFieldScript{"t", "validate", std::string("event.rc = true;"), 0},
      RunJavaScript{{step}},
      SetAnnotationOrder{{{6, 0}}, true},
      ClearForm{std::nullopt},
      DeleteWidget{"t", 1},
      DeleteField{"made"},
  };
  TempDir dir;
  std::size_t entries = 0;
  for (const EditAction& action : actions) {
    auto result = apply_batch_with_history(s.session, s.id, action);
    // A failed action ends the test, since the actions after it would run on a document they were
    // not written for.
    ASSERT_TRUE(result) << history_action_label(action).text << ": " << result.error().text();
    ++entries;
    EXPECT_EQ(d.history.size(), entries);
    write_file(dir.file("out.pdf"), d.committed_bytes);
    // qpdf checks the file after each action, not just at the end, so a damaged structure is
    // reported under the label of the action that caused it.
    const ToolResult r = run_tool("qpdf --check " + dir.file("out.pdf").string());
    EXPECT_EQ(r.status, 0) << history_action_label(action).text << "\n" << r.output;
  }
  const forms::FormFields fields = fields_of(d.committed_bytes);
  ASSERT_NE(named(fields, "t"), nullptr);
  // One widget is left because the duplicate was deleted. The values further down are empty
  // because ClearForm came after the fill.
  EXPECT_EQ(named(fields, "t")->widgets.size(), 1u);
  EXPECT_EQ(named(fields, "made"), nullptr);
  EXPECT_TRUE(named(fields, "t")->values.empty());
}

// Makes a patch whose look and tooltip are acceptable but whose rectangle for widget 0, 3 by 3
// units, is too small. The refusal therefore comes with other changes in the same patch, none of
// which may reach the committed bytes.
forms::FieldPatch too_small_after_look() {
  forms::FieldPatch patch;
  patch.look = forms::FieldLook{forms::RgbColour{1, 0, 0}, forms::RgbColour{0, 0, 1}, 2, {0, 0, 0},
                                forms::PatchFont::Times, forms::BorderStyle::Dashed};
  patch.tooltip = "written first";
  patch.widget_rect = forms::WidgetRect{0, {0, 0, 3, 3}};
  return patch;
}

// Sets the name and nothing else, so a refusal of this patch can only be about the name.
forms::FieldPatch renamed_to(const std::string& name) {
  forms::FieldPatch patch;
  patch.name = name;
  return patch;
}

TEST(FormFieldEdits, RefusalLeavesBytesAndHistory) {
  OpenedSession s = open_bytes(shared(form_document()));
  SessionDocument& d = s.document();
  // This keeps a second handle to the buffer, not a copy of its bytes. The comparison in the loop
  // is between handles, so a refused batch may not even swap the buffer for another with equal
  // content.
  const auto committed = d.committed_bytes;
  auto picture = std::make_shared<const varnosta::pdf::ByteBuffer>(tiny_png());
  // Actions count pages and widgets from 0 while messages count from 1: DuplicateField with page 5
  // reports "page 6", and DeleteWidget with index 1 reports "widget 2". Widgets given as a pair
  // are object number and generation, so {40, 0} and {12, 0} name objects this form does not have.
  const std::pair<EditAction, std::string> cases[] = {
      {FillField{"zz", forms::TextValue{"x"}}, "there is no field named zz"},
      {AddField{std::nullopt, forms::new_field::Text{}, {}, 0}, "a new field takes one widget rectangle"},
      {AddField{std::nullopt, forms::new_field::Text{}, {forms::NewWidget{{0, 0, 2, 2}}}, 0},
       "the field is too small"},
      {AddField{std::string("t"), forms::new_field::Text{}, {forms::NewWidget{{0, 0, 50, 50}}}, 0},
       "a field named t already exists"},
      {DuplicateField{"t", {0}}, "t is already on those pages"},
      {DuplicateField{"t", {5}}, "page 6 does not exist"},
      {SetFieldImage{"t", picture}, "t is not a button or image field"},
      {SetWidgetImage{"b", {40, 0}, picture}, "the selected image field is no longer available"},
      // Widget 6 is b's: a field of another name no longer has it.
      {SetWidgetImage{"t", {6, 0}, picture}, "the selected image field is no longer available"},
      {DeleteWidget{"t", 1}, "t has no widget 2"},
      {SetPageTabOrder{{2}, 0}, "page 3 does not exist"},
      {SetAnnotationOrder{{{12, 0}}, true}, "there is no field named ObjRef { num: 12, generation: 0 }"},
      {ClearForm{std::vector<std::string>{"zz"}}, "there is no field named zz"},
      // A batch whose second step fails leaves nothing of its first.
      {RunBatch{"two", {DeleteField{"t"}, DeleteField{"zz"}}}, "there is no field named zz"},
      // The property patch refuses its rectangle after it wrote the look.
      {ChangeFieldProperties{"t", too_small_after_look()}, "the field is too small"},
      {ChangeFieldProperties{"t", renamed_to("b")}, "a field named b already exists"},
  };
  // The cases share one session. That works because each refusal must leave the document as the
  // next case expects it; a case that went through would upset those after it.
  for (const auto& [action, text] : cases) {
    auto result = apply_batch_with_history(s.session, s.id, action);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().text(), text);
    EXPECT_EQ(d.committed_bytes, committed);
    EXPECT_TRUE(d.history.empty());
  }
}

TEST(FormFieldEdits, WidgetImageSetsTheOwningField) {
  OpenedSession s = open_bytes(shared(form_document()));
  SessionDocument& d = s.document();
  auto picture = std::make_shared<const varnosta::pdf::ByteBuffer>(tiny_png());
  // The pair {6, 0} is the object number and generation of b's widget, which belongs to the named
  // field, so the image is accepted here.
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, SetWidgetImage{"b", {6, 0}, picture}));
  auto document = varnosta::pdf::open_document(d.committed_bytes, varnosta::pdf::SecurityCredentials::none());
  ASSERT_TRUE(document);
  const forms::FormFields fields = forms::read_form_fields(*document);
  const forms::FormField* b = named(fields, "b");
  ASSERT_NE(b, nullptr);
  const varnosta::pdf::SharedObject widget = varnosta::pdf::get_object(*document, b->widgets[0].id.number, 0);
  const varnosta::pdf::CosObject* mk = widget->dictionary_or_stream_dict()->get("MK");
  ASSERT_NE(mk, nullptr);
  const varnosta::pdf::SharedObject resolved = varnosta::pdf::resolve_object(*document, *mk);
  const varnosta::pdf::CosObject* icon = resolved->as_dictionary()->get("I");
  ASSERT_NE(icon, nullptr);
  const varnosta::pdf::SharedObject form = varnosta::pdf::resolve_object(*document, *icon);
  ASSERT_NE(form->as_stream(), nullptr);
  const varnosta::pdf::CosObject* bbox = form->as_stream()->dict.get("BBox");
  ASSERT_NE(bbox, nullptr);
  ASSERT_EQ(bbox->as_array()->size(), 4u);
  // The icon form is as wide as the picture has pixels.
  const varnosta::pdf::CosObject& width = bbox->as_array()->at(2);
  // A PDF number may be written as 2 or as 2.0. The real value is used if there is one, otherwise
  // the integer.
  EXPECT_EQ(width.as_real() != nullptr ? *width.as_real() : static_cast<double>(*width.as_integer()), 2.0);
}

}  // namespace

namespace {

// Fields a and b summed into total, the reportlab way: an AA C script.
std::string sum_document() {
  PdfBuilder b;
  // The form has no CO array, which would give the order of calculation, so the total has to be
  // recalculated without one.
  b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] /DA (/Helv 0 Tf 0 g) >> >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 5 0 R 6 0 R] >>");
  b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (2) /Rect [10 10 110 30] /P 3 0 R >>");
  // Field b has its own default appearance at 12 points, while a and total inherit the form's size
  // 0. The later font size step needs this explicit size to replace.
  b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Rect [10 40 110 60] /P 3 0 R /DA (/Helv 12 Tf 0 g) >>");
  // Parentheses inside a PDF string are escaped with a backslash, which C++ doubles once more. The
  // document itself holds a plain call of AFSimple_Calculate on a and b.
  b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /Rect [10 70 110 90] /P 3 0 R "
        "/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", new Array\\(\"a\", \"b\"\\)\\);) >> >> >>");
  return b.build();
}

TEST(FormFieldEdits, FillRecalculatesAndScriptStepsPatch) {
  OpenedSession s = open_bytes(shared(sum_document()));
  SessionDocument& d = s.document();
  // Field a holds 2 and b is filled with 5, so total must read 7 after this single batch. The
  // session has scripts off, so this sum is worked out even then.
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, FillField{"b", forms::TextValue{"5"}}));
  forms::FormFields fields = fields_of(d.committed_bytes);
  ASSERT_NE(named(fields, "total"), nullptr);
  EXPECT_EQ(named(fields, "total")->values, std::vector<std::string>{"7"});
  forms::JavaScriptStep step;
  step.field_name = "b";
  // Only the size is set, so "/Helv 12 Tf 0 g" has to become "/Helv 9 Tf 0 g" with font and colour
  // kept.
  step.font_size = 9;
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, RunJavaScript{{step}}));
  fields = fields_of(d.committed_bytes);
  EXPECT_EQ(named(fields, "b")->default_appearance, "/Helv 9 Tf 0 g");
  forms::FieldPatch rename;
  rename.name = "parcela";
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, ChangeFieldProperties{"b", rename}));
  fields = fields_of(d.committed_bytes);
  ASSERT_NE(named(fields, "parcela"), nullptr);
  // The sum refers to its fields by name. Renaming b therefore has to rewrite the script of total
  // as well, or the sum would look for a field that no longer exists.
  EXPECT_EQ(named(fields, "total")->scripts.calculation,
            std::optional<forms::CalculateScript>(forms::SimpleCalculation{forms::SimpleCalcOp::Sum, {"a", "parcela"}}));
  // Three batches give three entries; the recalculated total and the rewritten script belong to
  // the batch that caused them.
  EXPECT_EQ(d.history.size(), 3u);
}

}  // namespace

namespace {

// A reportlab form whose total sums a and b (the script added with
// pikepdf, as reportlab writes none): a FillField batch commits, and pdftk
// reads the recalculated total from the committed bytes.
TEST(FormFieldEdits, FillIntoReportlabSumForm) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  // The interpreter is given by its full path so that this check and the later run use the same
  // Python and the same installed modules.
  TOLVANESK_REQUIRE(run_tool("/usr/bin/python3 -c 'import pikepdf, reportlab'").status == 0,
                    "Debian's python3-pikepdf and python3-reportlab");
  TempDir dir;
  // The program writes three text fields with reportlab, where a starts at 2 and the others are
  // empty. It then reopens the file with pikepdf to give total its calculate action and a CO array
  // that names it. Unlike sum_document, this form states its order of calculation.
  const std::string program =
      "import sys, pikepdf\n"
      "from reportlab.pdfgen import canvas\n"
      "c = canvas.Canvas(sys.argv[1])\n"
      "for i, n in enumerate(['a', 'b', 'total']):\n"
      "  c.acroForm.textfield(name=n, value='2' if n == 'a' else '', x=50, y=700 - 40 * i, width=100, height=20)\n"
      "c.showPage()\n"
      "c.save()\n"
      "p = pikepdf.open(sys.argv[1], allow_overwriting_input=True)\n"
      "t = [f for f in p.Root.AcroForm.Fields if str(f.T) == 'total'][0]\n"
      "t.AA = pikepdf.Dictionary(C=pikepdf.Dictionary(S=pikepdf.Name.JavaScript, "
      "JS=pikepdf.String('AFSimple_Calculate(\"SUM\", new Array(\"a\", \"b\"));')))\n"
      "p.Root.AcroForm.CO = pikepdf.Array([t])\n"
      "p.save(sys.argv[1])\n";
  write_file(dir.file("make.py"), program);
  const ToolResult made = run_tool("/usr/bin/python3 " + dir.file("make.py").string() + " " + dir.file("in.pdf").string());
  ASSERT_EQ(made.status, 0) << made.output;
  OpenedSession s = open_bytes(shared(read_file(dir.file("in.pdf"))));
  SessionDocument& d = s.document();
  auto filled = apply_batch_with_history(s.session, s.id, FillField{"b", forms::TextValue{"5"}});
  ASSERT_TRUE(filled) << filled.error().text();
  write_file(dir.file("out.pdf"), d.committed_bytes);
  const ToolResult dumped = run_tool("pdftk " + dir.file("out.pdf").string() + " dump_data_fields_utf8");
  ASSERT_EQ(dumped.status, 0) << dumped.output;
  // The newline is part of the search text, so a field whose name merely starts with "total" would
  // not match.
  const std::size_t at = dumped.output.find("FieldName: total\n");
  ASSERT_NE(at, std::string::npos) << dumped.output;
  // pdftk separates fields with "---", so the record is cut there and the 7 has to belong to
  // total. If total comes last, the search finds no separator and the length is huge; substr then
  // stops at the end of the text.
  const std::string record = dumped.output.substr(at, dumped.output.find("---", at) - at);
  EXPECT_NE(record.find("FieldValue: 7\n"), std::string::npos) << record;
}

// An import that places some values tells which names it did not place:
// those matching no field (twenty named, the rest counted) and the field
// that refused its value, each name as the file spells it; pdftk reads the
// values that were placed.
TEST(FormFieldEdits, ImportTellsTheNamesItDidNotPlace) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  PdfBuilder b;
  b.add(
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /DA (/Helv 0 Tf 0 g) >> "
      ">>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 5 0 R] >>");
  b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [10 10 110 30] /P 3 0 R >>");
  b.add(
      "<< /Type /Annot /Subtype /Widget /FT /Ch /T (one) /Opt [(a) (b)] /Rect [10 50 110 100] /P 3 "
      "0 R >>");
  // Both files below are imported into this same form, each in its own session. The field "one" is
  // a list box with the options a and b, so the value "zzz" matches neither and is refused.
  const std::string form = b.build();
  std::string wrong;
  std::string expected_names;
  // This builds 22 names without a field but puts only the first 20 into the expected list, which
  // reads \"n1\", \"n2\" and so on. The message must then end with "and 2 more".
  for (int i = 1; i <= 22; ++i) {
    wrong += "<field name=\"n" + std::to_string(i) + "\"><value>v</value></field>";
    if (i <= 20) expected_names += (i == 1 ? "\"n" : ", \"n") + std::to_string(i) + "\"";
  }
  const std::string xfdf =
      "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields><field name=\"t\"><value>placed</value>"
      "</field><field name=\"one\"><value>zzz</value></field>" +
      wrong + "</fields></xfdf>";
  OpenedSession s = open_bytes(shared(form));
  SessionDocument& d = s.document();
  auto imported = apply_batch_with_history(s.session, s.id, ImportData{"data.xfdf", shared(xfdf)});
  ASSERT_TRUE(imported) << imported.error().text();
  // Notes may stand in the session document or among the notices of the parsed document, which may
  // be absent. Both lists are joined so that the test does not depend on which one carries the
  // message.
  std::vector<std::string> notes = d.notes;
  if (d.document)
    notes.insert(notes.end(), d.document->notices().begin(), d.document->notices().end());
  // The whole text must match, so wording, counts and the order of the names are all pinned.
  const auto holds = [&](const std::string& text) {
    return std::find(notes.begin(), notes.end(), text) != notes.end();
  };
  EXPECT_TRUE(
      holds("22 names in the imported data match no field of this form, so their values were not "
            "placed: " +
            expected_names + " and 2 more"))
      << ::testing::PrintToString(notes);
  EXPECT_TRUE(holds("1 field did not take the value the imported data gave it: \"one\""))
      << ::testing::PrintToString(notes);
  TempDir dir;
  write_file(dir.file("out.pdf"), d.committed_bytes);
  const ToolResult dumped =
      run_tool("pdftk " + dir.file("out.pdf").string() + " dump_data_fields_utf8");
  ASSERT_EQ(dumped.status, 0) << dumped.output;
  // The name, flags and value are matched as neighbouring lines, which ties the value "placed" to
  // the field t.
  EXPECT_NE(dumped.output.find("FieldName: t\nFieldFlags: 0\nFieldValue: placed\n"),
            std::string::npos)
      << dumped.output;

  // One wrong name of a CSV, said in the singular.
  OpenedSession c = open_bytes(shared(form));
  // Field names are matched by case: the column t finds its field, while T matches none and is
  // reported as the file spells it.
  ASSERT_TRUE(
      apply_batch_with_history(c.session, c.id, ImportData{"data.csv", shared("t,T\nx,y\n")}));
  std::vector<std::string> one = c.document().notes;
  if (c.document().document) {
    one.insert(one.end(), c.document().document->notices().begin(),
               c.document().document->notices().end());
  }
  EXPECT_NE(std::find(one.begin(), one.end(),
                      "1 name in the imported data matches no field of this form, so its value was "
                      "not placed: \"T\""),
            one.end())
      << ::testing::PrintToString(one);
}

}  // namespace
