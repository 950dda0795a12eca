/*
 * Whole operations run in-process through run_operation_with: a Call holds the operation, its
 * input files, its options as JSON text and its services, and calling it returns the result. The
 * message helper turns a success or a refusal into one line, so a table can list both outcomes
 * side by side. Many rows carry more than one fault or stop early on purpose, because the order in
 * which options are checked decides which message the user sees. Services are replaced in a Call
 * where the result would otherwise depend on the machine.
 */
#include "funcoes/operacoes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Each Call owns its data and gets its own services, so a test can replace one of them without
// touching the next Call.
struct Call {
  Operation op;
  std::vector<std::vector<std::uint8_t>> files;
  std::string options = "{}";
  MotorServices services = default_services();

  MotorResult<MotorOutput> operator()() const {
    const Json o = Json::parse(options);
    // The views point into files, which belongs to the Call and so stays alive while the operation
    // runs; the parsed options are a named local for the same reason.
    std::vector<ByteView> inputs(files.begin(), files.end());
    return run_operation_with(MotorRequest{op, copied_input_files(inputs), o}, services);
  }
};

// A success is marked "(ok) " and followed by its report; a failure becomes the error's line,
// which starts with its kind, as in "opcoes: ".
std::string message(const MotorResult<MotorOutput>& r) { return r ? "(ok) " + r->report : motor_error_line(r.error()); }

// Office conversion is offered only where it can run: LibreOffice found and
// its sandbox opening here (a machine without bwrap, or whose kernel refuses
// it namespaces, converts nothing).
TEST(Recursos, OfficeOnlyWhereLibreOfficeAndItsSandboxRun) {
  const struct {
    bool soffice, sandbox;
    const char* report;
  } casos[] = {
      {true, true, R"({"office":true})"},
      {true, false, R"({"office":false})"},
      {false, true, R"({"office":false})"},
      {false, false, R"({"office":false})"},
  };
  for (const auto& c : casos) {
    Call call{Operation::Recursos, {}};
    // The replacements hold c by reference, which is sound because the call is made within the
    // same turn of the loop.
    call.services.find_soffice = [&] { return c.soffice ? std::optional<std::string>("/usr/bin/soffice") : std::nullopt; };
    call.services.office_sandbox_opens = [&] { return c.sandbox; };
    const auto r = call();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->report, c.report) << c.soffice << c.sandbox;
    EXPECT_FALSE(r->pdf);
  }
  // The machine's own search: every project machine has LibreOffice and a
  // working bwrap.
  const Call machine{Operation::Recursos, {}};
  // With the default services the answer comes from the machine itself, so this line fails where
  // office conversion cannot run.
  EXPECT_EQ(machine()->report, R"({"office":true})");
}

TEST(Criar, KindsBeforeTheEngine) {
  // Blanks round the name are trimmed and the folder is kept in the message. A name of blanks
  // alone, as below, is replaced by "arquivo".
  Call unknown{Operation::Criar, {bytes("plain text")}, R"({"nome":" pasta/notas.dat "})"};
  EXPECT_EQ(message(unknown()), "formato: pasta/notas.dat: este tipo de arquivo não vira PDF");
  Call nameless{Operation::Criar, {bytes("x")}, R"({"nome":"  "})"};
  EXPECT_EQ(message(nameless()), "formato: arquivo: este tipo de arquivo não vira PDF");
  // The search is made to find nothing, so the refusal is the same on a machine that has
  // LibreOffice.
  Call office{Operation::Criar, {bytes("PK\x03\x04 rest")}, R"({"nome":"carta.docx"})"};
  office.services.find_soffice = [] { return std::optional<std::string>(); };
  EXPECT_EQ(message(office()),
            "sem-libreoffice: Word, Excel e PowerPoint viram PDF pelo LibreOffice, que não está instalado");
}

// Four bytes for each pixel, all with the same value, so the fourth channel gets it as well.
std::vector<std::uint8_t> raster(std::size_t w, std::size_t h, std::uint8_t grey = 255) {
  std::vector<std::uint8_t> px(w * h * 4, grey);
  return px;
}

