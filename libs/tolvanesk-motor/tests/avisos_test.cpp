// The entries of a report's avisos: a Portuguese sentence for each English
// note of the engine, the note kept beside it, none twice.
#include "funcoes/avisos.hpp"
#include "funcoes/recusas.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::motor;

// The two-argument form builds both keys, texto from the Portuguese sentence and mensagem from the
// untouched English note. The caller passes the note twice because aviso does not translate;
// aviso_texto does that first.
TEST(Avisos, EntriesTellTheNoteInPortugueseAndKeepIt) {
  const std::string failed = "This dynamic XFA form could not be laid out: the XFA packets hold no template";
  const Json entry = aviso(aviso_texto(failed), failed);
  // The whole object is compared, so an extra key fails as well as a wrong value. The adjacent raw
  // strings join into one JSON text before parsing.
  EXPECT_EQ(entry, Json::parse(R"({"texto":"Este formulário XFA dinâmico não pôde ser montado em páginas; o documento )"
                               R"(não foi mudado.","mensagem":"This dynamic XFA form could not be laid out: the XFA )"
                               R"(packets hold no template"})"));
  // With no note given, mensagem is absent from the entry, neither null nor an empty string.
  EXPECT_EQ(aviso("Só o texto"), Json::parse(R"({"texto":"Só o texto"})"));
  // A note the table does not know still reaches the person.
  EXPECT_EQ(aviso_texto("something new happened"), "O motor deixou uma observação sobre este documento.");
  // "x" stands for a note the table does not know, so differing from its sentence shows that this
  // one is recognised without pinning its wording here.
  EXPECT_NE(aviso_texto("the form's usage rights were removed: laying it out voids them"), aviso_texto("x"));
  // The count, the page list and the kind in brackets do not reach the Portuguese sentence. They
  // survive only in the note that an entry keeps as mensagem.
  EXPECT_EQ(aviso_texto("1 annotation(s) chosen for flattening could not be drawn and stay on their pages: page 1 "
                        "(Unknownkind)"),
            "Algumas anotações escolhidas para achatar não puderam ser desenhadas e ficaram nas páginas.");

  // Every note of taking a form's XFA out, and of data the fill left
  // unwritten, has a sentence of its own.
  const std::string generic = aviso_texto("something new happened");
  // A comma ends each note and adjacent literals join, so dropping a comma would merge two notes
  // into one and leave the second untested, with no compile error.
  for (const std::string note : {
           "The XFA was taken out of the form: its template, datasets packet(s) are gone from the "
           "saved file",
           "The template could not be read, so data the fields didn't show may be gone with the "
           "XFA",
           "3 value(s) the form's XFA data held that no field showed are gone with it",
           "2 button(s) that ran XFA scripts and 0 image field(s) do nothing now",
           "Adobe Reader extended features were removed (changing the form voids them)",
           "1 field(s) held a value other than the form's XFA data (data Varnosta could not read "
           "into them); the "
           "data's version is gone",
           "XFA data not written for fields bound by a data reference the writer does not follow: "
           "name",
           "XFA data not written for fields bound to the same data node as another field",
           "Characters XML can't hold were left out of the XFA data of: form1[0].t[0]",
           "Kept as laid out: a table has 40 rows; only the first 20 are laid out",
           "1 form field(s) that no page showed went with the flattened form, and their values "
           "with them: total",
           "2 form field widget(s) set not to print were drawn into the page, so they now "
           "print: page 1, page 3",
           "1 comment(s) set not to print were drawn into the page, so they now print: page 2 "
           "(FreeText)",
       }) {
    // Names the note in a failure message, which would otherwise show only two equal Portuguese
    // sentences.
    SCOPED_TRACE(note);
    // The loop asks only that the sentence is not the generic one. Two notes sharing a sentence
    // would pass here, so the pair with close wording is compared separately below.
    EXPECT_NE(aviso_texto(note), generic);
  }
  // Both notes read the same from "set not to print" onwards, so what tells them apart has to be
  // the subject, a comment or a form field widget.
  EXPECT_NE(aviso_texto("1 comment(s) set not to print were drawn into the page"),
            aviso_texto("1 form field widget(s) set not to print were drawn into the page"));
  // The import's notes of what it did not place, in either number.
  for (const std::string note : {
           "1 name in the imported data matches no field of this form, so its value was not "
           "placed: \"T\"",
           "2 names in the imported data match no field of this form, so their values were not "
           "placed: \"a\", \"b\"",
       }) {
    // Singular and plural differ in two places, "name ... matches" and "names ... match", and both
    // forms must reach the same opening.
    EXPECT_TRUE(aviso_texto(note).starts_with("Nomes dos dados importados")) << note;
  }
  EXPECT_TRUE(aviso_texto("1 field did not take the value the imported data gave it: \"one\"")
                  .starts_with("Campos não"));
  // The expected value is built with the function itself: the bare fragment gives the row limit's
  // sentence, and the lead "Kept as laid out: " puts its own sentence and a space before it. So
  // the limit is recognised from the middle of a note, with no table name or number around it.
  EXPECT_EQ(aviso_texto("Kept as laid out: a table has 40 rows; only the first 20 are laid out"),
            "O formulário ficou como foi montado ao retirar o XFA. " + aviso_texto("rows; only the first"));

  // The report starts without an avisos key, so the first add_aviso has to create the array.
  Json report{{"paginas", 2}};
  add_aviso(report, entry);
  add_aviso(report, entry);
  add_aviso(report, aviso("Outro"));
  ASSERT_TRUE(report["avisos"].is_array());
  // Three calls leave two entries: the repeated one is dropped, while "Outro" differs and is kept.
  EXPECT_EQ(report["avisos"].size(), 2u);
  EXPECT_EQ(report["paginas"], 2);
}

