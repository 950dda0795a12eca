// direitos-de-uso over two documents as the editor page sends them (the
// version it opened, and the same objects written whole again with the
// page's change), and the redraw of a comment the page made under usage
// rights that grant making comments but not changing them.
#include "funcoes/operacoes.hpp"

#include "engine/signed_document.hpp"
#include "pdf/open_document.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;
namespace pdf = varnosta::pdf;

// The objects of a one-page form: its text field "Nome" (object 4), a note
// written without a unique name (object 5), and usage rights (object 6)
// whose transform grants `grants` ("/Annots [/Create]" ...).
struct Form {
  std::string catalog =
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> /Perms << /UR3 6 0 R >> >>";
  std::string annots = "[4 0 R 5 0 R]";
  std::string field =
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Nome) /Rect [50 200 250 230] /P 3 0 R >>";
  std::string note =
      "<< /Type /Annot /Subtype /Text /Rect [10 10 34 34] /Contents (Antes) /P 3 0 R >>";
  std::string grants;
  std::vector<std::string> more;  // objects 7 and on

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::string> bodies = {
        catalog,
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 300] /Annots " + annots + " >>",
        field,
        note,
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 "
        "10] "
        "/Contents <3082> /Reference [<< /Type /SigRef /TransformMethod /UR3 /TransformParams << "
        "/Type "
        "/TransformParams /V /2.2 " +
            grants + " >> >>] >>",
    };
    bodies.insert(bodies.end(), more.begin(), more.end());
    const std::string text = varnosta::pdf_testing::make_pdf(bodies);
    return {text.begin(), text.end()};
  }
};

MotorResult<MotorOutput> ask(Operation op, const std::vector<std::vector<std::uint8_t>>& files,
                             const std::string& options = "{}") {
  const Json o = Json::parse(options);
  const std::vector<ByteView> inputs(files.begin(), files.end());
  return run_operation_with(MotorRequest{op, copied_input_files(inputs), o}, default_services());
}

// A note (object 7) the page adds.
void add_note(Form& f) {
  f.annots = "[4 0 R 5 0 R 7 0 R]";
  f.more = {"<< /Type /Annot /Subtype /Text /Rect [100 100 124 124] /Contents (Nova) /P 3 0 R >>"};
}

TEST(DireitosDeUso, AChangeOfThePageIsJudgedAsTheWorkerJudgesItsOwnEdits) {
  const std::string fill_and_comment = "/Form [/FillIn] /Annots [/Create /Delete /Modify]";
  const struct {
    const char* change;
    std::string grants;
    void (*make)(Form&);
    const char* asked;
    bool granted;
    const char* created;
  } cases[] = {
      {"nothing", "/Form [/FillIn]", [](Form&) {}, "[]", true, "[]"},
      // The viewer's save: numbers in single precision, and a unique name
      // for a comment that had none; neither is the person's change.
      {"rewritten as the viewer writes it", "/Form [/FillIn]",
       [](Form& f) {
         f.note =
             "<< /Type /Annot /Subtype /Text /Rect [10.0000001 10 34 34] /Contents (Antes) /P 3 0 "
             "R /NM (v-1) >>";
       },
       "[]", true, "[]"},
      {"a note made", "/Annots [/Create]", add_note, R"([{"chave":"Annots","nome":"Create"}])",
       true, R"([{"indice":2,"pagina":1}])"},
      {"a note made, rights to fill in only", "/Form [/FillIn]", add_note,
       R"([{"chave":"Annots","nome":"Create"}])", false, R"([{"indice":2,"pagina":1}])"},
      {"a note changed", "/Annots [/Create]",
       [](Form& f) {
         f.note =
             "<< /Type /Annot /Subtype /Text /Rect [10 10 34 34] /Contents (Depois) /P 3 0 R >>";
       },
       R"([{"chave":"Annots","nome":"Modify"}])", false, "[]"},
      {"a note removed", "/Annots [/Delete]", [](Form& f) { f.annots = "[4 0 R]"; },
       R"([{"chave":"Annots","nome":"Delete"}])", true, "[]"},
      {"the field filled", "/Form [/FillIn]",
       [](Form& f) {
         f.field =
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Nome) /V (Maria) /Rect [50 200 250 230] "
             "/P 3 0 R >>";
       },
       R"([{"chave":"Form","nome":"FillIn"}])", true, "[]"},
      {"the field filled, rights to comment only", "/Annots [/Create /Delete /Modify]",
       [](Form& f) {
         f.field =
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Nome) /V (Maria) /Rect [50 200 250 230] "
             "/P 3 0 R >>";
       },
       R"([{"chave":"Form","nome":"FillIn"}])", false, "[]"},
      {"a widget added", fill_and_comment,
       [](Form& f) {
         f.annots = "[4 0 R 5 0 R 7 0 R]";
         f.more = {
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Outro) /Rect [50 100 250 130] /P 3 0 R "
             ">>"};
       },
       R"([{"chave":"Form","nome":"Add"}])", false, "[]"},
      {"the widget removed", "/Form [/Delete]", [](Form& f) { f.annots = "[5 0 R]"; },
       R"([{"chave":"Form","nome":"Delete"}])", true, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    Form before;
    before.grants = c.grants;
    Form after = before;
    c.make(after);
    const auto r = ask(Operation::DireitosDeUso, {before.bytes(), after.bytes()});
    ASSERT_TRUE(r) << motor_error_line(r.error());
    EXPECT_FALSE(r->pdf);
    const Json expected{{"comDireitos", true},
                        {"concedida", c.granted},
                        {"restam", true},
                        {"pedidos", Json::parse(c.asked)},
                        {"criados", Json::parse(c.created)}};
    EXPECT_EQ(Json::parse(r->report), expected) << r->report;
  }
}

