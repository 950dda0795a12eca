// A page list cut short by its limits is never taken for the whole
// document: each operation over it refuses or says which pages it left out.
#include "a11y/auto_tag.hpp"
#include "a11y/content_artifact.hpp"
#include "a11y/figure_tags.hpp"
#include "a11y/form_tags.hpp"
#include "a11y/structure_headings.hpp"
#include "a11y/structure_tree.hpp"
#include "annot/draw.hpp"
#include "annot/redraw.hpp"
#include "content/pages.hpp"
#include "edit/flatten.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/recusas.hpp"
#include "pdf/full_save.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "preflight/convert_to_pdfa.hpp"
#include "preflight/document_checks.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;
namespace pdf = varnosta::pdf;
namespace content = varnosta::content;
namespace pdf_testing = varnosta::pdf_testing;

std::string stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Three pages; the last alone holds a word under a black box and an ink
// comment that names no page. The walk the tests allow reads the root and
// the first two pages only.
std::string three_pages() {
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 6 0 R >> "
      ">> ";
  return pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      page + "/Contents 7 0 R >>",
      page + "/Contents 7 0 R >>",
      page + "/Contents 8 0 R /Annots [9 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      stream("BT /F1 12 Tf 40 150 Td (Relatorio) Tj ET"),
      stream("BT /F1 12 Tf 40 100 Td (Segredo) Tj ET 0 0 0 rg 30 90 120 30 re f"),
      "<< /Type /Annot /Subtype /Ink /Rect [50 20 100 60] /InkList [[50 20 100 60]] /C [1 0 0] >>",
  });
}

constexpr content::PageListLimits cut_limits{3, content::page_list_copy_budget};
constexpr const char* cut_text =
    "the page tree lists more than 3 nodes and pages, more than the page list reads";

// The fixture tagged: without the comment, which would want a tag of its
// own.
pdf::CosDocument tagged_document() {
  pdf::CosDocument document = pdf_testing::open_text(three_pages());
  pdf::CosDictionary third =
      pdf::clone_dict_entries(*pdf::get_object(document, 5, 0)->dictionary_or_stream_dict());
  pdf::dict_remove(third, "Annots");
  pdf::set_object(document, 5, 0, pdf::CosObject::dictionary(std::move(third)));
  const auto tagged = varnosta::a11y::auto_tag_text(document);
  EXPECT_TRUE(tagged) << (tagged ? "" : varnosta::a11y::auto_tag_error_text(tagged.error()));
  return document;
}

// The same as a file, for the check of its tags.
std::vector<std::uint8_t> tagged_three_pages() {
  auto saved = pdf::save_document(tagged_document(), pdf::SaveOptions{});
  EXPECT_TRUE(saved) << (saved ? "" : saved.error().text());
  return saved ? std::vector<std::uint8_t>(saved->begin(), saved->end())
               : std::vector<std::uint8_t>{};
}

// The tagged fixture with the third page's paragraph made a figure, marked
// decorative under the lowered limits: "marked" or the refusal.
std::string mark_third_page_figure_decorative() {
  pdf::CosDocument document = tagged_document();
  for (const varnosta::a11y::StructElementRecord& r :
       varnosta::a11y::collect_structure_elements(document)) {
    if (r.page != pdf::CosObjectId{5, 0} || pdf::dict_get_name(r.dict, "S") != "P") continue;
    pdf::CosDictionary figure = r.dict;
    pdf::dict_set(figure, "S", pdf::CosObject::name("Figure"));
    pdf::set_object(document, r.id.number, r.id.generation,
                    pdf::CosObject::dictionary(std::move(figure)));
    const auto marked = varnosta::a11y::mark_figure_decorative(document, r.id, cut_limits);
    return marked ? std::string("marked") : varnosta::a11y::tag_refusal_message(marked.error());
  }
  return "no paragraph on the third page";
}

