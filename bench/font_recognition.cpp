// Recognising document fonts beside the tool that picks a stand-in font on
// this system: signatures of pypdf's 002, 004 and 011 and of reportlab
// pages in eleven packaged faces (tests/escaneado/assinaturas.py), repeated
// to 1,000 under their own names, sent once to `tolvanesk-motor run
// reconhecer-fontes` against the editor's catalogue; beside them one
// `fc-match` per font name. Times, their ratio, and how often the two name
// the same family. Then `aplicar-texto` on a 50-line area, ms per call.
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
  const Json base = Json::parse(read_file(dir / "assinaturas.json"))["assinaturas"];
  Json many{{"assinaturas", Json::array()}, {"semForma", true}};
  std::vector<std::string> names;
  for (std::size_t k = 0; k < 1000; ++k) {
    Json s = base[k % base.size()];
    names.push_back(bare_name(s["fonte"].get<std::string>()));
    s["fonte"] = fmt::format("{}#{}", s["fonte"].get<std::string>(), k);
    many["assinaturas"].push_back(std::move(s));
  }
  const fs::path options = dir / "mil.json";
  std::ofstream(options) << many.dump();
  const fs::path answer = dir / "resposta.json";
  bool failed = false;
  const double ours = peer_timing::best_of([&] {
    failed = bench::run_program({*motor, "run", "reconhecer-fontes", "--opcoes", "@" + options.string(), catalogue},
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
  // aplicar-texto on 50 lines in the standard font: one call's time.
  Json lines = Json::array();
  for (int k = 0; k < 50; ++k) {
    lines.push_back({{"texto", fmt::format("Linha {} de um texto aplicado sobre a página escaneada", k)},
                     {"caixa", {36, 40 + 14 * k, 400, 12}}, {"tinta", {20, 20, 20}}, {"negrito", false},
                     {"tamanho", 11}, {"medidas", nullptr}, {"posicao", {9, 0}}});
  }
  const fs::path apply = dir / "aplicar.json";
  std::ofstream(apply) << Json{{"lido", {{"papel", {255, 255, 255}}, {"linhas", lines}, {"documento", Json::object()}}}}.dump();
  const double call = peer_timing::best_of([&] {
    failed = bench::run_program({*motor, "run", "aplicar-texto", "--opcoes", "@" + apply.string()}, time_limit).exit_status != 0 ||
             failed;
  });
  fmt::print("  {:<40} {:8.1f} ms per call\n", "aplicar-texto, 50 lines", 1000 * call);
  return failed ? 1 : 0;
}
