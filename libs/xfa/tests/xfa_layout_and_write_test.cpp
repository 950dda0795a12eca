// Laying an XFA form out again on an open document: the fields an earlier
// layout wrote give way to the new ones, signature fields stay, and the
// tests that decide whether a changed value needs a new layout.
#include "xfa/layout_and_write.hpp"

#include "pdf/document.hpp"
#include "pdf/text_string.hpp"
#include "xfa/form_inputs.hpp"
#include "xfa/form_writer.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/layout_state.hpp"
#include "xfa/xfa_form.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace xfa = varnosta::xfa;
using pdf::CosObject;
using varnosta::pdf_testing::make_pdf;
using varnosta::pdf_testing::open_text;

std::string stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A growable notes field, a multi-line one of fixed height, a single-line
// one, a multi-line numeric one, a signature and a draw whose rich text
// embeds the value of "who".
const std::string xdp =
    "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
    "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
    "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
    "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>"
    "<field name=\"notes\" w=\"300pt\" minH=\"20pt\"><ui><textEdit multiLine=\"1\"/></ui></field>"
    "<field name=\"fixed\" w=\"300pt\" h=\"40pt\"><ui><textEdit multiLine=\"1\"/></ui></field>"
    "<field name=\"name\" w=\"300pt\" h=\"20pt\"><ui><textEdit/></ui></field>"
    "<field name=\"amount\" w=\"300pt\" minH=\"20pt\"><ui><numericEdit multiLine=\"1\"/></ui></field>"
    "<field name=\"sig\" w=\"200pt\" h=\"40pt\"><ui><signature/></ui></field>"
    "<draw w=\"300pt\" h=\"20pt\"><value><exData contentType=\"text/html\"><body><p>Dear <span embed=\"#who\"/></p>"
    "</body></exData></value></draw>"
    "<field name=\"who\" id=\"who\" w=\"300pt\" h=\"20pt\"><ui><textEdit/></ui></field>"
    "</subform></template>"
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
    "<notes>line one</notes><name>Ann</name><who>Bo</who></form1></xfa:data></xfa:datasets></xdp:xdp>";

// 1 catalog, 2 pages, 3 AcroForm, 4 the XFA stream, 5 a field of the file's
// own; `catalog_extra` goes into the catalog, `more` after object 5.
pdf::CosDocument xfa_document(const std::string& catalog_extra = "", std::vector<std::string> more = {},
                              const std::string& fields = "[5 0 R]") {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R /NeedsRendering true " +
                                         catalog_extra + " >>",
                                     "<< /Type /Pages /Kids [] /Count 0 >>", "<< /Fields " + fields + " /XFA 4 0 R >>",
                                     stream(xdp), "<< /T (plain) /FT /Tx >>"};
  for (std::string& body : more) bodies.push_back(std::move(body));
  return open_text(make_pdf(bodies));
}

std::shared_ptr<const xfa::XfaForm> form_of(const pdf::CosDocument& document) {
  auto loaded = xfa::load_form_template(document);
  EXPECT_TRUE(loaded) << (loaded ? "" : xfa::fmt_xfa_error(loaded.error()));
  return loaded ? loaded->form : std::make_shared<const xfa::XfaForm>();
}

std::vector<pdf::CosObjectId> field_refs(const pdf::CosDocument& document) {
  std::vector<pdf::CosObjectId> out;
  for (const CosObject& element : xfa::read_acroform_fields(document)) {
    if (const pdf::CosObjectId* id = element.as_reference()) out.push_back(*id);
  }
  return out;
}

const pdf::CosDictionary* dict_of(const pdf::CosDocument& document, pdf::CosObjectId id, pdf::SharedObject& holder) {
  holder = pdf::get_object(document, id.number, id.generation);
  return holder->dictionary_or_stream_dict();
}

bool exists(const pdf::CosDocument& document, std::uint32_t number) {
  return !pdf::get_object(document, number, 0)->is_null();
}

std::optional<pdf::CosObjectId> normal_appearance(const pdf::CosDictionary& widget) {
  const CosObject* ap = widget.get("AP");
  if (ap == nullptr || ap->as_dictionary() == nullptr) return std::nullopt;
  const CosObject* n = ap->as_dictionary()->get("N");
  if (n == nullptr || n->as_reference() == nullptr) return std::nullopt;
  return *n->as_reference();
}

// Each field of the Fields array and its kids, one level down.
std::vector<pdf::CosObjectId> fields_and_kids(const pdf::CosDocument& document) {
  std::vector<pdf::CosObjectId> out;
  for (const pdf::CosObjectId& id : field_refs(document)) {
    out.push_back(id);
    pdf::SharedObject holder;
    const pdf::CosDictionary* d = dict_of(document, id, holder);
    const CosObject* kids = d != nullptr ? d->get("Kids") : nullptr;
    if (kids == nullptr || kids->as_array() == nullptr) continue;
    for (const CosObject& kid : *kids->as_array()) {
      if (kid.as_reference() != nullptr) out.push_back(*kid.as_reference());
    }
  }
  return out;
}

