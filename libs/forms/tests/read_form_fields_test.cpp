#include "forms/read_form_fields.hpp"

#include "pdf/open_document.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace forms = varnosta::forms;

using varnosta::pdf_testing::make_pdf;

pdf::CosDocument open(const std::string& text) { return varnosta::pdf_testing::open_text(text); }

TEST(ReadFormFields, TreeKindsValuesAndWidgets) {
  const pdf::CosDocument document = open(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 8 0 R] /NeedAppearances true >> "
      ">>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [6 0 R 7 0 R 9 0 R 10 0 R] >>",
      // A parent with two fields: a password field and a plain text field.
      "<< /T (person) /FT /Tx /Kids [5 0 R 11 0 R] >>",
      "<< /T (pin) /Ff 8192 /Parent 4 0 R /V (1234) /DV (0000) /Kids [6 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R >>",
      "<< /Type /Annot /Subtype /Widget /Parent 11 0 R >>",
      // A radio group with two widgets.
      "<< /T (choice) /FT /Btn /Ff 32768 /V /B /Kids [9 0 R 10 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /AP << /N << /A 12 0 R /Off 12 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /AP << /N << /B 12 0 R /Off 12 0 R >> >> >>",
      "<< /T (name) /Parent 4 0 R /V <FEFF0041006E0061> /Kids [7 0 R] >>",
      "<< /Length 0 >>\nstream\n\nendstream",
  }));
  const forms::FieldList list = forms::read_form_fields(document);
  ASSERT_EQ(list.fields.size(), 3u);
  EXPECT_EQ(list.omitted_from_fields, 0u);
  const forms::FormField& pin = list.fields[0];
  EXPECT_EQ(pin.name, "person.pin");
  EXPECT_EQ(pin.kind, forms::FieldKind::Text);
  EXPECT_EQ(pin.values, (std::vector<std::string>{"1234"}));
  EXPECT_EQ(pin.default_values, (std::vector<std::string>{"0000"}));
  ASSERT_EQ(pin.widgets.size(), 1u);
  EXPECT_EQ(pin.widgets[0].number, 6u);
  EXPECT_EQ(list.fields[1].name, "person.name");
  EXPECT_EQ(list.fields[1].values, (std::vector<std::string>{"Ana"}));
  const forms::FormField& choice = list.fields[2];
  EXPECT_EQ(choice.kind, forms::FieldKind::RadioButton);
  EXPECT_TRUE(std::holds_alternative<forms::NameValue>(choice.typed_value));
  ASSERT_EQ(choice.widgets.size(), 2u);
  EXPECT_EQ(choice.widgets[1].on_states, (std::vector<std::string>{"B"}));
  const auto passwords = forms::password_fields(document);
  ASSERT_EQ(passwords.size(), 1u);
  EXPECT_EQ(passwords[0].name, "person.pin");
  EXPECT_TRUE(forms::read_need_appearances(document));
}

TEST(ReadFormFields, FieldsOnlyThePagesReach) {
  const pdf::CosDocument document = open(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (combo) /Opt [(a) [(x) (Ex)]] >>",
      "<< /Type /Annot /Subtype /Text >>",
  }));
  const forms::FieldList list = forms::read_form_fields(document);
  ASSERT_EQ(list.fields.size(), 1u);
  EXPECT_EQ(list.omitted_from_fields, 1u);
  EXPECT_EQ(list.fields[0].kind, forms::FieldKind::ComboBox);
  ASSERT_EQ(list.fields[0].options.size(), 2u);
  EXPECT_EQ(list.fields[0].options[1].export_value, "x");
  EXPECT_EQ(list.fields[0].options[1].display, "Ex");
  EXPECT_FALSE(forms::read_need_appearances(document));
}

}  // namespace