TEST(FonteDoDocumento, OptionChecksInOrder) {
  struct Case {
    std::size_t raster_bytes;
    std::string options;
    std::string line;
  };
  // The first row is the widest raster allowed: 16384 × 1 × 4 is 65536 bytes. With 39999 bytes, a
  // 100 by 100 raster is one short of 40000, but a largura of 0 is reported first, so the sizes
  // are checked before the byte count. The last row has no sizes at all and is still answered
  // about variar, which is therefore looked at earlier.
  const Case cases[] = {
      {65536, R"({"largura":16384,"altura":1,"linhas":[]})",
       R"((ok) {"comum":null,"fontes":[],"negrito":null,"porLinha":[],"posicoes":[],"textos":[]})"},
      {4, R"({"largura":0,"altura":1})", "opcoes: largura: de 1 a 16384 pixels"},
      {4, R"({"largura":16385,"altura":1})", "opcoes: largura: de 1 a 16384 pixels"},
      {4, R"({"largura":1.0,"altura":1})", "opcoes: largura: de 1 a 16384 pixels"},
      {4, R"({"largura":"1","altura":1})", "opcoes: largura: de 1 a 16384 pixels"},
      {4, R"({"largura":1})", "opcoes: altura: de 1 a 16384 pixels"},
      {39999, R"({"largura":100,"altura":100})", "opcoes: os pixels têm 39999 bytes, e não 100 × 100 × 4"},
      {39999, R"({"largura":0,"altura":100})", "opcoes: largura: de 1 a 16384 pixels"},
      {4, R"({"largura":1,"altura":1,"linhas":{}})", "opcoes: linhas: falta a lista"},
      {4, R"({"largura":1,"altura":1})", "opcoes: linhas: falta a lista"},
      {4, R"({"largura":1,"altura":1,"linhas":[{"caixa":[1,2,3]}]})", "opcoes: linhas: a caixa é [x, y, largura, altura]"},
      {4, R"({"variar":false})", "opcoes: variar: falta { ascendente, descendente, recuo }"},
  };
  for (const Case& c : cases) {
    Call r{Operation::FonteDoDocumento, {std::vector<std::uint8_t>(c.raster_bytes)}, c.options};
    EXPECT_EQ(message(r()), c.line) << c.options;
  }
  Json lines = Json::object({{"largura", 1}, {"altura", 1}, {"linhas", Json::array()}});
  // The objects are empty and would each be refused for their box, but the count is checked first.
  for (int i = 0; i < 2001; ++i) lines["linhas"].push_back(Json::object());
  Call over{Operation::FonteDoDocumento, {raster(1, 1)}, lines.dump()};
  EXPECT_EQ(message(over()), "opcoes: linhas: no máximo 2000");
  // Each line's measures read its own box: the boxes, clipped to the
  // raster, cover it at most 16 times (2000 lines over a 16384-pixel square
  // would read it for hours).
  Json boxes = Json::object({{"largura", 10}, {"altura", 10}, {"linhas", Json::array()}});
  // Clipped to the 10 by 10 raster, each box covers its 100 pixels once, so 16 boxes come to 1600,
  // exactly the limit. Unclipped they would count 400 each and be refused.
  for (int i = 0; i < 16; ++i) boxes["linhas"].push_back({{"texto", "a"}, {"caixa", {-5, -5, 20, 20}}, {"pxPorEm", 10}});
  EXPECT_TRUE(message(Call{Operation::FonteDoDocumento, {raster(10, 10)}, boxes.dump()}()).starts_with("(ok) "));
  // One more pixel makes 1601, which is over.
  boxes["linhas"].push_back({{"texto", "a"}, {"caixa", {0, 0, 1, 1}}, {"pxPorEm", 10}});
  EXPECT_EQ(message(Call{Operation::FonteDoDocumento, {raster(10, 10)}, boxes.dump()}()),
            "opcoes: linhas: as caixas das linhas passam de 16 vezes a área");
}