TEST(LayoutAndWrite, RefusalsComeBeforeAnythingIsWritten) {
  int layouts = 0;
  const xfa::FormLayoutFunction counting = [&](const xfa::FormInstance& instance, const xfa::XfaDataNode* data,
                                               const xfa::XfaOverrides& overrides) {
    ++layouts;
    return xfa::layout_form(instance, data, overrides);
  };
  const auto form = form_of(xfa_document());

  pdf::CosDocument plain =
      open_text(make_pdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
  auto none = xfa::layout_and_write_for_testing(plain, *form, counting);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, xfa::XfaErrorKind::NotXfaForm);
  EXPECT_EQ(layouts, 0);
  EXPECT_TRUE(plain.objects().empty());

  pdf::CosDocument document = xfa_document();
  auto empty = xfa::layout_and_write_for_testing(
      document, *form, [](const xfa::FormInstance&, const xfa::XfaDataNode*, const xfa::XfaOverrides&) {
        return std::expected<xfa::LaidOutForm, xfa::XfaError>(xfa::LaidOutForm{});
      });
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), xfa::XfaError::unreadable("the template laid out to no pages"));
  EXPECT_TRUE(document.objects().empty());
}

// The first layout adds its fields after the file's own; the second takes
// the first's out of Fields and deletes them with their appearances, and a
// signature signed in between keeps its value in the new field.
TEST(LayoutAndWrite, LaysOutAgainInPlaceOfTheEarlierFields) {
  pdf::CosDocument document = xfa_document();
  const auto form = form_of(document);
  auto first = xfa::layout_and_write(document, *form);
  ASSERT_TRUE(first) << xfa::fmt_xfa_error(first.error());
  EXPECT_EQ(first->pages, 1u);
  EXPECT_EQ(first->fields, 6u);
  EXPECT_EQ(first->packet_text_length, xdp.size());
  EXPECT_EQ(first->warnings, std::vector<std::string>{});
  const std::vector<pdf::CosObjectId> before = field_refs(document);
  ASSERT_GE(before.size(), 2u);
  EXPECT_EQ(before[0], (pdf::CosObjectId{5, 0}));

  // The earlier layout's objects, and its signature field signed.
  std::vector<pdf::CosObjectId> earlier, earlier_appearances;
  std::optional<pdf::CosObjectId> signature;
  for (const pdf::CosObjectId& id : fields_and_kids(document)) {
    if (id.number == 5) continue;
    pdf::SharedObject holder;
    const pdf::CosDictionary* d = dict_of(document, id, holder);
    ASSERT_NE(d, nullptr);
    if (pdf::dict_get_name(*d, "FT") == "Sig") {
      signature = id;
      pdf::CosDictionary signed_field = pdf::clone_dict_entries(*d);
      pdf::CosDictionary sig;
      pdf::dict_set(sig, "Type", pdf::new_name_object("Sig"));
      const pdf::CosObjectId value = pdf::add_new_object(document, CosObject::dictionary(std::move(sig)));
      pdf::dict_set(signed_field, "V", CosObject::reference(value.number, value.generation));
      pdf::set_object(document, id.number, id.generation, CosObject::dictionary(std::move(signed_field)));
      continue;
    }
    if (pdf::dict_find(*d, "VNXfaNode")) continue;
    earlier.push_back(id);
    if (auto n = normal_appearance(*d)) earlier_appearances.push_back(*n);
  }
  ASSERT_TRUE(signature);
  ASSERT_EQ(earlier.size(), 5u);

  auto second = xfa::layout_and_write(document, *form);
  ASSERT_TRUE(second) << xfa::fmt_xfa_error(second.error());
  EXPECT_EQ(second->fields, first->fields);
  const std::vector<pdf::CosObjectId> after = field_refs(document);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[0], (pdf::CosObjectId{5, 0}));
  EXPECT_TRUE(exists(document, 5));
  for (const pdf::CosObjectId& id : before) {
    if (id.number != 5) {
      EXPECT_EQ(std::count(after.begin(), after.end(), id), 0) << id.text();
    }
  }
  for (const pdf::CosObjectId& id : earlier) EXPECT_FALSE(exists(document, id.number)) << id.text();
  for (const pdf::CosObjectId& id : earlier_appearances) EXPECT_FALSE(exists(document, id.number)) << id.text();
  EXPECT_TRUE(exists(document, signature->number));

  int signed_fields = 0;
  for (const pdf::CosObjectId& id : fields_and_kids(document)) {
    pdf::SharedObject holder;
    const pdf::CosDictionary* d = dict_of(document, id, holder);
    if (d != nullptr && pdf::dict_get_name(*d, "FT") == "Sig") {
      EXPECT_NE(id, *signature);
      EXPECT_NE(d->get("V"), nullptr);
      ++signed_fields;
    }
  }
  EXPECT_EQ(signed_fields, 1);
}

