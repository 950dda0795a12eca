// Edits of damaged files as people get them, through the worker's command
// line, the outputs judged by pikepdf: what the repairing readers show of
// the input is kept, and a report says nothing was left unread where
// everything was read.
#include "motor_run.hpp"

#include "base_testing/require.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf/flate.hpp"
#include "pdf_testing/mupdf_pages.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;
using motor_testing::run_motor;

// Two pages, a bookmark to the second and a text field on the first.
std::string structured_file() {
  return varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /AcroForm << /Fields [8 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [8 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
      "<< >>",
      "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
      "<< /Title (Segunda) /Parent 6 0 R /Dest [4 0 R /Fit] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nome) /V (Ana) /Rect [10 10 200 30] /P 3 0 R "
      ">>",
  });
}

// Pages, bookmark titles and field names as pikepdf reads them.
constexpr const char* judge =
    "import sys, pikepdf\n"
    "p = pikepdf.open(sys.argv[1])\n"
    "with p.open_outline() as o: titles = [str(i.title) for i in o.root]\n"
    "fields = [str(f.T) for f in p.Root.AcroForm.Fields] if '/AcroForm' in p.Root else []\n"
    "print(len(p.pages), titles, fields)\n";

TEST(DanificadosRun, AFileCutBeforeItsTableKeepsItsStructureAndSaysNothingWasUnread) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "pikepdf");
  base_testing::TempDir dir;
  const std::string whole = structured_file();
  const fs::path in = dir.path() / "cortado.pdf";
  std::ofstream(in, std::ios::binary) << whole.substr(0, whole.rfind("\nxref\n") + 1);
  const fs::path script = dir.path() / "judge.py";
  std::ofstream(script) << judge;
  for (const auto& [operation, options] :
       {std::pair{"rotulos", R"({"estilo":"I"})"}, std::pair{"inverter", "{}"}}) {
    const fs::path out = dir.path() / (std::string(operation) + ".pdf");
    const auto ran = run_motor(operation, options, in, out);
    ASSERT_EQ(ran.status, 0) << operation << ": " << ran.output;
    ASSERT_FALSE(ran.report.is_discarded()) << ran.output;
    // The repair is told; no part of the structure is said to be unread.
    EXPECT_NE(ran.output.find("rebuilding from object headers"), std::string::npos) << operation;
    EXPECT_EQ(ran.output.find("could not be read"), std::string::npos)
        << operation << ": " << ran.output;
    EXPECT_EQ(run_command("/usr/bin/python3 " + shell_quote(script.string()) + " " +
                          shell_quote(out.string()))
                  .output,
              "2 ['Segunda'] ['nome']\n")
        << operation;
  }
}

// An operation on two files through the worker's command line: its status,
// its answer and the texts of the notes the answer holds (none where it is
// no report).
struct TwoFileRun {
  int status = 0;
  std::string output;
  std::vector<std::string> told;
};

TwoFileRun run_on_two(const std::string& operation, const std::string& options,
                      const fs::path& first, const fs::path& second, const fs::path& out) {
  const auto r = base_testing::run_command(
      std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor run " + operation + " --opcoes " +
      shell_quote(options) + " --saida " + shell_quote(out.string()) + " " +
      shell_quote(first.string()) + " " + shell_quote(second.string()));
  TwoFileRun run{r.status, r.output, {}};
  const nlohmann::json report = nlohmann::json::parse(r.output, nullptr, false);
  if (report.is_discarded()) return run;
  for (const auto& entry : report.value("avisos", nlohmann::json::array()))
    run.told.push_back(entry.value("texto", ""));
  return run;
}

// A merge reads each file as the other edits do, and tells as they do what
// the reading repaired, by the file's name.
TEST(DanificadosRun, AMergeTellsWhichFileItRepaired) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "pikepdf");
  base_testing::TempDir dir;
  const std::string whole = structured_file();
  const fs::path cut = dir.path() / "cortado.pdf";
  std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.rfind("\nxref\n") + 1);
  const fs::path intact = dir.path() / "inteiro.pdf";
  std::ofstream(intact, std::ios::binary) << whole;
  const fs::path out = dir.path() / "juntado.pdf";
  const TwoFileRun r =
      run_on_two("juntar", R"({"nomes":["inteiro.pdf","cortado.pdf"]})", intact, cut, out);
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_FALSE(r.told.empty()) << r.output;
  for (const std::string& texto : r.told) {
    EXPECT_TRUE(texto.starts_with("cortado.pdf: O arquivo estava danificado")) << texto;
  }
  EXPECT_EQ(
      run_command(
          "/usr/bin/python3 -c 'import pikepdf,sys; print(len(pikepdf.open(sys.argv[1]).pages))' " +
          shell_quote(out.string()))
          .output,
      "4\n");
}

// Pages replaced from a file whose page's font can't be read: the answer
// tells it, by the other file's name, as a merge does.
TEST(DanificadosRun, ReplacingPagesTellsWhatTheCopyLeftOutByTheFilesName) {
  base_testing::TempDir dir;
  const fs::path target = dir.path() / "alvo.pdf";
  std::ofstream(target, std::ios::binary) << structured_file();
  const fs::path other = dir.path() / "outro.pdf";
  std::ofstream(other, std::ios::binary) << varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length 14 >>\nstream\n0 0 m 9 9 l S\nendstream",
      "<< /Type /Font /Subtype /Type1 (broken ]] >>",
  });
  const TwoFileRun r = run_on_two("substituir", R"({"paginas":[2],"nome_do_outro":"outro.pdf"})",
                                  target, other, dir.path() / "trocado.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.told, std::vector<std::string>{
                      "outro.pdf: O arquivo estava danificado: não foi possível ler os recursos "
                      "(fontes, imagens) da página 1, que ficou de fora do arquivo gravado."})
      << r.output;
}

// ---- Damaged files as people get them, each opened by every kind of
// operation: what each reads must be what qpdf and MuPDF agree on, or the
// operation refuses.

// A content stream that writes one word.
std::string word_page(const std::string& word) {
  const std::string text = "BT /F1 24 Tf 30 150 Td (" + word + ") Tj ET";
  return fmt::format("<< /Length {} >>\nstream\n{}\nendstream", text.size(), text);
}

