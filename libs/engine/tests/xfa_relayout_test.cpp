// A laid-out XFA form laid out again after a fill that can move its text:
// the committed file judged by qpdf, poppler and the XFA tool.
#include "engine/apply_batch.hpp"
#include "engine_fixtures.hpp"
#include "forms/field_value_input.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "xfa/form_writer.hpp"
#include "xfa/layout_and_write.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace forms = varnosta::forms;
namespace xfa = varnosta::xfa;
using json = nlohmann::json;

// The tool runs as a separate process on the written file, so what it reports about the layout
// doesn't rest on the session's own state. The test is skipped or failed by its REQUIRE when the
// binary isn't there.
const std::string xfa_tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-xfa";

// A growable notes field above a single-line name field, and a signature.
const std::string xdp =
    "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'><template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'>"
    "<subform name='form1' layout='tb'><pageSet><pageArea name='Page1'>"
    "<contentArea x='36pt' y='36pt' w='540pt' h='720pt'/><medium short='612pt' long='792pt'/></pageArea></pageSet>"
    "<field name='notes' w='300pt' minH='20pt'><ui><textEdit multiLine='1'/></ui></field>"
    "<field name='name' w='300pt' h='20pt'><ui><textEdit/></ui></field>"
    "<field name='sig' w='200pt' h='40pt'><ui><signature/></ui></field>"
    "</subform></template>"
    "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1>"
    "<notes>one line</notes><name>Ann</name></form1></xfa:data></xfa:datasets></xdp:xdp>";