// Generated fields of each sort among the Fields: what is deleted, what is
// only unlinked and what stays listed.
TEST(LayoutAndWrite, StaleFieldsByKind) {
  // 6 text field with a normal appearance and three kids: 7 a widget with
  // its own appearance (8), 9 a signature, 10 a field-tree node; 11 its
  // appearance. 12 a signature field with 13 a widget (appearance 14).
  // 15 a field-tree node with 16 a kid. 17 a generated field of the file.
  pdf::CosDocument document = xfa_document(
      "", {"<< /FT /Tx /VNSom (form1[0].x[0]) /AP << /N 11 0 R >> /Kids [7 0 R 9 0 R 10 0 R] >>",
           "<< /Subtype /Widget /AP << /N 8 0 R >> >>", stream(""), "<< /FT /Sig >>", "<< /VNXfaNode true >>", stream(""),
           "<< /FT /Sig /VNSom (form1[0].s[0]) /Kids [13 0 R] >>", "<< /Subtype /Widget /AP << /N 14 0 R >> >>",
           stream(""), "<< /VNXfaNode true /Kids [16 0 R] >>", "<< /T (k) >>", "<< /FT /Tx /VNSom (form1[0].y[0]) >>"},
      "[5 0 R 6 0 R 12 0 R 15 0 R 17 0 R 7]");
  // Everything but 17 as if this session had added it.
  for (std::uint32_t n = 6; n <= 16; ++n) {
    pdf::set_object(document, n, 0, pdf::clone_object(*pdf::get_object(document, n, 0)));
  }
  auto done = xfa::layout_and_write(document, *form_of(document));
  ASSERT_TRUE(done) << xfa::fmt_xfa_error(done.error());

  const pdf::CosArray fields = xfa::read_acroform_fields(document);
  ASSERT_GE(fields.size(), 2u);
  EXPECT_EQ(*fields[0].as_reference(), (pdf::CosObjectId{5, 0}));
  ASSERT_NE(fields[1].as_integer(), nullptr);
  EXPECT_EQ(*fields[1].as_integer(), 7);
  for (std::size_t i = 2; i < fields.size(); ++i) EXPECT_GT(fields[i].as_reference()->number, 17u);
  for (std::uint32_t n : {6u, 7u, 8u, 11u}) EXPECT_FALSE(exists(document, n)) << n;
  for (std::uint32_t n : {5u, 9u, 10u, 12u, 13u, 14u, 15u, 16u, 17u}) EXPECT_TRUE(exists(document, n)) << n;
}

// The warnings of a layout, adjacent repeats once, then the writer's, then
// the usage-rights sentence last.
TEST(LayoutAndWrite, WarningsInOrderWithTheUsageRightsLast) {
  pdf::CosDocument document = xfa_document("/Perms << /UR3 6 0 R >>", {"<< >>"});
  const auto form = form_of(document);
  auto done = xfa::layout_and_write_for_testing(
      document, *form, [](const xfa::FormInstance&, const xfa::XfaDataNode*, const xfa::XfaOverrides&) {
        xfa::LaidOutForm laid;
        laid.pages.emplace_back();
        laid.warnings = {"first", "first", "second", "first"};
        return std::expected<xfa::LaidOutForm, xfa::XfaError>(std::move(laid));
      });
  ASSERT_TRUE(done) << xfa::fmt_xfa_error(done.error());
  EXPECT_EQ(done->warnings, (std::vector<std::string>{"first", "second", "first",
                                                      std::string(xfa::usage_rights_removed_warning)}));
  EXPECT_EQ(done->pages, 1u);
  EXPECT_EQ(done->fields, 0u);
  pdf::SharedObject holder;
  const pdf::CosDictionary* catalog = dict_of(document, {1, 0}, holder);
  EXPECT_EQ(catalog->get("Perms"), nullptr);
}

TEST(LayoutAndWrite, WhichValuesNeedANewLayout) {
  const auto form = form_of(xfa_document());
  struct Case {
    const char* path;
    bool growable;
    bool embedded;
  };
  for (const Case& c : {Case{"form1[0].notes[0]", true, false}, Case{"form1.notes", true, false},
                        Case{"form1[0].fixed[0]", false, false}, Case{"form1[0].name[0]", false, false},
                        Case{"form1[0].amount[0]", false, false}, Case{"form1[0].who[0]", false, true},
                        Case{"form1[0].missing[0]", false, false}, Case{"form1[0]", false, false},
                        Case{"other[0].notes[0]", false, false}}) {
    EXPECT_EQ(xfa::is_growable_text_field(*form, c.path), c.growable) << c.path;
    EXPECT_EQ(xfa::is_embedded_path(*form, c.path), c.embedded) << c.path;
  }
  // Without rich text that embeds a value, no path is embedded.
  xfa::XfaForm plain = *form;
  plain.embed_paths.clear();
  EXPECT_FALSE(xfa::is_embedded_path(plain, "form1[0].who[0]"));
}

}  // namespace
