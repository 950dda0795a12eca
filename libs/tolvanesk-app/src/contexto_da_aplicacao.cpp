/*
 * Assembles the start-up record from build-time macros, literals and the site passed in.
 * criar_contexto fills the configuration and package information, derives the permission catalogue
 * and the grants, resolves the access table from both, and moves everything into one aggregate.
 * The default window icon is drawn during compilation and the context merely points at it. The
 * site argument steers the grants and the stored site, while the identifier and description follow
 * the build's host macro.
 */
#include "tolvanesk-app/contexto_da_aplicacao.hpp"

#include <array>

#ifndef TOLVANESK_SITE_HOST
// Feeds the default site, the identifier and the package description. The update address below is
// a separate macro and does not follow a change made here.
#define TOLVANESK_SITE_HOST "tolvanesk.com.br"
#endif
#ifndef TOLVANESK_ATUALIZACAO_ENDERECO
#define TOLVANESK_ATUALIZACAO_ENDERECO "https://versoes.tolvanesk.com.br/desktop/latest/latest.json"
#endif
// The public key that checks update packages. Empty in builds that have none:
// such a build refuses every update.
#ifndef TOLVANESK_ATUALIZACAO_CHAVE
#define TOLVANESK_ATUALIZACAO_CHAVE ""
#endif

namespace tolvanesk::app {

namespace {

// The product symbol at 32 × 32: a dark rounded square with transparent
// corners, a white handwritten stroke across its upper half and a blue bar
// below it.
constexpr std::array<std::uint8_t, 4096> desenhar_icone() {
  // Starts all zero, so a pixel never painted keeps alpha 0 and stays transparent.
  std::array<std::uint8_t, 4096> px{};
  auto pintar = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const auto i = static_cast<std::size_t>((y * 32 + x) * 4);
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  };
  constexpr int raio = 6;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // cx and cy measure how far the pixel lies beyond the straight edges, and are 0 between
      // columns or rows 6 and 25. Pixel (0,0) gives 36 + 36 = 72, above 36, and is skipped; (2,2)
      // gives 16 + 16 = 32 and is painted.
      const int cx = x < raio ? raio - x : (x > 31 - raio ? x - (31 - raio) : 0);
      const int cy = y < raio ? raio - y : (y > 31 - raio ? y - (31 - raio) : 0);
      if (cx * cx + cy * cy > raio * raio) continue;
      pintar(x, y, 0x1d, 0x22, 0x2c);
    }
  }
  // The stroke: a gentle wave from left to right, two pixels thick.
  constexpr int onda[24] = {15, 14, 12, 11, 10, 10, 11, 12, 14, 15, 16, 16, 15, 13, 11, 10, 9, 9, 10, 11, 12, 13, 13, 12};
  // Covers columns 4 to 27 and rows 9 to 17, clear of the bar at rows 21 to 23. It must follow the
  // background, which would otherwise paint over it.
  for (int i = 0; i < 24; ++i) {
    pintar(4 + i, onda[i], 0xff, 0xff, 0xff);
    pintar(4 + i, onda[i] + 1, 0xff, 0xff, 0xff);
  }
  for (int y = 21; y < 24; ++y) {
    for (int x = 7; x < 25; ++x) pintar(x, y, 0x33, 0x66, 0xff);
  }
  return px;
}

// Static storage keeps the context's icone_padrao span valid for the whole run. Since the drawing
// is a constant expression, a pixel index outside the array stops compilation.
constexpr std::array<std::uint8_t, 4096> icone = desenhar_icone();

}  // namespace

std::string Site::origem() const {
  std::string o = "https://" + host;
  if (porta) o += ":" + std::to_string(*porta);
  return o;
}

Site site_da_compilacao() { return Site{TOLVANESK_SITE_HOST, std::nullopt}; }

std::string politica_de_conteudo() {
  const std::string canal = std::string(origem_do_canal) + " " + std::string(origem_local);
  const std::string diretivas[][2] = {
      {"default-src", "'self' " + canal},
      {"script-src", "'self' 'wasm-unsafe-eval' blob:"},
      {"worker-src", "'self' blob:"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data: blob:"},
      {"font-src", "'self' data:"},
      {"connect-src", "'self' " + canal + " data: blob:"},
      {"media-src", "'self' blob: data:"},
      {"object-src", "'none'"},
      {"base-uri", "'self'"},
      {"form-action", "'self'"},
  };
  std::string out;
  for (const auto& d : diretivas) {
    if (!out.empty()) out += "; ";
    out += d[0] + " " + d[1];
  }
  return out;
}

ContextoDaAplicacao criar_contexto(ArquivosEmbutidos arquivos, const Site& site) {
  ConfiguracaoDaAplicacao c;
  c.nome_do_produto = "Tolvanesk";
  c.nome_do_executavel = "Tolvanesk";
  c.versao = "1.0.6";
  // The product's web domain reversed, then ".desktop".
  {
    std::string dominio = TOLVANESK_SITE_HOST;
    std::string invertido;
    // Takes the last label on each pass: "tolvanesk.com.br" yields br, com, tolvanesk, giving
    // "br.com.tolvanesk.desktop". A label without a dot is the last one and empties dominio, which
    // ends the loop.
    while (!dominio.empty()) {
      const std::size_t ponto = dominio.rfind('.');
      const std::string parte = ponto == std::string::npos ? dominio : dominio.substr(ponto + 1);
      if (!invertido.empty()) invertido += '.';
      invertido += parte;
      dominio = ponto == std::string::npos ? std::string() : dominio.substr(0, ponto);
    }
    c.identificador = invertido + ".desktop";
  }
  c.politica_de_conteudo = politica_de_conteudo();
  c.diretivas_como_escritas = {"script-src", "style-src"};
  c.concessoes = {"local", "remoto", "barra", "token"};
  c.pasta_do_front_end = "../editor-local";
  c.icones = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  c.servicos["deep-link"] = nlohmann::json{{"desktop", {{"schemes", nlohmann::json::array({"tolvanesk"})}}}};
  c.servicos["updater"] = nlohmann::json{{"endpoints", nlohmann::json::array({TOLVANESK_ATUALIZACAO_ENDERECO})},
                                         {"pubkey", TOLVANESK_ATUALIZACAO_CHAVE},
                                         {"requireSignedVersion", true},
                                         {"windows", {{"installMode", "passive"}}}};
  c.site = site;

  InformacaoDoPacote pacote;
  pacote.nome = "Tolvanesk";
  // Dereferenced without a test, so the literal must be a valid version. It repeats the text of
  // c.versao, and the two must change together.
  pacote.versao = *Versao::ler("1.0.6");
  pacote.autores = "Tolvanesk";
  pacote.descricao = std::string("Tolvanesk para computador: o editor de PDF na máquina e o painel do ") + TOLVANESK_SITE_HOST;
  pacote.nome_do_pacote = "tolvanesk";

  std::vector<PermissaoDeComando> catalogo = catalogo_de_permissoes();
  std::vector<Concessao> concessoes = concessoes_do_programa(site.host, site.porta);
  // Resolves while both lists are still intact; the return statement below moves them away.
  TabelaDeAcesso acesso = TabelaDeAcesso::resolver(catalogo, concessoes);
  // Positional initialisation: the order must match the members of ContextoDaAplicacao.
  return ContextoDaAplicacao{std::move(c),       std::move(arquivos),      std::span<const std::uint8_t>(icone),
                             std::move(pacote),  std::move(catalogo),      std::move(concessoes),
                             std::move(acesso)};
}

}  // namespace tolvanesk::app