TEST(LerArea, OptionChecksInOrder) {
  // Every row shares these sizes, which match the raster of 10 by 10 used below.
  const std::string base = R"("largura":10,"altura":10)";
  const std::string no_area =
      "opcoes: caixa: x e y de -1000000 a 1000000, largura e altura de mais de 0 até 1000000 pontos";
  struct Case {
    std::string options;
    std::string line;
  };
  // With the etapa "fundo" the answer comes before escala is read, so its bad value goes
  // unnoticed. The other rows run through escala, which excludes 0 and includes 100, then caixa,
  // then the remaining options. At a scale of 1e-6, 10 pixels stand for 10000000 points, over the
  // limit of 1000000. A box given as an object needs the field width, so largura does not satisfy
  // it. Too many points in a single line give the same message as too many lines.
  const Case cases[] = {
      {"{" + base + R"(,"etapa":"fundo","escala":"x"})", R"((ok) {"invertida":false})"},
      {"{" + base + "}", "opcoes: escala: falta um número"},
      {"{" + base + R"(,"escala":0})", "opcoes: escala: de 0 a 100 pixels por ponto"},
      {"{" + base + R"(,"escala":100.5})", "opcoes: escala: de 0 a 100 pixels por ponto"},
      {"{" + base + R"(,"escala":100})", "opcoes: caixa: invalid type: null, expected struct CaixaNaPagina"},
      {"{" + base + R"(,"escala":1,"caixa":{"x":0,"y":0,"largura":1,"altura":1}})", "opcoes: caixa: missing field `width`"},
      // An area no page holds, or none at all, is refused: it read as no
      // lines, or as sizes past any page.
      {"{" + base + R"(,"escala":1,"caixa":[0,0,-10,-10],"linhas":[["a",[[0,0],[1,1]]]]})", no_area},
      {"{" + base + R"(,"escala":1,"caixa":[0,0,0,10]})", no_area},
      {"{" + base + R"(,"escala":1,"caixa":[0,0,1e308,1e308]})", no_area},
      {"{" + base + R"(,"escala":1,"caixa":[-2e6,0,10,10]})", no_area},
      {"{" + base + R"(,"escala":1e-6,"caixa":[0,0,10,10]})",
       "opcoes: escala: a imagem de 10 × 10 pixels passa de 1000000 pontos"},
      {"{" + base + R"(,"escala":1,"caixa":[0,0,1,1],"linhas":null})", "opcoes: linhas: invalid type: null, expected a sequence"},
      {"{" + base + R"(,"escala":1,"caixa":[0,0,1,1],"linhas":{}})", "opcoes: linhas: invalid type: map, expected a sequence"},
      {"{" + base + R"(,"escala":1,"caixa":[0,0,1,1],"linhas":[["a",[[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0]]]]})",
       "opcoes: linhas: no máximo 2000, de até 4000 caracteres"},
      {"{" + base + R"(,"escala":1,"caixa":[0,0,1,1],"rotacao":45})", "opcoes: rotacao: 0, 90, 180 ou 270"},
      {"{" + base + R"(,"escala":1,"caixa":[0,0,1,1],"desenhos":[{"fonte":"f"}]})", "opcoes: desenhos: falta texto"},
      // The pixels are no catalogue: the area reads without one.
      {"{" + base + R"(,"escala":1,"caixa":[0,0,1,1],"catalogo":0})",
       R"((ok) {"familia":"helvetica","linhas":[],"papel":{"b":255.0,"g":255.0,"r":255.0},"semCatalogo":true})"},
  };
  for (const Case& c : cases) {
    Call r{Operation::LerArea, {raster(10, 10)}, c.options};
    EXPECT_EQ(message(r()), c.line) << c.options;
  }
  // A raster of zeros only two pixels wide is still reported as not inverted.
  Call tiny{Operation::LerArea, {raster(2, 100, 0)}, R"({"largura":2,"altura":100,"etapa":"fundo"})"};
  EXPECT_EQ(message(tiny()), R"((ok) {"invertida":false})");
  // 2001 lines, or 17 lines over the whole area.
  Json many = Json::parse("{" + base + R"(,"escala":1,"caixa":[0,0,1,1]})");
  many["linhas"] = Json::array();
  // A single point for each line is enough, since the count is refused first.
  for (int i = 0; i < 2001; ++i) many["linhas"].push_back(Json::array({"a", Json::array({Json::array({0, 0})})}));
  EXPECT_EQ(message(Call{Operation::LerArea, {raster(10, 10)}, many.dump()}()),
            "opcoes: linhas: no máximo 2000, de até 4000 caracteres");
  Json boxes = Json::parse("{" + base + R"(,"escala":1,"caixa":[0,0,1,1]})");
  boxes["linhas"] = Json::array();
  // The points run from -1 to 2 and so enclose the whole area. Clipped to it, each line counts as
  // one area, and 17 lines pass the limit of 16.
  for (int i = 0; i < 17; ++i) boxes["linhas"].push_back(Json::array({"a", Json::array({Json::array({-1, -1}), Json::array({2, 2})})}));
  EXPECT_EQ(message(Call{Operation::LerArea, {raster(10, 10)}, boxes.dump()}()),
            "opcoes: linhas: as caixas das linhas passam de 16 vezes a área");
  // With 16 lines left the sum is exactly at the limit and is accepted.
  boxes["linhas"].erase(0);
  EXPECT_TRUE(message(Call{Operation::LerArea, {raster(10, 10)}, boxes.dump()}()).starts_with("(ok) "));
  // 10 × 9 × 4 is 360 bytes where 400 are needed. The options lack escala too, so the byte count
  // is checked before it.
  Call short_raster{Operation::LerArea, {raster(10, 9)}, "{" + base + "}"};
  EXPECT_EQ(message(short_raster()), "opcoes: os pixels têm 360 bytes, e não 10 × 10 × 4");
}