// What the engine says of a page tree reaches the person in Portuguese: in
// a refusal (a prefix that names the file or the page kept), and in the
// note of an opening that rebuilt the tree, which says what was wrong.
TEST(Avisos, PageTreeSentencesInPortuguese) {
  // Each row pairs an engine sentence with its expected refusal. A page lead repeating the number
  // of a "página 3: " prefix is dropped, but page 4 after that prefix is kept and translated. A
  // lead without a number and a sentence about something else come back unchanged.
  const struct {
    const char* engine;
    const char* recusa;
  } refusals[] = {
      {"the document has no page tree", "o documento não tem árvore de páginas"},
      {"b.pdf: the page tree is damaged: it lists one of its nodes again, and readers do not agree "
       "on its pages",
       "b.pdf: a árvore de páginas está danificada: lista um de seus nós de novo, e os leitores "
       "não "
       "concordam sobre as suas páginas"},
      {"page 2 can't be read: the page tree is damaged: it holds a page written inside a Kids "
       "array, not as an object of its own",
       "a página 2 não pode ser lida: a árvore de páginas está danificada: tem uma página escrita "
       "dentro de uma lista Kids, não como um objeto próprio"},
      // Only the lead of a page's reading is told so.
      {"page 12 can't be read: the page tree is missing",
       "a página 12 não pode ser lida: a árvore de páginas falta"},
      {"page can't be read: x", "page can't be read: x"},
      {"página 3: page 3 can't be read: the page tree is missing", "página 3: a árvore de páginas falta"},
      {"página 3: page 4 can't be read: x", "página 3: a página 4 não pode ser lida: x"},
      {"the page tree lists more than 1,000,000 nodes and pages, more than the page operations "
       "read",
       "a árvore de páginas lista mais de 1.000.000 de nós e páginas, mais do que as operações de "
       "páginas leem"},
      {"the document's page tree lists no pages: the file is damaged",
       "a árvore de páginas do documento não lista nenhuma página: o arquivo está danificado"},
      {"page 9 does not exist", "page 9 does not exist"},
  };
  // Refusals pass through page_tree_recusa, which hands back what it does not know; aviso_texto,
  // used for the notes below, answers with a generic sentence instead.
  for (const auto& r : refusals) EXPECT_EQ(page_tree_recusa(r.engine), r.recusa);

  // Notes speak in the past tense (faltava, estava danificada) because the pages were recovered,
  // where refusals use the present. The engine's page counts, such as 3 or 1000001, are left out,
  // while the limit is kept and regrouped from 1,000,000 to 1.000.000.
  const struct {
    const char* note;
    const char* texto;
  } notes[] = {
      {"the page tree is missing; its 3 pages were found by scanning the file",
       "A árvore de páginas faltava; as páginas foram achadas percorrendo o arquivo."},
      {"the page tree is damaged: it lists one of its nodes again, and readers do not agree on its "
       "pages; it was rebuilt with the 2 pages shown here, each node's pages once",
       "A árvore de páginas estava danificada: listava um de seus nós de novo. Foi refeita com as "
       "páginas mostradas aqui, as de cada nó uma vez só."},
      {"the page tree is damaged: it holds a page written inside a Kids array, not as an object of "
       "its own; its 3 pages were found by scanning the file",
       "A árvore de páginas estava danificada: tinha uma página escrita dentro de uma lista Kids, "
       "não como um objeto próprio; as páginas foram achadas percorrendo o arquivo."},
      {"the page tree lists more than 1,000,000 nodes and pages, more than the page operations "
       "read; its 1000001 pages were found by scanning the file",
       "A árvore de páginas listava mais de 1.000.000 de nós e páginas, mais do que as operações "
       "de "
       "páginas leem; as páginas foram achadas percorrendo o arquivo."},
  };
  for (const auto& n : notes) EXPECT_EQ(aviso_texto(n.note), n.texto);
}

}  // namespace