// Rights a signature field holds as its value are its signer's, not usage
// rights; rights the change took out of the catalog no longer remain; a
// document that does not read is refused, not judged.
TEST(DireitosDeUso, WhatCarriesNoRightsAndWhatDoesNotRead) {
  Form signer;
  signer.grants = "/Form [/FillIn]";
  signer.catalog =
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 7 0 R] >> /Perms << /UR3 6 0 R "
      ">> >>";
  signer.more = {
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Autor) /V 6 0 R /Rect [0 0 0 0] /P 3 0 R >>"};
  Form noted = signer;
  noted.annots = "[4 0 R 5 0 R]";
  const auto held = ask(Operation::DireitosDeUso, {signer.bytes(), noted.bytes()});
  ASSERT_TRUE(held) << motor_error_line(held.error());
  EXPECT_EQ(Json::parse(held->report), Json::parse(R"({"comDireitos":false,"restam":false})"));

  Form before;
  before.grants = "/Form [/FillIn]";
  Form taken = before;
  taken.catalog = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>";
  const auto gone = ask(Operation::DireitosDeUso, {before.bytes(), taken.bytes()});
  ASSERT_TRUE(gone) << motor_error_line(gone.error());
  EXPECT_EQ(Json::parse(gone->report).value("restam", true), false) << gone->report;

  const std::string broken = "%PDF-1.7\nnot a document";
  const auto unread =
      ask(Operation::DireitosDeUso, {before.bytes(), {broken.begin(), broken.end()}});
  ASSERT_FALSE(unread);
  EXPECT_EQ(motor_error_line(unread.error()),
            "ilegivel: não deu para ler o PDF: o documento mudado");
}

// The editor page draws again with the engine the notes it drew: under
// rights that grant making comments and not changing them, a note the page
// made (criado) is drawn as still being made and the rights stay; an
// existing note drawn again is a change, and they go, told.
TEST(DireitosDeUso, ANoteThePageMadeIsDrawnAgainAsStillBeingMade) {
  Form made;
  made.grants = "/Annots [/Create]";
  add_note(made);
  const struct {
    const char* what;
    const char* options;
    bool remain;
  } cases[] = {
      {"the note made", R"({"acoes":[{"tipo":"redesenhar","pagina":1,"indice":2,"criado":true}]})",
       true},
      {"the note made, not said to be",
       R"({"acoes":[{"tipo":"redesenhar","pagina":1,"indice":2}]})", false},
      {"a note there before", R"({"acoes":[{"tipo":"redesenhar","pagina":1,"indice":1}]})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = ask(Operation::EditarComentarios, {made.bytes()}, c.options);
    ASSERT_TRUE(r) << motor_error_line(r.error());
    ASSERT_TRUE(r->pdf);
    auto written =
        pdf::open_document(std::make_shared<const pdf::ByteBuffer>(r->pdf->begin(), r->pdf->end()),
                           pdf::SecurityCredentials::none());
    ASSERT_TRUE(written);
    EXPECT_EQ(!varnosta::engine::usage_rights_signatures(*written).empty(), c.remain);
    EXPECT_EQ(r->report.find("foram retirados") == std::string::npos, c.remain) << r->report;
  }
}

}  // namespace