// Three pages, "Alfa", "Bravo" and "Charlie", and a bookmark "Marca" to the
// second page.
std::vector<std::pair<int, std::string>> three_pages() {
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents {} 0 R "
      "/Resources << /Font << /F1 8 0 R >> >> >>";
  return {{1, "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
          {3, fmt::format(fmt::runtime(page), 6)},
          {4, fmt::format(fmt::runtime(page), 7)},
          {5, fmt::format(fmt::runtime(page), 11)},
          {6, word_page("Alfa")},
          {7, word_page("Bravo")},
          {8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
          {9, "<< /Type /Outlines /First 10 0 R /Last 10 0 R /Count 1 >>"},
          {10, "<< /Title (Marca) /Parent 9 0 R /Dest [4 0 R /Fit] >>"},
          {11, word_page("Charlie")}};
}

struct Written {
  std::string text;
  // Where each object was written; of an object written twice, the first.
  std::map<int, std::size_t> first;
  std::map<int, std::size_t> last;
};

Written objects_text(const std::vector<std::pair<int, std::string>>& objects) {
  Written w{"%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", {}, {}};
  for (const auto& [number, body] : objects) {
    w.first.try_emplace(number, w.text.size());
    w.last[number] = w.text.size();
    w.text += fmt::format("{} 0 obj\n{}\nendobj\n", number, body);
  }
  return w;
}

// A classic table for objects 1 to size - 1 at the given offsets, each moved
// by `shift`, with its trailer.
std::string table(const std::map<int, std::size_t>& offsets, int size, long shift = 0) {
  std::string out = fmt::format("xref\n0 {}\n0000000000 65535 f \n", size);
  for (int n = 1; n < size; ++n)
    out += fmt::format("{:010} 00000 n \n", static_cast<long>(offsets.at(n)) + shift);
  return out + fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\n", size);
}

std::string ending(std::size_t xref) { return fmt::format("startxref\n{}\n%%EOF\n", xref); }

std::string intact() {
  Written w = objects_text(three_pages());
  const std::size_t xref = w.text.size();
  return w.text + table(w.last, 12) + ending(xref);
}

// The rows of an uncompressed cross-reference stream of fields 1, 4 and 2
// bytes.
std::string stream_row(int kind, std::size_t field2, int field3) {
  std::string row(1, static_cast<char>(kind));
  for (int shift = 24; shift >= 0; shift -= 8) row += static_cast<char>((field2 >> shift) & 0xFF);
  row += static_cast<char>((field3 >> 8) & 0xFF);
  row += static_cast<char>(field3 & 0xFF);
  return row;
}

std::string xref_stream(int number, const std::string& rows, int size) {
  return fmt::format(
             "{} 0 obj\n<< /Type /XRef /Size {} /W [1 4 2] /Root 1 0 R /Length {} >>\nstream\n",
             number, size, rows.size()) +
         rows + "\nendstream\nendobj\n";
}

// Objects 3, 4, 5, 8, 9 and 10 in object stream 12, whose /First is moved
// by `first_shift`; the cross-reference stream is object 13, its field
// widths as `widths` says (the rows are written 1, 4 and 2 bytes wide).
std::string in_object_stream(int first_shift, const std::string& widths = "[1 4 2]") {
  const std::vector<int> packed = {3, 4, 5, 8, 9, 10};
  std::vector<std::pair<int, std::string>> outside;
  std::string offsets;
  std::string data;
  std::map<int, int> index;
  for (const auto& [number, body] : three_pages()) {
    if (std::find(packed.begin(), packed.end(), number) == packed.end()) {
      outside.emplace_back(number, body);
      continue;
    }
    index[number] = static_cast<int>(index.size());
    offsets += fmt::format("{} {} ", number, data.size());
    data += body + "\n";
  }
  outside.emplace_back(
      12, fmt::format("<< /Type /ObjStm /N {} /First {} /Length {} >>\nstream\n{}{}\nendstream",
                      packed.size(), static_cast<long>(offsets.size()) + first_shift,
                      offsets.size() + data.size(), offsets, data));
  Written w = objects_text(outside);
  const std::size_t xref = w.text.size();
  std::string rows = stream_row(0, 0, 0xFFFF);
  for (int n = 1; n < 14; ++n) {
    if (index.contains(n)) {
      rows += stream_row(2, 12, index[n]);
    } else {
      rows += stream_row(1, n == 13 ? xref : w.last.at(n), 0);
    }
  }
  std::string stream = xref_stream(13, rows, 14);
  stream.replace(stream.find("[1 4 2]"), 7, widths);
  return w.text + stream + ending(xref);
}

// The three pages, the last drawing "Foxtrot" after "Charlie": a file cut
// inside that word keeps the first.
std::vector<std::pair<int, std::string>> two_words_on_the_last_page() {
  std::vector<std::pair<int, std::string>> objects = three_pages();
  const std::string text =
      "BT /F1 24 Tf 30 150 Td (Charlie) Tj ET BT /F1 24 Tf 30 100 Td (Foxtrot) Tj ET";
  objects.back().second = fmt::format("<< /Length {} >>\nstream\n{}\nendstream", text.size(), text);
  return objects;
}

// A deflate block that stores `data` as it is.
std::string stored_block(const std::string& data, bool final) {
  const std::size_t n = data.size();
  std::string block(1, static_cast<char>(final ? 1 : 0));
  for (const std::size_t v : {n, n ^ 0xFFFF}) {
    block += static_cast<char>(v & 0xFF);
    block += static_cast<char>((v >> 8) & 0xFF);
  }
  return block + data;
}

// A Flate content stream that draws `word`, then fails (a block of the
// reserved type) before the text that draws `lost`. A long comment after
// the word has MuPDF keep what it decoded before the damage.
std::string flate_failing_after(const std::string& word, const std::string& lost) {
  const std::string data =
      std::string("\x78\x01") +
      stored_block("BT /F1 24 Tf 30 150 Td (" + word + ") Tj ET %" + std::string(20000, 'x') + "\n",
                   false) +
      "\x07" + stored_block("BT /F1 24 Tf 30 100 Td (" + lost + ") Tj ET", true);
  return fmt::format("<< /Length {} /Filter /FlateDecode >>\nstream\n{}\nendstream", data.size(),
                     data);
}

// The refusal of a page's content that can't be read, left out.
constexpr const char* second_page_content_lost =
    "O arquivo estava danificado: não foi possível ler o conteúdo da página 2, e gravá-lo deixaria "
    "a página em branco; nada foi gravado.";

struct DamagedFile {
  std::string name;
  std::string text;
  // The words of the pages as the repairing readers show them; empty when
  // they do not agree and every operation must refuse.
  std::vector<std::string> words;
  // The page of the bookmark.
  int bookmark_page = 2;
  // Whether reading it tells of a repair.
  bool told = true;
  // qpdf finds no trailer to read it by (it reads what the edits write).
  bool qpdf_refuses = false;
  // A sentence every edit's answer holds, besides the repair.
  std::string sentence;
  // The search refuses, saying this (a page whose content can't be read
  // whole may hold any word).
  std::string search_refusal;
  // A sentence the answer of the edit that writes the file whole
  // (compactar) holds.
  std::string whole_sentence;
  // A sentence the answer of the edit written as an update (rotulos)
  // holds.
  std::string update_sentence;
  // A word of the input's bytes that no edit's output may carry.
  std::string left_out_word;
  // Bytes of the input past a stream's damage: every edit's output keeps
  // them (the stream is not rewritten from what decoded before it), or the
  // edit refuses as the search does.
  std::string kept_past_damage;
  // The refusal of every edit that writes the pages anew (compactar,
  // sanitizar, the parts and the merge, this led by the file's name): a
  // page's content that can't be read would be left out, the page blank.
  // The edit written as an update keeps the file as the peers read it.
  std::string rewrite_refusal;
  // Of a file every operation refuses: what each refusal says of the cause.
  std::string refusal;
};

std::vector<DamagedFile> damaged_files() {
  const std::vector<std::string> abc = {"Alfa", "Bravo", "Charlie"};
  std::vector<DamagedFile> out;
  const std::string whole = intact();
  const std::size_t xref = whole.rfind("xref\n0 ");
  const std::string before_end = whole.substr(0, whole.rfind("startxref"));
  out.push_back({"cortado-antes-da-tabela", whole.substr(0, xref), abc, 2, true, true});
  out.push_back({"lixo-antes-do-cabecalho",
                 "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n\r\n" + whole, abc});
  out.push_back({"startxref-alguns-bytes-fora", before_end + ending(xref + 4), abc});
  {
    Written w = objects_text(three_pages());
    out.push_back({"tabela-com-posicoes-erradas",
                   w.text + table(w.last, 12, 7) + ending(w.text.size()), abc});
  }
  {
    // The table places the second page's content where the first page's
    // header stands ("6 0 obj" where 7 0 is asked): it is found by its own.
    Written w = objects_text(three_pages());
    std::map<int, std::size_t> offsets = w.last;
    offsets[7] = w.last.at(6);
    out.push_back({"posicao-aponta-outro-objeto",
                   w.text + table(offsets, 12) + ending(w.text.size()), abc});
  }
  {
    // A cross-reference stream whose offsets fall 5 bytes into the objects.
    Written w = objects_text(three_pages());
    const std::size_t at = w.text.size();
    std::string rows = stream_row(0, 0, 0xFFFF);
    for (int n = 1; n < 12; ++n) rows += stream_row(1, w.last.at(n) + 5, 0);
    rows += stream_row(1, at, 0);
    out.push_back({"fluxo-de-referencias-no-meio-dos-objetos",
                   w.text + xref_stream(12, rows, 13) + ending(at), abc});
  }
  {
    // The second page's content and the bookmark written twice, the table
    // naming the first copies, and a startxref a few bytes off: the
    // repairing readers take the later copies.
    std::vector<std::pair<int, std::string>> objects = three_pages();
    objects.emplace_back(7, word_page("Delta"));
    objects.emplace_back(10, "<< /Title (Marca) /Parent 9 0 R /Dest [5 0 R /Fit] >>");
    Written w = objects_text(objects);
    out.push_back({"objetos-definidos-duas-vezes",
                   w.text + table(w.first, 12) + ending(w.text.size() + 3),
                   {"Alfa", "Delta", "Charlie"},
                   3});
  }
  // An update cut short after its first object: the last complete
  // revision, as the readers find it from the last startxref.
  {
    DamagedFile half{"atualizacao-inacabada",
                     whole + "7 0 obj\n" + word_page("Echo") +
                         "\nendobj\nxref\n0 1\n0000000000 65535 f \n7 1\n00000",
                     abc, 2, false};
    half.update_sentence =
        "O arquivo estava danificado: terminava com uma gravação deixada pela metade";
    half.left_out_word = "Echo";
    out.push_back(std::move(half));
  }
  // qpdf reads the members from the wrong place, MuPDF from the right one.
  {
    DamagedFile wrong{"first-do-fluxo-de-objetos-errado", in_object_stream(-3), {}};
    wrong.refusal =
        "the document has no pages: object 3 0 R of the page tree, kept in object stream 12 0 R, "
        "could not be read: its /First";
    out.push_back(std::move(wrong));
  }
  {
    // A download cut inside the last page's content, the last object of
    // the file: the word drawn before the cut stays.
    const std::vector<std::pair<int, std::string>> objects = two_words_on_the_last_page();
    const std::string written = objects_text(objects).text;
    DamagedFile cut{"cortado-no-conteudo-da-ultima-pagina",
                    written.substr(0, written.rfind("(Foxtrot") + 4),
                    abc,
                    2,
                    true,
                    true};
    cut.sentence =
        "O arquivo estava danificado: ele termina no meio do conteúdo da página 3; o que "
        "havia dele foi mantido";
    cut.search_refusal = "página 3: o conteúdo está danificado";
    out.push_back(std::move(cut));
  }
  {
    // A comment of the second page whose dictionary is broken, in the
    // middle of the file: a file written whole leaves it out and says so.
    std::vector<std::pair<int, std::string>> objects = three_pages();
    objects[3].second =
        objects[3].second.substr(0, objects[3].second.size() - 2) + "/Annots [12 0 R] >>";
    objects.insert(objects.begin() + 6,
                   {12, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (nota ]] >>"});
    Written w = objects_text(objects);
    DamagedFile broken{"comentario-quebrado-no-meio",
                       w.text + table(w.last, 13) + ending(w.text.size()), abc, 2, false};
    broken.whole_sentence =
        "O arquivo estava danificado: não foi possível ler uma anotação da página 2, que ficou "
        "de fora do arquivo gravado.";
    out.push_back(std::move(broken));
  }
  {
    // The second page's content, in the middle of the file, can't be read
    // (its dictionary is broken): the peers show the page blank.
    std::vector<std::pair<int, std::string>> objects = three_pages();
    objects[6].second =
        "<< /Length 30 /Filter (broken ]] >>\nstream\nBT /F1 24 Tf 30 150 Td (Bravo) Tj "
        "ET\nendstream";
    Written w = objects_text(objects);
    DamagedFile unread{"conteudo-ilegivel-no-meio",
                       w.text + table(w.last, 12) + ending(w.text.size()),
                       {"Alfa", "", "Charlie"},
                       2,
                       false};
    unread.search_refusal = "página 2: o conteúdo está danificado";
    unread.rewrite_refusal = second_page_content_lost;
    out.push_back(std::move(unread));
  }
  {
    // The cross-reference table written first, before the objects, and a
    // download cut inside the last page's content: the table still reads
    // the file, and the cut is told as where the table is lost.
    const std::vector<std::pair<int, std::string>> objects = two_words_on_the_last_page();
    const std::string head = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, std::size_t> placeholder;
    for (int n = 1; n < 12; ++n) placeholder[n] = 0;
    const std::size_t front =
        head.size() + table(placeholder, 12).size() + ending(head.size()).size();
    Written body = objects_text(objects);
    body.text.erase(0, head.size());
    for (auto& [number, at] : body.last) at += front - head.size();
    const std::string written = head + table(body.last, 12) + ending(head.size()) + body.text;
    DamagedFile cut{"tabela-no-inicio-cortado-no-fim",
                    written.substr(0, written.rfind("(Foxtrot") + 4), abc};
    cut.sentence =
        "O arquivo estava danificado: ele termina no meio do conteúdo da página 3; o que "
        "havia dele foi mantido";
    cut.search_refusal = "página 3: o conteúdo está danificado";
    out.push_back(std::move(cut));
  }
  // A download cut in the middle of the object stream that holds the
  // pages: MuPDF shows three blank pages, qpdf none.
  {
    const std::string whole_stream = in_object_stream(0);
    DamagedFile cut{"cortado-no-meio-do-fluxo-de-objetos",
                    whole_stream.substr(0, whole_stream.find("/Type /ObjStm") + 120),
                    {}};
    cut.refusal =
        "the document has no pages: object 3 0 R of the page tree, kept in object stream 12 0 R, "
        "could not be read";
    out.push_back(std::move(cut));
  }
  // A cross-reference stream whose /W does not fit its rows: MuPDF reads
  // the file from its object headers, qpdf refuses it; the edits read it
  // as MuPDF does, and tell the repair.
  out.push_back({"w-do-fluxo-de-referencias-errado", in_object_stream(0, "[1 2 2]"), abc, 2, true,
                 true});
  // The objects in the object stream, the cross-reference stream lost, and
  // before them an earlier copy of the second page drawing the third's
  // content: the copy in the stream, later in the file, is the page (as
  // MuPDF reads it; qpdf finds no trailer).
  {
    const std::string packed = in_object_stream(0);
    const std::string head = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    const std::string earlier =
        "4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 11 0 R "
        "/Resources << /Font << /F1 8 0 R >> >> >>\nendobj\n";
    out.push_back({"pagina-antiga-antes-do-fluxo-de-objetos",
                   head + earlier + packed.substr(head.size(), packed.find("13 0 obj") - head.size()),
                   abc, 2, true, true});
  }
  // A second trailer, after the file's own, that is garbage: its table's
  // entry is not a number and its /Root names no object.
  out.push_back({"segundo-trailer-lixo",
                 whole +
                     "xref\n0 3\n0000000000 65535 f \nzzzzzzzzzz 00000 n \ntrailer\n<< /Size 3 "
                     "/Root 99 0 R /Prev 17 >>\n" +
                     ending(whole.size()),
                 abc});
  {
    // The second page's content is an array of three streams, the middle
    // one listed but not readable: the peers show what the others draw.
    std::vector<std::pair<int, std::string>> objects = three_pages();
    objects[3].second =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents [12 0 R 13 0 R 7 0 R] "
        "/Resources << /Font << /F1 8 0 R >> >> >>";
    objects.push_back({12, "<< /Length 12 >>\nstream\n% its start\nendstream"});
    objects.push_back({13, "<< /Length 10 (broken ]] >>\nstream\n0 0 m S Q\nendstream"});
    Written w = objects_text(objects);
    DamagedFile one{"uma-de-tres-partes-do-conteudo-ilegivel",
                    w.text + table(w.last, 14) + ending(w.text.size()), abc, 2, false};
    one.search_refusal = "página 2: o conteúdo está danificado";
    one.rewrite_refusal = second_page_content_lost;
    out.push_back(std::move(one));
  }
  {
    // The second page's one Flate content stream fails part-way: the peers
    // show what decoded before the damage, and a search can't say the
    // word after it isn't there.
    std::vector<std::pair<int, std::string>> objects = three_pages();
    objects[6].second = flate_failing_after("Bravo", "Delta");
    Written w = objects_text(objects);
    DamagedFile failing{"flate-falha-no-meio-do-conteudo",
                        w.text + table(w.last, 12) + ending(w.text.size()), abc, 2, false};
    failing.search_refusal = "página 2: o conteúdo está danificado";
    failing.kept_past_damage = "(Delta) Tj ET";
    out.push_back(std::move(failing));
  }
  {
    // An inline image on the second page whose data is cut short of its
    // 20 by 20 samples.
    std::vector<std::pair<int, std::string>> objects = three_pages();
    const std::string text =
        "BT /F1 24 Tf 30 150 Td (Bravo) Tj ET q 100 0 0 100 50 50 cm BI /W 20 "
        "/H 20 /BPC 8 /CS /G ID " +
        std::string(60, '\x80') + " EI Q";
    objects[6].second = fmt::format("<< /Length {} >>\nstream\n{}\nendstream", text.size(), text);
    Written w = objects_text(objects);
    out.push_back({"imagem-embutida-truncada", w.text + table(w.last, 12) + ending(w.text.size()),
                   abc, 2, false});
  }
  // Object 0 is never an object: a reference to it is null, as the peers
  // read it. The second page's contents naming it alone leave the page
  // blank, read whole; named among its parts, it leaves the others.
  for (const auto& [name, contents, words] :
       {std::tuple{"conteudo-e-o-objeto-zero", "0 0 R", std::vector<std::string>{"Alfa", "", "Charlie"}},
        std::tuple{"parte-do-conteudo-e-o-objeto-zero", "[7 0 R 0 0 R]", abc}}) {
    std::vector<std::pair<int, std::string>> objects = three_pages();
    objects[3].second = fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents {} "
        "/Resources << /Font << /F1 8 0 R >> >> >>",
        contents);
    Written w = objects_text(objects);
    out.push_back({name, w.text + table(w.last, 12) + ending(w.text.size()), words, 2, false});
  }
  return out;
}

// Pages, their words and the bookmarks' pages, as MuPDF and qpdf (pikepdf)
// read the file: "mupdf: Alfa|Bravo qpdf: 2 [2]".
constexpr const char* peers_judge =
    "import sys, fitz, pikepdf\n"
    "words = ['Alfa', 'Bravo', 'Charlie', 'Delta', 'Echo']\n"
    "def mupdf():\n"
    "  try: d = fitz.open(sys.argv[1])\n"
    "  except Exception: return 'refused'\n"
    "  return '|'.join(' '.join(w for w in words if w in p.get_text()) for p in d)\n"
    "def qpdf():\n"
    "  try:\n"
    "    p = pikepdf.open(sys.argv[1])\n"
    "    with p.open_outline() as o:\n"
    "      marks = [p.pages.index(pikepdf.Page(i.destination[0])) + 1 for i in o.root]\n"
    "    return f'{len(p.pages)} {marks}'\n"
    "  except Exception: return 'refused'\n"
    "print('mupdf:', mupdf(), 'qpdf:', qpdf())\n";

// The peers' judge, written into `dir`.
fs::path peers_judge_in(const fs::path& dir) {
  const fs::path script = dir / "peers.py";
  std::ofstream(script) << peers_judge;
  return script;
}

std::string peers_reading(const fs::path& script, const fs::path& file) {
  return run_command("/usr/bin/python3 " + shell_quote(script.string()) + " " +
                     shell_quote(file.string()))
      .output;
}

std::string expected_reading(const std::vector<std::string>& words, int bookmark_page,
                             int copies = 1) {
  std::string pages;
  for (int copy = 0; copy < copies; ++copy) {
    for (const std::string& w : words) pages += (pages.empty() ? "" : "|") + w;
  }
  return fmt::format("mupdf: {} qpdf: {} [{}]\n", pages, words.size() * copies, bookmark_page);
}

// One file through the operations; a failed assertion ends its row only.
void check_damaged_file(const DamagedFile& file, const fs::path& dir, const fs::path& script) {
  const fs::path in = dir / (file.name + ".pdf");
  std::ofstream(in, std::ios::binary) << file.text;
  const bool readable = !file.words.empty();
  if (readable) {
    // The row's reading is the peers' own.
    std::string expected = expected_reading(file.words, file.bookmark_page);
    if (file.qpdf_refuses)
      expected = expected.substr(0, expected.find("qpdf: ")) + "qpdf: refused\n";
    ASSERT_EQ(peers_reading(script, in), expected);
  }

  // The page reader: where each word is found.
  std::string terms;
  for (const char* w : {"Alfa", "Bravo", "Charlie", "Delta", "Echo"})
    terms += fmt::format("{}\"{}\"", terms.empty() ? "" : ",", w);
  const auto found = run_motor("localizar", "{\"termos\":[" + terms + "]}", in, dir / "nada.pdf");
  // The structure read for the page: the parts the bookmark cuts.
  const auto parts = run_motor("dividir-pdf", R"({"modo":"marcadores"})", in, dir / "partes.zip");
  if (!readable) {
    EXPECT_NE(found.status, 0) << found.output;
    EXPECT_NE(parts.status, 0) << parts.output;
    for (const std::string& output : {found.output, parts.output})
      EXPECT_NE(output.find(file.refusal), std::string::npos) << output;
  } else {
    if (!file.search_refusal.empty()) {
      EXPECT_NE(found.status, 0) << found.output;
      EXPECT_NE(found.output.find(file.search_refusal), std::string::npos) << found.output;
      // The redaction searches as the page reader does, and refuses alike.
      const auto marked = run_motor("tarjar", R"({"termos":["Bravo"]})", in, dir / "tarjado.pdf");
      EXPECT_NE(marked.status, 0) << marked.output;
      EXPECT_NE(marked.output.find(file.search_refusal), std::string::npos) << marked.output;
    } else {
      ASSERT_EQ(found.status, 0) << found.output;
      std::vector<std::string> by_page(file.words.size());
      for (const auto& hit : found.report.value("ocorrencias", nlohmann::json::array())) {
        const std::size_t page = hit.value("pagina", 0);
        ASSERT_TRUE(page >= 1 && page <= by_page.size()) << found.output;
        by_page[page - 1] = hit.value("texto", "");
      }
      EXPECT_EQ(by_page, file.words) << found.output;
    }
    if (!file.rewrite_refusal.empty()) {
      EXPECT_NE(parts.status, 0) << parts.output;
      EXPECT_NE(parts.output.find(file.rewrite_refusal), std::string::npos) << parts.output;
    }
  }
  if (readable && file.rewrite_refusal.empty()) {
    ASSERT_EQ(parts.status, 0) << parts.output;
    std::vector<std::uint32_t> second;
    const auto& listed = parts.report.value("partes", nlohmann::json::array());
    ASSERT_EQ(listed.size(), 2u) << parts.output;
    for (const auto& page : listed[1].value("paginas", nlohmann::json::array()))
      second.push_back(page.get<std::uint32_t>());
    ASSERT_FALSE(second.empty()) << parts.output;
    EXPECT_EQ(second.front(), static_cast<std::uint32_t>(file.bookmark_page)) << parts.output;
  }

  // The edits: what they write holds what the input showed.
  struct Edit {
    const char* operation;
    const char* options;
  };
  for (const Edit& edit : {Edit{"rotulos", R"({"estilo":"I"})"}, Edit{"compactar", "{}"}}) {
    SCOPED_TRACE(edit.operation);
    const fs::path out = dir / (file.name + "-" + edit.operation + ".pdf");
    const auto ran = run_motor(edit.operation, edit.options, in, out);
    if (!readable) {
      EXPECT_NE(ran.status, 0) << ran.output;
      EXPECT_NE(ran.output.find(file.refusal), std::string::npos) << ran.output;
      continue;
    }
    if (!file.rewrite_refusal.empty() && std::string(edit.operation) == "compactar") {
      EXPECT_NE(ran.status, 0) << ran.output;
      EXPECT_NE(ran.output.find(file.rewrite_refusal), std::string::npos) << ran.output;
      continue;
    }
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(peers_reading(script, out), expected_reading(file.words, file.bookmark_page));
    if (file.told) {
      // The answer tells the repair.
      EXPECT_NE(ran.output.find("O arquivo estava danificado"), std::string::npos) << ran.output;
      if (std::string(edit.operation) == "compactar")
        EXPECT_EQ(ran.report.value("reparado", false), true) << ran.output;
    }
    if (!file.sentence.empty())
      EXPECT_NE(ran.output.find(file.sentence), std::string::npos) << ran.output;
    if (!file.update_sentence.empty() && std::string(edit.operation) == "rotulos")
      EXPECT_NE(ran.output.find(file.update_sentence), std::string::npos) << ran.output;
    if (!file.left_out_word.empty()) {
      std::ifstream written(out, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(written), {}};
      EXPECT_EQ(bytes.find(file.left_out_word), std::string::npos);
    }
    if (!file.whole_sentence.empty() && std::string(edit.operation) == "compactar")
      EXPECT_NE(ran.output.find(file.whole_sentence), std::string::npos) << ran.output;
  }
  if (!file.kept_past_damage.empty()) {
    const Edit writing[] = {{"rotulos", R"({"estilo":"I"})"},
                            {"compactar", "{}"},
                            {"sanitizar", "{}"},
                            {"marcas", R"({"cabecalho":["","{pagina}",""],"marca_dagua":{"texto":"X","rotacao":0}})"},
                            {"tirar-marcas", "{}"},
                            {"converter-pdfa", R"({"nivel":"2b"})"},
                            {"tarjar", R"({"termos":["Alfa"]})"}};
    for (const Edit& edit : writing) {
      SCOPED_TRACE(edit.operation);
      const fs::path out = dir / (file.name + "-inteiro-" + edit.operation + ".pdf");
      const auto ran = run_motor(edit.operation, edit.options, in, out);
      if (ran.status != 0) {
        EXPECT_NE(ran.output.find(file.search_refusal), std::string::npos) << ran.output;
        continue;
      }
      std::ifstream written(out, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(written), {}};
      EXPECT_NE(bytes.find(file.kept_past_damage), std::string::npos) << ran.output;
    }
  }
  const fs::path joined = dir / (file.name + "-juntado.pdf");
  const auto merged = run_command(
      std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor run juntar --opcoes " +
      shell_quote(R"({"nomes":["a.pdf","b.pdf"]})") + " --saida " + shell_quote(joined.string()) +
      " " + shell_quote(in.string()) + " " + shell_quote(in.string()));
  if (!readable) {
    EXPECT_NE(merged.status, 0) << merged.output;
    EXPECT_NE(merged.output.find(file.refusal), std::string::npos) << merged.output;
    return;
  }
  if (!file.rewrite_refusal.empty()) {
    EXPECT_NE(merged.status, 0) << merged.output;
    EXPECT_NE(merged.output.find("a.pdf: " + file.rewrite_refusal), std::string::npos)
        << merged.output;
    const auto cleaned = run_motor("sanitizar", "{}", in, dir / (file.name + "-sanitizar.pdf"));
    EXPECT_NE(cleaned.status, 0) << cleaned.output;
    EXPECT_NE(cleaned.output.find(file.rewrite_refusal), std::string::npos) << cleaned.output;
    return;
  }
  ASSERT_EQ(merged.status, 0) << merged.output;
  // What the merge could not read and left out is told by the file's name.
  if (!file.whole_sentence.empty())
    EXPECT_NE(merged.output.find("a.pdf: " + file.whole_sentence), std::string::npos)
        << merged.output;
  // The merge puts a bookmark of its own on each file: the pages only.
  const std::string reading = peers_reading(script, joined);
  const std::string expected = expected_reading(file.words, file.bookmark_page, 2);
  EXPECT_EQ(reading.substr(0, reading.find(" [")), expected.substr(0, expected.find(" [")))
      << merged.output;
}

TEST(DanificadosRun, EveryOperationReadsADamagedFileAsTheRepairingReadersAgreeOrRefuses) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import fitz, pikepdf'").status == 0,
                    "PyMuPDF and pikepdf");
  base_testing::TempDir dir;
  const fs::path script = peers_judge_in(dir.path());
  for (const DamagedFile& file : damaged_files()) {
    SCOPED_TRACE(file.name);
    check_damaged_file(file, dir.path(), script);
  }
}