TEST(AplicarTexto, OptionChecksInOrder) {
  struct Case {
    std::string options;
    std::string line;
  };
  // The first row has a bad rotacao and no lido, and lido is the one named. An empty object passes
  // as lido but then lacks its papel, which may be written as a list of three numbers. A rotacao
  // of -90 is accepted, as it stands for 270.
  const Case cases[] = {
      {R"({"rotacao":45})", "opcoes: lido: falta a área lida"},
      {R"({"lido":[]})", "opcoes: lido: falta a área lida"},
      {R"({"lido":{}})", "opcoes: papel: invalid type: null, expected struct Cor"},
      {R"({"lido":{"papel":[1,2]}})", "opcoes: papel: invalid length 2, expected struct Cor with 3 elements"},
      {R"({"lido":{"papel":[1,2,3],"linhas":[{}]}})", "opcoes: linhas: missing field `texto`"},
      {R"({"lido":{"papel":[1,2,3]},"rotacao":-90})", R"((ok) {"blocos":[],"rascunhos":[],"variantes":[]})"},
      {R"({"lido":{"papel":[1,2,3]},"rotacao":30})", "opcoes: rotacao: 0, 90, 180 ou 270"},
  };
  for (const Case& c : cases) {
    Call r{Operation::AplicarTexto, {bytes("")}, c.options};
    EXPECT_EQ(message(r()), c.line) << c.options;
  }
}

TEST(ReconhecerFontes, OptionChecksInOrder) {
  struct Case {
    std::string catalogue;
    std::string options;
    std::string line;
  };
  // One entry over the limit. The entries are plain numbers, and the refusal for the count comes
  // before any complaint about them.
  Json many = Json::object({{"assinaturas", Json::array()}});
  for (int i = 0; i < 1001; ++i) many["assinaturas"].push_back(i);
  // The catalogue is parsed before the options are looked at: an empty file fails there, while an
  // empty object is catalogue enough to go on. A list without entries is a success, unlike a
  // missing one.
  const Case cases[] = {
      {"", "{}", "opcoes: o catálogo não se lê: EOF while parsing a value at line 1 column 0"},
      {"{}", "{}", "opcoes: assinaturas: falta a lista"},
      {"{}", R"({"assinaturas":{}})", "opcoes: assinaturas: falta a lista"},
      {"{}", many.dump(), "opcoes: assinaturas: no máximo 1000"},
      {"{}", R"({"assinaturas":[]})", R"((ok) {"fontes":[]})"},
  };
  for (const Case& c : cases) {
    Call r{Operation::ReconhecerFontes, {bytes(c.catalogue)}, c.options};
    EXPECT_EQ(message(r()), c.line) << c.options;
  }
}

}  // namespace