// The tag of the third page's paragraph made artifact content under the
// lowered limits: "marked" or the refusal.
std::string mark_third_page_paragraph_artifact() {
  pdf::CosDocument document = tagged_document();
  for (const varnosta::a11y::StructElementRecord& r :
       varnosta::a11y::collect_structure_elements(document)) {
    if (r.page != pdf::CosObjectId{5, 0} || pdf::dict_get_name(r.dict, "S") != "P") continue;
    const auto marked = varnosta::a11y::mark_content_artifact(document, r.id, cut_limits);
    return marked ? std::string("marked") : varnosta::a11y::artifact_error_text(marked.error());
  }
  return "no paragraph on the third page";
}

// What a walk of the comment component answers: the pages it read, or
// its refusal.
std::string annot_pages(
    const std::expected<std::vector<pdf::CosObjectId>, varnosta::annot::AnnotationError>& pages) {
  return pages ? fmt::format("{} pages", pages->size()) : pages.error().text();
}

// The fixture with a form: a text field on the first page and one on the
// third, in place of its comment.
pdf::CosDocument with_form_fields() {
  pdf::CosDocument document = pdf_testing::open_text(three_pages());
  const auto set_entry = [&](std::uint32_t number, const char* key, pdf::CosObject value) {
    pdf::CosDictionary dict =
        pdf::clone_dict_entries(*pdf::get_object(document, number, 0)->dictionary_or_stream_dict());
    pdf::dict_set(dict, key, std::move(value));
    pdf::set_object(document, number, 0, pdf::CosObject::dictionary(std::move(dict)));
  };
  const auto widget = [](const char* name, std::uint32_t page) {
    pdf::CosDictionary w;
    pdf::dict_set(w, "Type", pdf::CosObject::name("Annot"));
    pdf::dict_set(w, "Subtype", pdf::CosObject::name("Widget"));
    pdf::dict_set(w, "FT", pdf::CosObject::name("Tx"));
    pdf::dict_set(w, "T", pdf::CosObject::string(name));
    pdf::dict_set(
        w, "Rect",
        pdf::CosObject::array({pdf::CosObject::integer(40), pdf::CosObject::integer(20),
                               pdf::CosObject::integer(140), pdf::CosObject::integer(40)}));
    pdf::dict_set(w, "P", pdf::CosObject::reference(page, 0));
    return pdf::CosObject::dictionary(std::move(w));
  };
  const std::uint32_t first = pdf::next_object_number(document);
  pdf::set_object(document, first, 0, widget("nome", 3));
  pdf::set_object(document, 9, 0, widget("assinatura", 5));
  set_entry(3, "Annots", pdf::CosObject::array({pdf::CosObject::reference(first, 0)}));
  pdf::CosDictionary form;
  pdf::dict_set(form, "Fields",
                pdf::CosObject::array(
                    {pdf::CosObject::reference(first, 0), pdf::CosObject::reference(9, 0)}));
  set_entry(1, "AcroForm", pdf::CosObject::dictionary(std::move(form)));
  return document;
}

// "clause message" a line for each finding.
std::string findings_text(const std::vector<varnosta::preflight::PdfaFinding>& findings) {
  std::string out;
  for (const varnosta::preflight::PdfaFinding& f : findings)
    out += std::string(f.clause) + " " + f.message + "\n";
  return out;
}

// Comments flattened on one page, form fields too where asked, under the
// lowered limits: "flattened" or the refusal.
std::string flatten(const std::string& text, std::uint64_t page, bool form_fields) {
  pdf::CosDocument d = pdf_testing::open_text(text);
  const std::vector<std::uint64_t> pages = {page};
  const auto flat =
      varnosta::edit::flatten_pages(d, pages, varnosta::edit::FlattenScope::Comments, form_fields,
                                    varnosta::edit::FlattenTags::Untag, cut_limits);
  return flat ? std::string("flattened") : flat.error().text();
}