// A page tree whose root lists itself among its kids: poppler shows the
// three pages, MuPDF the first two, qpdf none. A merge takes the tree as
// the single-file edits rebuild it, each file's repair told by its name.
TEST(DanificadosRun, AMergeTakesAPageTreeThatListsItselfAsTheOtherEditsRebuildIt) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import fitz, pikepdf'").status == 0,
                    "PyMuPDF and pikepdf");
  TOLVANESK_REQUIRE(run_command("command -v pdftotext").status == 0, "pdftotext");
  base_testing::TempDir dir;
  std::vector<std::pair<int, std::string>> objects = three_pages();
  objects[1].second = "<< /Type /Pages /Kids [3 0 R 4 0 R 2 0 R 5 0 R] /Count 3 >>";
  Written w = objects_text(objects);
  const fs::path in = dir.path() / "ciclo.pdf";
  std::ofstream(in, std::ios::binary) << w.text + table(w.last, 12) + ending(w.text.size());
  const std::string poppler =
      run_command("pdftotext -q " + shell_quote(in.string()) + " - | tr -s '\\n\\f' ' '").output;
  ASSERT_EQ(poppler, "Alfa Bravo Charlie ");
  const fs::path out = dir.path() / "juntado.pdf";
  const TwoFileRun r = run_on_two("juntar", R"({"nomes":["a.pdf","b.pdf"]})", in, in, out);
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(r.told.size(), 2u) << r.output;
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_TRUE(r.told[i].starts_with(std::string(i == 0 ? "a" : "b") +
                                      ".pdf: A árvore de páginas estava danificada"))
        << r.told[i];
  const std::string reading = peers_reading(peers_judge_in(dir.path()), out);
  EXPECT_EQ(reading.substr(0, reading.find(" [")), "mupdf: Alfa|Bravo|Charlie|Alfa|Bravo|Charlie qpdf: 6");
}

