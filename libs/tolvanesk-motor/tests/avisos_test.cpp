// The entries of a report's avisos: a Portuguese sentence for each English
// note of the engine, the note kept beside it, none twice.
#include "funcoes/avisos.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::motor;

TEST(Avisos, EntriesTellTheNoteInPortugueseAndKeepIt) {
  const std::string failed = "This dynamic XFA form could not be laid out: the XFA packets hold no template";
  const Json entry = aviso(aviso_texto(failed), failed);
  EXPECT_EQ(entry, Json::parse(R"({"texto":"Este formulário XFA dinâmico não pôde ser montado em páginas; o documento )"
                               R"(não foi mudado.","mensagem":"This dynamic XFA form could not be laid out: the XFA )"
                               R"(packets hold no template"})"));
  EXPECT_EQ(aviso("Só o texto"), Json::parse(R"({"texto":"Só o texto"})"));
  // A note the table does not know still reaches the person.
  EXPECT_EQ(aviso_texto("something new happened"), "O motor deixou uma observação sobre este documento.");
  EXPECT_NE(aviso_texto("the form's usage rights were removed: laying it out voids them"), aviso_texto("x"));
  EXPECT_EQ(aviso_texto("1 annotation(s) chosen for flattening could not be drawn and stay on their pages: page 1 "
                        "(Unknownkind)"),
            "Algumas anotações escolhidas para achatar não puderam ser desenhadas e ficaram nas páginas.");

  Json report{{"paginas", 2}};
  add_aviso(report, entry);
  add_aviso(report, entry);
  add_aviso(report, aviso("Outro"));
  ASSERT_TRUE(report["avisos"].is_array());
  EXPECT_EQ(report["avisos"].size(), 2u);
  EXPECT_EQ(report["paginas"], 2);
}

}  // namespace
