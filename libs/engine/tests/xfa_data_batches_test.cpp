#include "engine/apply_batch.hpp"
#include "engine/xfa_bridges.hpp"
#include "forms/read_form_fields.hpp"
#include "engine_fixtures.hpp"
#include "pdf/open_document.hpp"
#include "xfa/packets.hpp"

#include <gtest/gtest.h>

#include <base_testing/corpus.hpp>
#include <base_testing/ppm_image.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

// Batches on a static XFA form: the field values go into the form's data
// as well, and the file passes qpdf.
namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace pdf = varnosta::pdf;
namespace xfa = varnosta::xfa;

std::string datasets_of(const pdf::SharedBuffer& bytes) {
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  if (!document) return {};
  auto packets = xfa::read_xfa_packet_list(*document);
  if (!packets || !*packets) return {};
  for (const xfa::XfaPacket& p : **packets) {
    if (p.name == "datasets") return p.text;
  }
  return {};
}

TEST(XfaDataBatches, FillAndRotateCommitWithTheData) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const auto path = base_testing::corpus_dir() / "xfa" / "pdf-lib-with_xfa_fields.pdf";
  OpenedSession s = open_bytes(shared(read_file(path)));
  SessionDocument& d = s.document();
  auto filled = apply_batch_with_history(s.session, s.id,
                                         FillField{"topmostSubform[0].Page1[0].f1_02[0]", varnosta::forms::TextValue{"Ana & Bo"}});
  ASSERT_TRUE(filled) << filled.error().text();
  const std::string data = datasets_of(d.committed_bytes);
  EXPECT_NE(data.find("<f1_02\n>Ana &amp; Bo</f1_02>"), std::string::npos);
  EXPECT_EQ(data.find("<Page1>"), std::string::npos) << "the page subform is bound to nothing";

  auto rotated = apply_batch_with_history(s.session, s.id, RotatePages{{0}, 90});
  ASSERT_TRUE(rotated) << rotated.error().text();
  EXPECT_EQ(datasets_of(d.committed_bytes), data);
  TempDir dir;
  write_file(dir.file("out.pdf"), d.committed_bytes);
  const ToolResult checked = run_tool("qpdf --check " + dir.file("out.pdf").string());
  EXPECT_EQ(checked.status, 0) << checked.output;
}


// The datasets packet of a file as pikepdf decodes it, into `out`; false
// when the file has none.
bool pikepdf_datasets(const std::filesystem::path& file, const std::filesystem::path& out) {
  const std::string script =
      "import sys, pikepdf\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "x = pdf.Root.AcroForm.XFA\n"
      "if not isinstance(x, pikepdf.Array): sys.exit(3)\n"
      "for i in range(0, len(x) - 1, 2):\n"
      "    if str(x[i]) == 'datasets':\n"
      "        open(sys.argv[2], 'wb').write(x[i + 1].read_bytes()); sys.exit(0)\n"
      "sys.exit(3)\n";
  TempDir dir;
  write_file(dir.file("datasets.py"), script);
  return run_tool("/usr/bin/python3 " + dir.file("datasets.py").string() + " " + file.string() + " " + out.string())
             .status == 0;
}