// A page tree that lists what is no page, or whose root counts pages it
// doesn't hold: the edits read the pages found, and each file written whole
// holds them in a tree the peers read (written as it stood, qpdf refuses a
// null among the kids and MuPDF a page the root counts but has not), the
// repair told.
TEST(DanificadosRun, EveryFileWrittenWholeWritesAMiscountedPageTreeAsThePagesFound) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import fitz, pikepdf'").status == 0,
                    "PyMuPDF and pikepdf");
  base_testing::TempDir dir;
  const fs::path script = peers_judge_in(dir.path());
  const fs::path pages = dir.path() / "paginas.py";
  std::ofstream(pages) << varnosta::pdf_testing::mupdf_pages_script;
  const std::pair<const char*, const char*> trees[] = {
      {"<< /Type /Pages /Kids [3 0 R 0 0 R 4 0 R 5 0 R] /Count 3 >>",
       "a árvore de páginas do PDF lista 1 entrada que não é página (um objeto que falta, um null "
       "ou um número): ficou de fora"},
      {"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 7 >>",
       "a raiz da árvore de páginas do PDF conta 7 páginas, e a árvore tem 3: valem as páginas "
       "encontradas"},
  };
  const std::pair<const char*, const char*> writes[] = {
      {"compactar", "{}"},
      {"proteger-com-senha", R"({"senhaDoDono":"dono","imprimir":"baixa"})"},
      {"sanitizar", "{}"},
      // A corner of the first page, away from its word.
      {"tarjar", R"({"areas":[{"pagina":1,"retangulo":[250,250,290,290]}]})"},
  };
  for (const auto& [tree, told] : trees) {
    std::vector<std::pair<int, std::string>> objects = three_pages();
    objects[1].second = tree;
    Written w = objects_text(objects);
    const fs::path in = dir.path() / "arvore.pdf";
    std::ofstream(in, std::ios::binary) << w.text + table(w.last, 12) + ending(w.text.size());
    for (const auto& [operation, options] : writes) {
      SCOPED_TRACE(fmt::format("{} {}", operation, tree));
      const fs::path out = dir.path() / fmt::format("{}.pdf", operation);
      const auto ran = run_motor(operation, options, in, out);
      ASSERT_EQ(ran.status, 0) << ran.output;
      if (std::string_view(operation) == "compactar")
        EXPECT_EQ(ran.report.value("reparado", false), true) << ran.output;
      EXPECT_NE(ran.output.find(told), std::string::npos) << ran.output;
      const std::string reading = peers_reading(script, out);
      if (std::string_view(operation) == "sanitizar") {
        // The bookmarks go with the rest of what the pages don't show.
        EXPECT_EQ(reading.substr(0, reading.find(" [")), "mupdf: Alfa|Bravo|Charlie qpdf: 3");
      } else {
        EXPECT_EQ(reading, expected_reading({"Alfa", "Bravo", "Charlie"}, 2));
      }
      // Each page keeps its boxes as MuPDF shows them.
      EXPECT_EQ(run_command("/usr/bin/python3 " + shell_quote(pages.string()) + " " +
                            shell_quote(out.string()))
                    .output,
                "Alfa 300x300 0,0,300x300 r0 | Bravo 300x300 0,0,300x300 r0 | "
                "Charlie 300x300 0,0,300x300 r0\n");
    }
  }
}

