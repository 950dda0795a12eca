// Recognising document fonts beside the tool that picks a stand-in font on
// this system: signatures of pypdf's 002, 004 and 011 and of reportlab
// pages in eleven packaged faces (tests/escaneado/assinaturas.py), repeated
// to 1,000 under their own names, sent once to `tolvanesk-motor run
// reconhecer-fontes` against the editor's catalogue; beside them one
// `fc-match` per font name. Times, their ratio, and how often the two name
// the same family. The same 1,000 with glyph drawings (made by the
// script's FreeType drawings conversation) against the catalogue's faces,
// and one signature listing 100,000 `formas` letters. Then `aplicar-texto`
// on a 50-line area, ms per call, and on 2,000 lines in 1,000 paragraphs of
// the Liberation Serif scan (tests/escaneado/aplicado.py), each paragraph
// spaced apart from the others so that each wants variants of its own.
#include "bench_support.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr unsigned time_limit = 600;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The font's name without its subset tag and style, as fc-match takes it.
std::string bare_name(const std::string& fonte) {
  std::string s = std::regex_replace(fonte, std::regex("^[A-Z]{6}\\+"), "");
  return std::regex_replace(s, std::regex("(MT)?(-.*)?$"), "");
}

// The signatures repeated to `count` under their own names; with drawings,
// each copy's document drawings are those of the signature it copies.
Json repeated(const Json& request, std::size_t count, std::vector<std::string>* names) {
  const Json& base = request["assinaturas"];
  Json many = request;
  many["assinaturas"] = Json::array();
  for (std::size_t k = 0; k < count; ++k) {
    Json s = base[k % base.size()];
    if (names != nullptr) names->push_back(bare_name(s["fonte"].get<std::string>()));
    s["fonte"] = fmt::format("{}#{}", s["fonte"].get<std::string>(), k);
    many["assinaturas"].push_back(std::move(s));
  }
  if (request.contains("desenhos")) {
    many["desenhos"]["pdf"] = Json::array();
    for (std::size_t k = 0; k < count; ++k) {
      for (const Json& d : request["desenhos"]["pdf"]) {
        if (d["assinatura"].get<std::size_t>() != k % base.size()) continue;
        Json copy = d;
        copy["assinatura"] = k;
        many["desenhos"]["pdf"].push_back(std::move(copy));
      }
    }
  }
  return many;
}

}  // namespace