// The dynamic form as the opening lays it out, then with usage rights and
// its signature field signed, as a form laid out elsewhere comes.
pdf::SharedBuffer laid_out_signed_fixture() {
  // The AcroForm names the XFA stream as 6 0 R before it exists, so the stream has to be the next
  // object added to the one-page document; an object added in between would take that number.
  PdfBuilder b = simple_document(1, "/AcroForm << /Fields [] /XFA 6 0 R >> /NeedsRendering true");
  b.add(stream_body("", xdp));
  OpenedSession s = open_bytes(shared(b.build()));
  // EXPECT rather than ASSERT: ASSERT_TRUE returns without a value, which a function returning a
  // buffer can't do. A failed opening of the bytes therefore leaves by hand with an empty buffer.
  EXPECT_TRUE(s.document().layout_record);
  auto document = pdf::open_document(s.document().committed_bytes, pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  if (!document) return {};
  // The session's fields give the object ids, and the edits go to a second document opened from
  // the same bytes, so the ids name the same objects in both.
  for (const forms::FormField& field : *s.document().form_fields) {
    if (field.kind != forms::FieldKind::Signature) continue;
    // A value with only a Type is enough here: the test asks whether V survives, not whether a
    // signature verifies.
    pdf::CosDictionary value;
    pdf::dict_set(value, "Type", pdf::new_name_object("Sig"));
    const pdf::CosObjectId v = pdf::add_new_object(*document, pdf::CosObject::dictionary(std::move(value)));
    // set_object replaces the whole field, so its entries are cloned first; a dictionary with V
    // alone would lose the name, type and widget entries.
    pdf::CosDictionary signed_field =
        pdf::clone_dict_entries(*pdf::get_object(*document, field.id.number, field.id.generation)->as_dictionary());
    pdf::dict_set(signed_field, "V", pdf::CosObject::reference(v.number, v.generation));
    pdf::set_object(*document, field.id.number, field.id.generation, pdf::CosObject::dictionary(std::move(signed_field)));
  }
  const auto root = pdf::dict_get_reference(document->trailer(), "Root");
  pdf::CosDictionary catalog = pdf::clone_dict_entries(*pdf::get_object(*document, root->number, 0)->as_dictionary());
  // An empty dictionary does for the rights: the test looks at the presence of the UR3 key and at
  // the warning about its removal.
  const pdf::CosObjectId ur3 = pdf::add_new_object(*document, pdf::CosObject::dictionary({}));
  pdf::CosDictionary perms;
  pdf::dict_set(perms, "UR3", pdf::CosObject::reference(ur3.number, ur3.generation));
  pdf::dict_set(catalog, "Perms", pdf::CosObject::dictionary(std::move(perms)));
  pdf::set_object(*document, root->number, root->generation, pdf::CosObject::dictionary(std::move(catalog)));
  // Written plainly: qpdf 11.3 warns about every object of an object stream
  // that a later update frees, which the relayout's appended update does.
  pdf::SaveOptions plain;
  plain.object_streams = false;
  auto saved = pdf::save_document(*document, plain);
  EXPECT_TRUE(saved);
  return saved ? std::make_shared<const pdf::ByteBuffer>(std::move(*saved)) : nullptr;
}

// Matches the full name or its last part after a dot: "name" finds "name" and "form1.name", but
// not "surname". The first match wins, and null means none. The pointer goes into the session's
// field list, so look the field up again after a batch.
const forms::FormField* field_named(const SessionDocument& d, const std::string& name) {
  for (const forms::FormField& field : *d.form_fields) {
    if (field.full_name == name || field.full_name.ends_with("." + name)) return &field;
  }
  return nullptr;
}

// The fields qpdf lists: full name -> how many times, and the values.
std::map<std::string, int> qpdf_field_names(const std::filesystem::path& file, std::map<std::string, json>& values) {
  std::map<std::string, int> names;
  const ToolResult r = run_tool("qpdf --json --json-key=acroform " + file.string());
  // qpdf exits with 3 for mere warnings, so these fail here too, and the caller gets an empty map.
  EXPECT_EQ(r.status, 0) << r.output;
  if (r.status != 0) return names;
  const json acroform = json::parse(r.output);
  for (const json& f : acroform.at("acroform").at("fields")) {
    const std::string name = f.at("fullname").get<std::string>();
    // A name listed twice counts 2, while `values` keeps only the last value; the counts are what
    // reveal duplicates.
    ++names[name];
    values[name] = f.at("value");
  }
  return names;
}

TEST(XfaRelayout, AGrowableFieldFilledLaysTheFormOutAgain) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(std::filesystem::exists(xfa_tool), "the varnosta-xfa tool");
  TOLVANESK_REQUIRE(run_tool("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  OpenedSession s = open_bytes(laid_out_signed_fixture());
  SessionDocument& d = s.document();
  ASSERT_TRUE(d.layout_record);
  const forms::FormField* notes = field_named(d, "notes");
  const forms::FormField* name = field_named(d, "name");
  ASSERT_TRUE(notes && name);
  // Names, position and id are copied before the first batch, since a relayout may replace the
  // fields these pointers lead to.
  const std::string notes_name = notes->full_name, name_name = name->full_name;
  // A PDF rectangle is left, bottom, right, top with y growing upwards, so a field that moves down
  // the page gets a smaller rect[3].
  const double name_top = name->widgets.at(0).rect[3];
  const pdf::CosObjectId name_id = name->id;

  // A single-line field lays nothing out: the fields stay the same objects.
  const std::vector<pdf::CosObjectId> ids_before = [&] {
    std::vector<pdf::CosObjectId> ids;
    for (const forms::FormField& f : *d.form_fields) ids.push_back(f.id);
    return ids;
  }();
  // "Bea" replaces the "Ann" of the source data, so finding it after the relayout shows that an
  // earlier fill was carried over.
  auto plain = apply_batch_with_history(s.session, s.id, FillField{name_name, forms::TextValue{"Bea"}});
  ASSERT_TRUE(plain) << plain.error().text();
  std::vector<pdf::CosObjectId> ids_after;
  for (const forms::FormField& f : *d.form_fields) ids_after.push_back(f.id);
  EXPECT_EQ(ids_after, ids_before);
  // No rights warning yet: it is expected only from the batch that lays the form out again.
  EXPECT_EQ(std::find(d.notes.begin(), d.notes.end(), std::string(xfa::usage_rights_removed_warning)), d.notes.end());

  // Three lines in the notes push the name field down.
  auto grown = apply_batch_with_history(s.session, s.id,
                                        FillField{notes_name, forms::TextValue{"first line\nsecond line\nthird line"}});
  ASSERT_TRUE(grown) << grown.error().text();
  ASSERT_FALSE(d.notes.empty());
  EXPECT_EQ(d.notes.back(), xfa::usage_rights_removed_warning);
  const forms::FormField* moved = field_named(d, "name");
  ASSERT_NE(moved, nullptr);
  // The notes start at a minimum height of 20pt, and the drop must exceed 10pt, so a rounding
  // difference can't pass as a move.
  EXPECT_LT(moved->widgets.at(0).rect[3], name_top - 10);
  // A relayout makes new field objects instead of shifting the old widgets, in contrast to the
  // unchanged ids after the first fill.
  EXPECT_NE(moved->id, name_id);

  TempDir dir;
  const auto out = dir.file("out.pdf");
  write_file(out, d.committed_bytes);
  const ToolResult checked = run_tool("qpdf --check " + out.string());
  EXPECT_EQ(checked.status, 0) << checked.output;
  const std::string text = run_tool("pdftotext " + out.string() + " -").output;
  EXPECT_NE(text.find("second line"), std::string::npos) << text;
  EXPECT_NE(text.find("Bea"), std::string::npos) << text;
  const ToolResult record = run_tool(xfa_tool + " layout-record " + out.string());
  // "pages 1\n" is 8 characters and "fields 3\n" is 9, so the first 17 hold both counts and the
  // rest of the record is ignored.
  EXPECT_EQ(record.output.substr(0, 17), "pages 1\nfields 3\n") << record.output;

  std::map<std::string, json> values;
  const std::map<std::string, int> names = qpdf_field_names(out, values);
  // Three names, each listed once, show that the new fields took the place of the old ones;
  // leftovers would raise a count or add names.
  EXPECT_EQ(names.size(), 3u);
  for (const auto& [field, count] : names) EXPECT_EQ(count, 1) << field;
  // Counted so that the null check can't pass merely because no signature field was found.
  int signatures = 0;
  for (const auto& [field, value] : values) {
    if (field.find("sig") == std::string::npos) continue;
    ++signatures;
    EXPECT_FALSE(value.is_null()) << "the signed field keeps its value";
  }
  EXPECT_EQ(signatures, 1);
  // The `and` stops when Perms is gone altogether, so "False" covers both a removed dictionary and
  // one without UR3.
  const ToolResult perms = run_tool("/usr/bin/python3 -c \"import pikepdf,sys; r = pikepdf.open(sys.argv[1]).Root; "
                                    "print('/Perms' in r and '/UR3' in r.Perms)\" " + out.string());
  EXPECT_EQ(perms.output, "False\n");
}

}  // namespace