// Pages that inherit their media box, rotation and resources from the
// root and their crop box from a node between: the pages an edit takes
// out, joins or splits keep them, as MuPDF shows each page.
TEST(DanificadosRun, PagesTakenOutJoinedOrSplitKeepWhatTheyInheritedThroughSeveralLevels) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import fitz'").status == 0, "PyMuPDF");
  base_testing::TempDir dir;
  const std::string page = "<< /Type /Page /Parent {} 0 R /Contents {} 0 R >>";
  Written w = objects_text({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [12 0 R 5 0 R] /Count 3 /MediaBox [0 0 400 500] /Rotate 90 "
          "/Resources << /Font << /F1 8 0 R >> >> >>"},
      {3, fmt::format(fmt::runtime(page), 13, 6)},
      {4, fmt::format(fmt::runtime(page), 13, 7)},
      {5, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R /Rotate 0 >>"},
      {6, word_page("Alfa")},
      {7, word_page("Bravo")},
      {8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {9, "null"},
      {10, "null"},
      {11, word_page("Charlie")},
      {12, "<< /Type /Pages /Parent 2 0 R /Kids [13 0 R] /Count 2 /CropBox [10 20 310 420] >>"},
      {13, "<< /Type /Pages /Parent 12 0 R /Kids [3 0 R 4 0 R] /Count 2 >>"},
  });
  const fs::path in = dir.path() / "herdado.pdf";
  std::ofstream(in, std::ios::binary) << w.text + table(w.last, 14) + ending(w.text.size());
  const fs::path script = dir.path() / "paginas.py";
  std::ofstream(script) << varnosta::pdf_testing::mupdf_pages_script;
  const auto shown = [&](const fs::path& file) {
    return run_command("/usr/bin/python3 " + shell_quote(script.string()) + " " +
                       shell_quote(file.string()))
        .output;
  };
  const std::string a = "Alfa 400x500 10,80,300x400 r90";
  const std::string b = "Bravo 400x500 10,80,300x400 r90";
  const std::string c = "Charlie 400x500 0,0,400x500 r0";
  ASSERT_EQ(shown(in), fmt::format("{} | {} | {}\n", a, b, c));

  const fs::path taken = dir.path() / "extraida.pdf";
  const auto extracted = run_motor("extrair-paginas", R"({"paginas":[2]})", in, taken);
  ASSERT_EQ(extracted.status, 0) << extracted.output;
  EXPECT_EQ(shown(taken), b + "\n");

  const fs::path joined = dir.path() / "juntado.pdf";
  const TwoFileRun merged = run_on_two("juntar", R"({"nomes":["a.pdf","b.pdf"]})", in, in, joined);
  ASSERT_EQ(merged.status, 0) << merged.output;
  EXPECT_EQ(shown(joined), fmt::format("{0} | {1} | {2} | {0} | {1} | {2}\n", a, b, c));

  // The parts come one after the other, each of the size the answer gives.
  const fs::path split = dir.path() / "partes.pdf";
  const auto parts = run_motor("dividir-pdf", R"({"modo":"a-cada","aCada":2})", in, split);
  ASSERT_EQ(parts.status, 0) << parts.output;
  std::ifstream written(split, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(written), {}};
  std::vector<std::string> each;
  std::size_t at = 0;
  for (const auto& part : parts.report.value("partes", nlohmann::json::array())) {
    const std::size_t n = part.value("tamanho", std::size_t{0});
    ASSERT_LE(at + n, bytes.size()) << parts.output;
    const fs::path file = dir.path() / fmt::format("parte-{}.pdf", each.size() + 1);
    std::ofstream(file, std::ios::binary) << bytes.substr(at, n);
    each.push_back(shown(file));
    at += n;
  }
  EXPECT_EQ(each, (std::vector<std::string>{fmt::format("{} | {}\n", a, b), c + "\n"}));
}