// Every XFA form of the corpus: a RotatePages batch commits and the file
// passes qpdf; on the static forms with a plain text field a FillField
// batch with a CJK value commits too, the packet reads as XML and holds the
// value, and the value is drawn: the "中" its font lacks comes from a
// fallback face, so pdftoppm puts ink where it stands (the page with "中"
// alone differs from the page with the field empty), pdftotext reads it, and no
// warning names the field. A character no face draws (U+10FFFD) is still
// reported as one the font can't draw. Refusals are listed by name.
TEST(HeavyXfaDataBatches, RotateAndFillEveryCorpusForm) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("xmllint");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const std::map<std::string, std::string> refused = {
      {"pdfium-bug_1238_2.pdf",
       "open: the file is not a readable PDF: no readable page tree or cross-reference data was found"},
      {"pdfium-bug_216.pdf", "open: the file is not a readable PDF: no readable page tree or cross-reference data was found"},
      {"pikepdf-form_dd0293.pdf",
       "rotate: the document's security settings don't allow page changes; open it with the owner password to make "
       "this change"},
  };
  // qpdf warns about the source itself (streams without /Length).
  const auto qpdf_status = [](const std::string& name) { return name == "pdfium-bug_765384.pdf" ? 3 : 0; };
  std::map<std::string, std::string> got;
  std::size_t filled = 0;
  TempDir dir;
  for (const auto& entry : std::filesystem::directory_iterator(base_testing::corpus_dir() / "xfa")) {
    const std::string name = entry.path().filename().string();
    OpenedSession s;
    varnosta::engine::set_scripts_off(s.session, true);
    auto opened = varnosta::engine::open_for_editing(s.session, name, shared(read_file(entry.path())));
    if (!opened) {
      got[name] = "open: " + ::brenvik::open_error_text(opened.error());
      continue;
    }
    s.id = *opened;
    SessionDocument& d = s.document();
    auto rotated = apply_batch_with_history(s.session, s.id, RotatePages{{0}, 90});
    if (!rotated) {
      got[name] = "rotate: " + rotated.error().text();
      continue;
    }
    write_file(dir.file("rotated.pdf"), d.committed_bytes);
    const ToolResult rotated_check = run_tool("qpdf --check " + dir.file("rotated.pdf").string());
    EXPECT_EQ(rotated_check.status, qpdf_status(name)) << name << ": " << rotated_check.output;

    auto document = pdf::open_document(d.committed_bytes, pdf::SecurityCredentials::none());
    ASSERT_TRUE(document) << name;
    std::optional<std::string> text_field;
    const varnosta::forms::FormFields fields = varnosta::forms::read_form_fields(*document);
    for (const varnosta::forms::FormField& field : fields.fields) {
      if (field.kind == varnosta::forms::FieldKind::Text && !field.widgets.empty() &&
          (field.flags & (varnosta::forms::field_flag_read_only | varnosta::forms::field_flag_password)) == 0 &&
          !field.max_len) {
        text_field = field.full_name;
        break;
      }
    }
    if (!text_field) continue;
    auto fill = apply_batch_with_history(s.session, s.id, FillField{*text_field, varnosta::forms::TextValue{"Zoë 中"}});
    if (!fill) {
      got[name] = "fill: " + fill.error().text();
      continue;
    }
    ++filled;
    write_file(dir.file("filled.pdf"), d.committed_bytes);
    const ToolResult filled_check = run_tool("qpdf --check " + dir.file("filled.pdf").string());
    EXPECT_EQ(filled_check.status, qpdf_status(name)) << name << ": " << filled_check.output;
    if (pikepdf_datasets(dir.file("filled.pdf"), dir.file("datasets.xml"))) {
      const ToolResult lint = run_tool("xmllint --noout " + dir.file("datasets.xml").string());
      EXPECT_EQ(lint.status, 0) << name << ": " << lint.output;
      EXPECT_NE(read_file(dir.file("datasets.xml")).find("Zo\xC3\xAB \xE4\xB8\xAD"), std::string::npos) << name;
    } else {
      ADD_FAILURE() << name << ": no datasets packet after the fill";
    }
    auto after = pdf::open_document(d.committed_bytes, pdf::SecurityCredentials::none());
    ASSERT_TRUE(after) << name;
    // pdfium-standard_symbols' fields use a CJK font (AdobeSongStd-Light)
    // over UniGB-UTF16-H, which draws the "中" itself; a character its CMap
    // gives no CID ("ë") comes from a fallback face like any other.
    // That form's text field is 1 pt square: no character shows in it.
    const bool too_small_to_show = name == "pdfium-bug_765384.pdf";
    const std::string named = "form field " + *text_field + " holds ";
    const auto warning_for_field = [&](const pdf::CosDocument& document) {
      for (const std::string& w : varnosta::engine::undrawable_char_warnings(document)) {
        if (w.starts_with(named)) return w;
      }
      return std::string();
    };
    EXPECT_EQ(warning_for_field(*after), "") << name;

    // The page of the field's first widget, as pdftotext reads it and
    // pdftoppm draws it.
    const std::optional<std::uint64_t> page = [&]() -> std::optional<std::uint64_t> {
      for (const varnosta::forms::FormField& field : varnosta::forms::read_form_fields(*after).fields) {
        if (field.full_name == *text_field) return field.widgets.front().page;
      }
      return std::nullopt;
    }();
    ASSERT_TRUE(page) << name;
    if (!too_small_to_show) {
      const std::string pages = " -f " + std::to_string(*page + 1) + " -l " + std::to_string(*page + 1) + " ";
      const auto drawn = [&](const std::string& stem) {
        const std::filesystem::path out = dir.file(stem);
        std::filesystem::remove(out.string() + ".ppm");
        run_tool("pdftoppm -q -r 72 -singlefile" + pages + dir.file("filled.pdf").string() + " " + out.string());
        return base_testing::read_ppm(out.string() + ".ppm");
      };
      const auto count_cjk = [](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = text.find("\xE4\xB8\xAD"); at != std::string::npos;
             at = text.find("\xE4\xB8\xAD", at + 1)) {
          ++count;
        }
        return count;
      };
      const ToolResult text = run_tool("pdftotext -q -enc UTF-8" + pages + dir.file("filled.pdf").string() + " -");
      write_file(dir.file("source.pdf"), read_file(entry.path()));
      const ToolResult source_text =
          run_tool("pdftotext -q -enc UTF-8" + pages + dir.file("source.pdf").string() + " -");
      EXPECT_GT(count_cjk(text.output), count_cjk(source_text.output)) << name << ": pdftotext reads " << text.output;

      std::optional<base_testing::PpmImage> alone, empty;
      for (const auto& [value, image] : {std::pair{"\xE4\xB8\xAD", &alone}, std::pair{"", &empty}}) {
        auto refilled =
            apply_batch_with_history(s.session, s.id, FillField{*text_field, varnosta::forms::TextValue{value}});
        ASSERT_TRUE(refilled) << name << ": " << refilled.error().text();
        write_file(dir.file("filled.pdf"), d.committed_bytes);
        *image = drawn(*value ? "alone" : "empty");
      }
      ASSERT_TRUE(alone && empty) << name;
      EXPECT_LT(base_testing::psnr(*alone, *empty), 99) << name << ": the \"\xE4\xB8\xAD\" draws no ink";
    }

    auto unknown =
        apply_batch_with_history(s.session, s.id, FillField{*text_field, varnosta::forms::TextValue{"Zo\xF4\x8F\xBF\xBD"}});
    ASSERT_TRUE(unknown) << name << ": " << unknown.error().text();
    auto reopened = pdf::open_document(d.committed_bytes, pdf::SecurityCredentials::none());
    ASSERT_TRUE(reopened) << name;
    // No form's font draws it, the CJK font over UniGB-UTF16-H neither: its
    // CMap gives U+10FFFD no CID.
    EXPECT_NE(warning_for_field(*reopened).find("(U+10FFFD), which its font can't draw"), std::string::npos)
        << name << ": " << warning_for_field(*reopened);
  }
  EXPECT_EQ(got, refused);
  EXPECT_GE(filled, 5u);
}

}  // namespace