int main(int argc, char** argv) {
  const auto motor = bench::built_program("tolvanesk-motor");
  if (!motor) return 1;
  if (!peer_timing::have_programs("bench-font-recognition", {"fc-match", "/usr/bin/python3"})) return 1;
  const std::string corpus = bench::corpus_folder(argc, argv) + "/pypdf/";
  const auto folder = peer_timing::make_temporary_folder("bench-font-recognition");
  if (!folder) return 1;
  const fs::path dir = *folder;
  const std::string source = TOLVANESK_SOURCE_DIR;
  const std::string catalogue = source + "/web/public/fonts/editor/catalogo.json";
  std::string sources;
  for (const char* pdf : {"002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
                          "004-pdflatex-4-pages/pdflatex-4-pages.pdf", "011-google-doc-document/google-doc-document.pdf"}) {
    sources += " --pdf " + corpus + pdf;
  }
  for (const char* ttf : {"liberation2/LiberationSans-Regular.ttf", "liberation2/LiberationSerif-Regular.ttf",
                          "liberation2/LiberationMono-Regular.ttf", "crosextra/Carlito-Regular.ttf",
                          "crosextra/Caladea-Regular.ttf", "dejavu/DejaVuSans.ttf", "dejavu/DejaVuSerif.ttf",
                          "dejavu/DejaVuSansMono.ttf", "noto/NotoSans-Regular.ttf", "noto/NotoSerif-Regular.ttf",
                          "liberation2/LiberationSans-Bold.ttf"}) {
    sources += std::string(" --fonte /usr/share/fonts/truetype/") + ttf;
  }
  const std::string made = fmt::format("/usr/bin/python3 {}/tests/escaneado/assinaturas.py {} {}{} > {}", source, *motor,
                                       dir.string(), sources, (dir / "r.json").string());
  if (!peer_timing::shell(made)) {
    fmt::print("bench-font-recognition: the signatures could not be made\n");
    return 1;
  }
  std::vector<std::string> names;
  Json many = repeated(Json::parse(read_file(dir / "assinaturas.json")), 1000, &names);
  const fs::path options = dir / "mil.json";
  std::ofstream(options) << many.dump();
  const fs::path answer = dir / "resposta.json";
  bool failed = false;
  const double ours = peer_timing::best_of([&] {
    failed = bench::run_program({*motor, "run", "reconhecer-fontes", "--opcoes", fmt::format("@{}", options.string()), catalogue},
                                time_limit, answer.string())
                     .exit_status != 0 ||
             failed;
  });
  const double peer = peer_timing::best_of([&] {
    for (const std::string& name : names) {
      failed = bench::run_program({"fc-match", "-f", "%{family}", name}, time_limit).exit_status != 0 || failed;
    }
  }, 1);
  // Agreement on the distinct names: fc-match's first family against ours.
  std::map<std::string, std::string> ours_by_name;
  const Json answered = Json::parse(read_file(answer));
  for (const Json& entry : answered["fontes"]) {
    const std::string fonte = entry[0].get<std::string>();
    const std::size_t k = std::stoul(fonte.substr(fonte.rfind('#') + 1));
    if (entry[1]["familia"].is_string()) ours_by_name[names[k]] = entry[1]["familia"].get<std::string>();
  }
  std::size_t same = 0;
  for (const auto& [name, family] : ours_by_name) {
    const fs::path out = dir / "fc.txt";
    bench::run_program({"fc-match", "-f", "%{family}", name}, time_limit, out.string());
    const std::string theirs = read_file(out);
    if (theirs.substr(0, theirs.find(',')) == family) ++same;
  }
  fmt::print("font recognition (1000 signatures, {} distinct fonts)\n", ours_by_name.size());
  fmt::print("  {:<40} ours {:8.3f} s   fc-match {:8.3f} s   ratio {:.2f}   same family {}/{}\n",
             "reconhecer-fontes / fc-match per name", ours, peer, peer > 0 ? ours / peer : 0.0, same,
             ours_by_name.size());
  // The same signatures with their drawings against all the faces: the
  // answer must be `fontes`, every drawing at hand.
  const fs::path drawn = dir / "desenhos";
  fs::create_directories(drawn);
  if (!peer_timing::shell(fmt::format("/usr/bin/python3 {}/tests/escaneado/assinaturas.py {} {} --desenhos{} > {}", source,
                                      *motor, drawn.string(), sources, (drawn / "r.json").string()))) {
    fmt::print("bench-font-recognition: the drawings conversation failed\n");
    return 1;
  }
  const fs::path drawn_options = drawn / "mil.json";
  std::ofstream(drawn_options) << repeated(Json::parse(read_file(drawn / "assinaturas.json")), 1000, nullptr).dump();
  const fs::path drawn_answer = drawn / "resposta.json";
  const double with_drawings = peer_timing::best_of([&] {
    failed = bench::run_program({*motor, "run", "reconhecer-fontes", "--opcoes", fmt::format("@{}", drawn_options.string()),
                                 catalogue, (drawn / "desenhos.bin").string()},
                                time_limit, drawn_answer.string())
                     .exit_status != 0 ||
             failed;
  });
  const Json drawn_answered = Json::parse(read_file(drawn_answer));
  std::size_t shaped = 0;
  for (const Json& entry : drawn_answered.value("fontes", Json::array())) shaped += entry[1].contains("forma") ? 1 : 0;
  fmt::print("  {:<40} {:8.3f} s   answers with a shape {}/1000{}\n", "1000 signatures with drawings", with_drawings,
             shaped, drawn_answered.contains("precisa") ? "   (asked for drawings)" : "");
  // One signature listing 100,000 letters to compare.
  Json letters = Json::parse(read_file(drawn / "assinaturas.json"));
  Json first = letters["assinaturas"][0];
  first["formas"] = Json::array();
  for (int k = 0; k < 100000; ++k) first["formas"].push_back(std::string(1, "aegnoRst"[k % 8]));
  letters["assinaturas"] = Json::array({first});
  const fs::path letters_options = drawn / "letras.json";
  std::ofstream(letters_options) << letters.dump();
  const double many_letters = peer_timing::best_of([&] {
    failed = bench::run_program({*motor, "run", "reconhecer-fontes", "--opcoes", fmt::format("@{}", letters_options.string()),
                                 catalogue, (drawn / "desenhos.bin").string()},
                                time_limit)
                     .exit_status != 0 ||
             failed;
  });
  fmt::print("  {:<40} {:8.3f} s\n", "one signature, 100,000 letters", many_letters);
  // aplicar-texto on 50 lines in the standard font over a page of 002 (the
  // function takes the page it paints on): one call's time.
  std::string scan = corpus;
  scan += "002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf";
  Json lines = Json::array();
  for (int k = 0; k < 50; ++k) {
    lines.push_back({{"texto", fmt::format("Linha {} de um texto aplicado sobre a página escaneada", k)},
                     {"caixa", {36, 40 + 14 * k, 400, 12}}, {"tinta", {20, 20, 20}}, {"negrito", false},
                     {"tamanho", 11}, {"medidas", nullptr}, {"posicao", {9, 0}}});
  }
  const fs::path apply = dir / "aplicar.json";
  std::ofstream(apply) << Json{{"lido", {{"papel", {255, 255, 255}}, {"linhas", lines}, {"documento", Json::object()}}}}.dump();
  const double call = peer_timing::best_of([&] {
    failed = bench::run_program({*motor, "run", "aplicar-texto", "--opcoes", fmt::format("@{}", apply.string()), scan}, time_limit).exit_status != 0 ||
             failed;
  });
  fmt::print("  {:<40} {:8.1f} ms per call\n", "aplicar-texto, 50 lines", 1000 * call);
  // 2,000 lines in 1,000 paragraphs: the first two body lines of the edited
  // Liberation Serif scan, repeated down a long page, each pair with a line
  // spacing of its own, with their document fonts.
  const fs::path scanned = dir / "escaneado";
  if (!peer_timing::shell(fmt::format("/usr/bin/python3 {}/tests/escaneado/aplicado.py {} {} > {}", source, *motor,
                                      scanned.string(), (dir / "aplicado.json").string()))) {
    fmt::print("bench-font-recognition: the scan could not be read\n");
    return 1;
  }
  Json lido = Json::parse(read_file(scanned / "lido.json"));
  std::vector<Json> pair;
  for (const Json& l : lido["linhas"]) {
    if (!l["negrito"].get<bool>() && pair.size() < 2) pair.push_back(l);
  }
  const double spacing = pair[1]["caixa"]["y"].get<double>() - pair[0]["caixa"]["y"].get<double>();
  lido["linhas"] = Json::array();
  for (int k = 0; k < 1000; ++k) {
    for (int i = 0; i < 2; ++i) {
      Json l = pair[i];
      l["caixa"]["y"] = pair[0]["caixa"]["y"].get<double>() + 40.0 * k + i * (spacing + 0.002 * k);
      lido["linhas"].push_back(std::move(l));
    }
  }
  const fs::path long_page = dir / "mil-paragrafos.json";
  const fs::path long_answer = dir / "mil-paragrafos-resposta.json";
  const fs::path long_package = dir / "mil-paragrafos.bin";
  std::ofstream(long_page) << Json{{"lido", lido}, {"medidas", Json::array()}}.dump();
  const double paragraphs = peer_timing::best_of([&] {
    failed = bench::run_program({*motor, "run", "aplicar-texto", "--opcoes", fmt::format("@{}", long_page.string()), "--saida",
                                 long_package.string(), (scanned / "fontes.bin").string()},
                                time_limit, long_answer.string())
                     .exit_status != 0 ||
             failed;
  });
  const Json long_answered = Json::parse(read_file(long_answer));
  std::size_t laid = 0;
  for (const Json& d : long_answered.value("rascunhos", Json::array())) laid += d["rascunho"].contains("richText") ? 1 : 0;
  fmt::print("  {:<40} {:8.3f} s   {} variants, package {:.1f} MiB, {} paragraph records\n",
             "aplicar-texto, 2000 lines in 1000 paragraphs", paragraphs, long_answered.value("variantes", Json::array()).size(),
             static_cast<double>(fs::file_size(long_package)) / (1 << 20), laid);
  return failed ? 1 : 0;
}