// The three pages, the second's content replaced by "Delta" in an update,
// every line ended by `eol` and the offsets counted as written.
std::string updated_file(const std::string& eol) {
  const auto lines = [&](std::string text) {
    if (eol == "\r\n") {
      // A table's rows stay 20 bytes long.
      for (std::size_t at = text.find(" \n"); at != std::string::npos; at = text.find(" \n", at))
        text.erase(at, 1);
    }
    std::string out;
    for (const char c : text) out += c == '\n' ? eol : std::string(1, c);
    return out;
  };
  std::string out = lines("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  std::map<int, std::size_t> at;
  for (const auto& [number, body] : three_pages()) {
    at[number] = out.size();
    out += lines(fmt::format("{} 0 obj\n{}\nendobj\n", number, body));
  }
  const std::size_t first = out.size();
  out += lines(table(at, 12) + ending(first));
  const std::size_t update = out.size();
  out += lines("7 0 obj\n" + word_page("Delta") + "\nendobj\n");
  const std::size_t second = out.size();
  out += lines(fmt::format("xref\n0 1\n0000000000 65535 f \n7 1\n{:010} 00000 n \ntrailer\n<< /Size 12 "
                           "/Root 1 0 R /Prev {} >>\n",
                           update, first) +
               ending(second));
  return out;
}

std::string converted(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// An update whose file then had its line ends converted (sent by a
// transfer in text mode): the revision before it, which a repairing reader
// shows cut at its end, still holds the word the update replaced, and a
// redaction that finds it nowhere else says so.
TEST(DanificadosRun, AnEarlierRevisionWhoseLineEndsWereConvertedIsStillTold) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import fitz, pikepdf'").status == 0,
                    "PyMuPDF and pikepdf");
  base_testing::TempDir dir;
  const fs::path script = peers_judge_in(dir.path());
  const std::pair<const char*, std::string> files[] = {
      {"lf-para-crlf", converted(updated_file("\n"), "\n", "\r\n")},
      {"crlf-para-lf", converted(updated_file("\r\n"), "\r\n", "\n")},
  };
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    const fs::path in = dir.path() / (std::string(name) + ".pdf");
    std::ofstream(in, std::ios::binary) << text;
    const fs::path cut = dir.path() / (std::string(name) + "-cortado.pdf");
    std::ofstream(cut, std::ios::binary) << text.substr(0, text.find("%%EOF") + 5);
    ASSERT_EQ(peers_reading(script, in), expected_reading({"Alfa", "Delta", "Charlie"}, 2));
    ASSERT_EQ(peers_reading(script, cut), expected_reading({"Alfa", "Bravo", "Charlie"}, 2));
    const auto marked = run_motor("tarjar", R"({"termos":["Bravo"]})", in, dir.path() / "tarjado.pdf");
    EXPECT_NE(marked.status, 0) << marked.output;
    EXPECT_NE(marked.output.find("mas uma versão anterior do arquivo"), std::string::npos) << marked.output;
  }
}