namespace {

// The whole XFA text of a saved file as pikepdf reads it (one stream, or
// the packets of the array joined), then the V of each top field as
// "name=value" lines.
std::string pikepdf_xfa_and_values(const pdf::SharedBuffer& bytes) {
  TempDir dir;
  write_file(dir.file("out.pdf"), bytes);
  write_file(dir.file("xfa.py"),
             "import sys, pikepdf\n"
             "form = pikepdf.open(sys.argv[1]).Root.AcroForm\n"
             "x = form.XFA\n"
             "parts = [x] if isinstance(x, pikepdf.Stream) else [x[i] for i in range(1, len(x), 2)]\n"
             "out = b''.join(p.read_bytes() for p in parts)\n"
             "for f in form.Fields: out += ('\\n%s=%s' % (f.T, f.get('/V', ''))).encode()\n"
             "open(sys.argv[2], 'wb').write(out)\n");
  const ToolResult read = run_tool("/usr/bin/python3 " + dir.file("xfa.py").string() + " " +
                                   dir.file("out.pdf").string() + " " + dir.file("xfa.xml").string());
  EXPECT_EQ(read.status, 0) << read.output;
  return base_testing::read_file_text(dir.file("xfa.xml"));
}

// A one-page dynamic form: the fields of its root subform form1, and the
// content of its data element.
pdf::SharedBuffer dynamic_form_file(const std::string& fields, const std::string& data) {
  const std::string xdp =
      "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'><template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'>"
      "<subform name='form1' layout='tb'><pageSet><pageArea name='Page1'>"
      "<contentArea x='36pt' y='36pt' w='540pt' h='720pt'/><medium short='612pt' long='792pt'/></pageArea></pageSet>" +
      fields + "</subform></template><xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data>" +
      data + "</xfa:data></xfa:datasets></xdp:xdp>";
  PdfBuilder b = simple_document(1, "/AcroForm << /Fields [] /XFA 6 0 R >> /NeedsRendering true");
  b.add(stream_body("", xdp));
  return shared(b.build());
}

// A dynamic form whose fields bind elsewhere than their names say: one by a
// data reference, one by match="global" to a value outside the record, one
// by match="none" to nothing (it shows its own value, not the data node of
// its name). The opening shows what they bind, and a fill of another field
// keeps the data as it was, as pikepdf reads the saved datasets packet.
TEST(XfaDataBatches, FieldsBoundElsewhereKeepTheirDataThroughAFill) {
  TOLVANESK_REQUIRE(run_tool("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3 with pikepdf");
  OpenedSession s = open_bytes(dynamic_form_file(
      "<field name='amount' w='200pt' h='20pt'><ui><textEdit/></ui><bind match='dataRef' ref='$record.other.amt'/>"
      "</field><subform name='outra' layout='tb' w='300pt'><field name='g' w='200pt' h='20pt'><ui><textEdit/></ui>"
      "<bind match='global'/></field></subform>"
      "<field name='skip' w='200pt' h='20pt'><ui><textEdit/></ui><bind match='none'/><value><text>dflt</text>"
      "</value></field><field name='plain' w='200pt' h='20pt'><ui><textEdit/></ui></field>",
      "<form1><other><amt>KEEP1</amt></other><outra/><skip>UNBOUND</skip><plain>p</plain></form1><g>KEEPG</g>"));
  SessionDocument& d = s.document();
  ASSERT_TRUE(d.layout_record);
  std::map<std::string, std::string> shown;
  for (const varnosta::forms::FormField& field : *d.form_fields) {
    shown[field.full_name] = field.values.empty() ? std::string() : field.values.front();
  }
  EXPECT_EQ(shown, (std::map<std::string, std::string>{
                       {"amount", "KEEP1"}, {"g", "KEEPG"}, {"skip", "dflt"}, {"plain", "p"}}));

  auto filled = apply_batch_with_history(s.session, s.id, FillField{"plain", varnosta::forms::TextValue{"NEW"}});
  ASSERT_TRUE(filled) << filled.error().text();
  const std::string data = pikepdf_xfa_and_values(d.committed_bytes);
  EXPECT_NE(data.find("<amt>KEEP1</amt>"), std::string::npos) << data;
  EXPECT_NE(data.find("<g>KEEPG</g></xfa:data>"), std::string::npos) << data;
  EXPECT_NE(data.find("<plain>NEW</plain>"), std::string::npos) << data;
  EXPECT_NE(data.find("<skip>UNBOUND</skip>"), std::string::npos) << data;
}

// A laid-out choice list with save items: its V is the save value of the
// choice the data makes (the Opt pair's export value, as readers take it),
// and a fill of another field leaves that save value in the data instead
// of the display text.
TEST(XfaDataBatches, ChoiceListsKeepTheirSaveValues) {
  TOLVANESK_REQUIRE(run_tool("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3 with pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  OpenedSession s = open_bytes(dynamic_form_file(
      "<field name='pick' w='200pt' h='20pt'><ui><choiceList/></ui><items><text>Alpha</text><text>Beta</text>"
      "</items><items save='1' presence='hidden'><text>A</text><text>B</text></items></field>"
      "<field name='plain' w='200pt' h='20pt'><ui><textEdit/></ui></field>",
      "<form1><pick>A</pick><plain>p</plain></form1>"));
  SessionDocument& d = s.document();
  ASSERT_TRUE(d.layout_record);
  EXPECT_NE(pikepdf_xfa_and_values(d.committed_bytes).find("\npick=A\n"), std::string::npos);
  auto filled = apply_batch_with_history(s.session, s.id, FillField{"plain", varnosta::forms::TextValue{"NEW"}});
  ASSERT_TRUE(filled) << filled.error().text();
  const std::string saved = pikepdf_xfa_and_values(d.committed_bytes);
  EXPECT_NE(saved.find("<pick>A</pick>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\npick=A\n"), std::string::npos) << saved;
  // The page still shows the display text.
  TempDir dir;
  write_file(dir.file("out.pdf"), d.committed_bytes);
  const ToolResult text = run_tool("pdftotext " + dir.file("out.pdf").string() + " -");
  EXPECT_NE(text.output.find("Alpha"), std::string::npos) << text.output;
}

// Radio members and a check box whose items are saved apart from the shown
// ones: the opening turns on what the data holds, and a fill of another
// field leaves the saved items in the data instead of clearing the group
// or turning the box off.
TEST(XfaDataBatches, ButtonsKeepTheirSaveValues) {
  TOLVANESK_REQUIRE(run_tool("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3 with pikepdf");
  const std::string member = "<field w='20pt' h='20pt'><ui><checkButton/></ui>";
  OpenedSession s = open_bytes(dynamic_form_file(
      "<exclGroup name='pick' layout='tb'>" + member + "<items><text>Alpha</text></items><items save='1'>"
      "<text>1</text></items></field>" + member + "<items><text>Beta</text></items><items save='1'><text>2</text>"
      "</items></field></exclGroup><field name='box' w='20pt' h='20pt'><ui><checkButton/></ui><items><text>Yes</text>"
      "<text>No</text></items><items save='1'><text>Y</text><text>N</text></items></field>"
      "<field name='plain' w='200pt' h='20pt'><ui><textEdit/></ui></field>",
      "<form1><pick>2</pick><box>Y</box><plain>p</plain></form1>"));
  SessionDocument& d = s.document();
  ASSERT_TRUE(d.layout_record);
  const std::string opened = pikepdf_xfa_and_values(d.committed_bytes);
  EXPECT_NE(opened.find("\npick=/2"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("\nbox=/Off"), std::string::npos) << opened;
  auto filled = apply_batch_with_history(s.session, s.id, FillField{"plain", varnosta::forms::TextValue{"NEW"}});
  ASSERT_TRUE(filled) << filled.error().text();
  const std::string saved = pikepdf_xfa_and_values(d.committed_bytes);
  EXPECT_NE(saved.find("<pick>2</pick>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<box>Y</box>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<plain>NEW</plain>"), std::string::npos) << saved;
}

// A field that allows rich text keeps its value in the data as XHTML: the
// opening shows its text, a fill of another field keeps the formatting, and
// a fill of the field itself reaches the data (as rich text, its lines
// broken as typed) instead of being left behind with a warning.
TEST(XfaDataBatches, RichTextDataIsShownAndFilled) {
  TOLVANESK_REQUIRE(run_tool("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3 with pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  OpenedSession s = open_bytes(dynamic_form_file(
      "<field name='rich' w='300pt' h='60pt'><ui><textEdit allowRichText='1' multiLine='1'/></ui>"
      "<value><exData contentType='text/html'/></value></field>"
      "<field name='plain' w='200pt' h='20pt'><ui><textEdit/></ui></field>",
      "<form1><rich><body xmlns='http://www.w3.org/1999/xhtml'><p>Hello <b>bold</b> world</p><p>Second</p></body>"
      "</rich><plain>p</plain></form1>"));
  SessionDocument& d = s.document();
  ASSERT_TRUE(d.layout_record);
  EXPECT_NE(pikepdf_xfa_and_values(d.committed_bytes).find("\nrich=Hello bold world\nSecond\n"), std::string::npos);
  TempDir dir;
  write_file(dir.file("opened.pdf"), d.committed_bytes);
  const ToolResult text = run_tool("pdftotext " + dir.file("opened.pdf").string() + " -");
  EXPECT_NE(text.output.find("Hello bold world"), std::string::npos) << text.output;

  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, FillField{"plain", varnosta::forms::TextValue{"NEW"}}));
  const std::string kept = pikepdf_xfa_and_values(d.committed_bytes);
  EXPECT_NE(kept.find("<p>Hello <b>bold</b> world</p><p>Second</p>"), std::string::npos) << kept;

  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, FillField{"rich", varnosta::forms::TextValue{"one & two\nthree"}}));
  const std::string filled = pikepdf_xfa_and_values(d.committed_bytes);
  EXPECT_NE(filled.find("<rich><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>one &amp; two<br/>three</p></body></rich>"),
            std::string::npos)
      << filled;
  EXPECT_NE(filled.find("\nrich=one & two\nthree\n"), std::string::npos) << filled;
  // Read back, the written value is the field's text: a later fill leaves it.
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, FillField{"plain", varnosta::forms::TextValue{"again"}}));
  EXPECT_NE(pikepdf_xfa_and_values(d.committed_bytes).find("<p>one &amp; two<br/>three</p>"), std::string::npos);
}

}  // namespace

namespace {

// A dynamic XFA form the opening could not lay out has no fields: a fill
// says that filling it is not available, instead of that the document has
// no form fields, and leaves the document as it was.
TEST(XfaDataBatches, FillOfADynamicFormNotLaidOutIsUnavailable) {
  const std::string xdp =
      "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'><template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'>"
      "<subform name='form1'><field name='nome'></subform></template>"
      "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1><nome>old</nome></form1>"
      "</xfa:data></xfa:datasets></xdp:xdp>";
  PdfBuilder b = simple_document(1, "/AcroForm << /Fields [] /XFA 6 0 R >> /NeedsRendering true");
  b.add(stream_body("", xdp));
  const auto bytes = shared(b.build());
  OpenedSession s = open_bytes(bytes);
  SessionDocument& d = s.document();
  ASSERT_FALSE(d.layout_record);
  auto filled = apply_batch_with_history(s.session, s.id, FillField{"nome", varnosta::forms::TextValue{"NEW"}});
  ASSERT_FALSE(filled);
  EXPECT_EQ(filled.error().text(),
            "Fill in nome: filling a dynamic XFA form that was not laid out is not available in this build");
  EXPECT_EQ(d.committed_bytes, bytes);
}

}  // namespace