// The worker's answer under the lowered limits: its report, or its refusal.
std::string worker(Operation op, const std::vector<std::uint8_t>& file,
                   const std::string& options) {
  MotorServices services = default_services();
  services.page_list = cut_limits;
  const std::vector<ByteView> inputs = {ByteView(file)};
  const auto out = run_operation_with(
      MotorRequest{op, copied_input_files(inputs), Json::parse(options)}, services);
  return out ? out->report : "refused: " + out.error().message;
}

TEST(ListaDePaginasCortada, EveryOperationRefusesOrTellsThePagesLeftOut) {
  const std::string text = three_pages();
  const std::vector<std::uint8_t> file(text.begin(), text.end());
  const std::vector<std::uint8_t> tagged = tagged_three_pages();
  {
    // The fixture as the limits read it, so that each row below meets a cut.
    content::PageListCut cut = content::PageListCut::None;
    EXPECT_EQ(content::list_pages(pdf_testing::open_text(text), cut_limits, cut).size(), 2u);
    EXPECT_EQ(cut, content::PageListCut::Nodes);
    EXPECT_EQ(content::list_pages(pdf_testing::open_text(text)).size(), 3u);
  }
  const std::string not_examined =
      "A árvore de páginas do documento é maior do que o motor lê: as páginas depois da página 2 "
      "não foram examinadas.";
  const std::string pdfa_cut =
      "6.1.13 The page tree is larger than the check reads: the pages after page 2 were not "
      "checked\n";
  struct Row {
    const char* name;
    std::function<std::string()> answer;
    std::string expected;  // held by the answer
    std::string absent = {};  // not held by it: what a page past the cut would give
  };
  const std::vector<Row> rows = {
      // Drawn without its page's box, the ink would be drawn wrong.
      {"the comment redraw",
       [&] {
         const pdf::CosDocument d = pdf_testing::open_text(text);
         const pdf::SharedObject ink = pdf::get_object(d, 9, 0);
         const auto box = varnosta::annot::comment_page_geometry(
             d, 9, 0, *ink->dictionary_or_stream_dict(), std::nullopt, cut_limits);
         return box ? std::string("a box found") : box.error().text();
       },
       std::string(cut_text) +
           ", so the page that holds this comment can't be found; the comment was left as it is"},
      // Two pages tagged, the third left without tags.
      {"the automatic tagging",
       [&] {
         const auto plan = varnosta::a11y::plan_auto_tags(pdf_testing::open_text(text), cut_limits);
         return plan ? std::string("planned") : varnosta::a11y::auto_tag_error_text(plan.error());
       },
       std::string(cut_text) +
           ", so not every page can be tagged; the document was left as it was"},
      // Page 3 is there, past the end of the list.
      {"flattening a page past the list", [&] { return flatten(text, 2, false); },
       std::string(cut_text) + ", so page 3 can't be found; the document was left as it was"},
      // A field shown only on page 3 would be taken for one no page shows.
      {"flattening form fields", [&] { return flatten(text, 0, true); },
       std::string(cut_text) +
           ", so not every page's form fields can be found; the document was left as it was"},
      // The field on the first page tagged, the one on the third not.
      {"the tagging of form fields",
       [&] {
         pdf::CosDocument d = with_form_fields();
         const auto tagged = varnosta::a11y::tag_form_fields(d, cut_limits);
         return tagged ? fmt::format("{} tagged", *tagged) : tagged.error();
       },
       std::string(cut_text) +
           ", so not every page's widgets can be tagged; the document was left as it was"},
      // The figure's element goes, its content stays marked on page 3.
      {"marking a figure decorative", [&] { return mark_third_page_figure_decorative(); },
       "the page tree is larger than the page list reads, so the figure's page can't be found; "
       "nothing "
       "was changed"},
      {"the PDF/A check",
       [&] {
         return findings_text(varnosta::preflight::check_pdfa_document(
             pdf_testing::open_text(text), varnosta::preflight::PdfaLevel::Pdfa2b, cut_limits));
       },
       pdfa_cut},
      // Its repairs pass the third page over: the check of what it made
      // says so, and the result is no PDF/A.
      {"the PDF/A conversion",
       [&] {
         pdf::CosDocument d = pdf_testing::open_text(text);
         const auto converted = varnosta::preflight::convert_to_pdfa(
             d, varnosta::preflight::PdfaLevel::Pdfa2b, {.page_list = cut_limits});
         if (!converted) return converted.error().text();
         return findings_text(converted->findings);
       },
       pdfa_cut},
      // Over two pages the audit finds nothing: the word under the box is
      // on the third.
      {"the audit of covered text", [&] { return worker(Operation::Auditar, file, "{}"); },
       std::string("refused: ") + cut_text + ", so not every page can be audited"},
      {"the check of the tags", [&] { return worker(Operation::Acessibilidade, tagged, "{}"); },
       "{\"codigo\":\"conteudo-nao-lido\",\"texto\":\"" + not_examined + "\"}"},
      // The ink comment is on the third page.
      {"the list of comments", [&] { return worker(Operation::Comentarios, file, "{}"); },
       not_examined},
      {"the list of links", [&] { return worker(Operation::Links, file, "{}"); }, not_examined},
      // A comment removed, moved or answered on page 3 would be "no such
      // page"; the pages read stay found.
      {"a comment's page past the list",
       [&] {
         const pdf::CosDocument d = pdf_testing::open_text(text);
         const auto page = varnosta::annot::page_id_by_index(d, 2, cut_limits);
         const auto second = varnosta::annot::page_id_by_index(d, 1, cut_limits);
         return (second == pdf::CosObjectId{4, 0} ? "page 2 found; " : "page 2 lost; ") +
                (page ? std::string("page 3 found") : page.error().text());
       },
       std::string("page 2 found; ") + cut_text + ", so page 3 can't be found"},
      {"the comment edits' numbered pages",
       [&] {
         return annot_pages(
             varnosta::annot::list_pages_as_numbered(pdf_testing::open_text(text), cut_limits));
       },
       std::string(cut_text) + ", so not every page can be read"},
      {"the comment edits' pages in order",
       [&] {
         return annot_pages(
             varnosta::annot::list_pages_in_order(pdf_testing::open_text(text), cut_limits));
       },
       std::string(cut_text) + ", so not every page can be read"},
      // The bookmarks would leave out the third page's heading.
      {"the headings for bookmarks",
       [&] {
         const auto found =
             varnosta::a11y::headings_from_structure_tree(tagged_document(), cut_limits);
         return found ? fmt::format("{} headings", found->size()) : found.error();
       },
       std::string(cut_text) + ", so the headings on the pages past it can't be found"},
      {"marking content as artifact", [&] { return mark_third_page_paragraph_artifact(); },
       std::string(cut_text) + ", so the tag's page can't be found; nothing was changed"},
      // The refusals the worker passes on, at the limits it reads with.
      {"a cut told in Portuguese",
       [&] {
         return page_tree_recusa(content::page_list_cut_text(content::PageListCut::Nodes) + "; " +
                                 content::page_list_cut_text(content::PageListCut::CopyBudget));
       },
       "a árvore de páginas lista mais de 1.000.000 de nós e páginas, mais do que a lista de "
       "páginas lê; as páginas herdam mais de 1.073.741.824 bytes de atributos (recursos, caixas) "
       "ao todo, mais do que a lista de páginas copia"},
      {"the count of matches",
       [&] { return worker(Operation::Localizar, file, R"({"termos": ["Segredo"]})"); },
       not_examined + " As ocorrências delas não foram contadas.", "\"pagina\":3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string answer = row.answer();
    EXPECT_NE(answer.find(row.expected), std::string::npos) << answer;
    if (!row.absent.empty()) EXPECT_EQ(answer.find(row.absent), std::string::npos) << answer;
  }
}

}  // namespace