// A page whose picture an area covers and whose form, drawn beside it,
// lists the same picture in its resources but has a Flate stream that
// breaks part-way: what the form names can't be known, so the redaction is
// refused as the page's damaged content, in the worker's own sentence.
TEST(DanificadosRun, ARedactionOverAFormWhoseStreamBreaksPartWayIsRefusedAsDamagedContent) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  base_testing::TempDir dir;
  std::string drawn;
  for (int i = 0; i < 200; ++i) drawn += fmt::format("{} {} 2 2 re f\n", i % 50, i / 50);
  drawn += "/Im0 Do\n";
  const std::vector<std::uint8_t> packed =
      varnosta::pdf::zlib_compress(std::span(reinterpret_cast<const std::uint8_t*>(drawn.data()), drawn.size()));
  // The second half of the deflate data is overwritten with bytes no block
  // can start with, so inflating stops in the middle.
  std::string broken(packed.begin(), packed.end());
  for (std::size_t i = broken.size() / 2; i < broken.size(); ++i) broken[i] = '\xff';
  const std::string page_content = "q 100 0 0 100 50 50 cm /Im0 Do Q q 1 0 0 1 200 200 cm /Fm0 Do Q";
  const std::string text = varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
      "/Resources << /XObject << /Im0 5 0 R /Fm0 6 0 R >> >> >>",
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", page_content.size(), page_content),
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream",
      fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 60 60] /Filter /FlateDecode "
                  "/Resources << /XObject << /Im0 5 0 R >> >> /Length {} >>\nstream\n{}\nendstream",
                  broken.size(), broken),
  });
  const fs::path in = dir.path() / "formulario-quebrado.pdf";
  std::ofstream(in, std::ios::binary) << text;
  // qpdf reads the form's stream only with a warning of its broken end.
  EXPECT_EQ(run_command("qpdf --show-object=6 --filtered-stream-data " + shell_quote(in.string()) + " >/dev/null").status, 3);
  const auto marked = run_motor("tarjar", R"({"areas":[{"pagina":1,"retangulo":[40,40,160,160]}]})", in,
                                dir.path() / "tarjado.pdf");
  EXPECT_NE(marked.status, 0) << marked.output;
  EXPECT_NE(marked.output.find("página 1: o conteúdo está danificado e não pôde ser lido por inteiro"),
            std::string::npos)
      << marked.output;
  EXPECT_FALSE(fs::exists(dir.path() / "tarjado.pdf")) << marked.output;
}

// A page whose font is no font: where its text stands is not known, so no
// mark can be proved to cover it (MuPDF draws it in a font of its own, other
// widths than any guess), and the refusal says so rather than blame a
// pattern the page doesn't have.
TEST(DanificadosRun, ARedactionOfAPageWhoseFontIsNoFontRefusesForTheFont) {
  base_testing::TempDir dir;
  const std::string content = "BT /F1 24 Tf 30 150 Td (Alfa) Tj ET";
  for (const char* font : {"0 0 R", "null", "9 0 R"}) {
    SCOPED_TRACE(font);
    const std::string text = varnosta::pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                    "/Resources << /Font << /F1 {} >> >> >>",
                    font),
        fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content),
    });
    const fs::path in = dir.path() / "sem-fonte.pdf";
    std::ofstream(in, std::ios::binary) << text;
    const fs::path out = dir.path() / "tarjado.pdf";
    const auto marked =
        run_motor("tarjar", R"({"areas":[{"pagina":1,"retangulo":[60,120,80,160]}]})", in, out);
    EXPECT_NE(marked.status, 0) << marked.output;
    EXPECT_NE(marked.output.find("a página 1 não pode ser tarjada com segurança: uma fonte que a "
                                 "página usa não pode ser lida"),
              std::string::npos)
        << marked.output;
    EXPECT_FALSE(fs::exists(out)) << marked.output;
  }
}

}  // namespace
