/*
 * Pins down the application's fixed settings: the exact content policy, the fields of the context
 * built around a tiny asset table, and the reading and printing of versions. Changing one of these
 * settings means changing the expected value here too.
 */
#include "tolvanesk-app/contexto_da_aplicacao.hpp"

#include "tolvanesk-app/pacote_de_ativos.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::app;

// The packed bytes go into the caller's buffer and not into a local, so they outlive this function
// together with the returned table.
ArquivosEmbutidos tabela_pequena(std::vector<std::uint8_t>& guarda) {
  guarda = *empacotar_ativos({{"/index.html", {'<', 'p', '>'}}}, 5);
  return *ArquivosEmbutidos::sobre(guarda);
}

TEST(Politica, ExactText) {
  EXPECT_EQ(politica_de_conteudo(),
            "default-src 'self' ipc://localhost tolvanesk-app://localhost; "
            "script-src 'self' 'wasm-unsafe-eval' blob:; "
            "worker-src 'self' blob:; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; "
            "font-src 'self' data:; "
            "connect-src 'self' ipc://localhost tolvanesk-app://localhost data: blob:; "
            "media-src 'self' blob: data:; "
            "object-src 'none'; "
            "base-uri 'self'; "
            "form-action 'self'");
  // WebAssembly, yes; strings turned into code and inline scripts, no
  // (inline styles stay: the front end's components set them).
  const std::string p = politica_de_conteudo();
  // The quotes belong to the search text: the policy does contain 'wasm-unsafe-eval', but there no
  // quote stands directly before "unsafe-eval".
  EXPECT_EQ(p.find("'unsafe-eval'"), std::string::npos);
  // Takes the text from "script-src" to the next semicolon. Searching the whole policy would find
  // the 'unsafe-inline' that style-src carries.
  const std::string scripts = p.substr(p.find("script-src"), p.find(';', p.find("script-src")) - p.find("script-src"));
  EXPECT_EQ(scripts.find("'unsafe-inline'"), std::string::npos) << scripts;
}

TEST(Contexto, Fields) {
  std::vector<std::uint8_t> guarda;
  const ContextoDaAplicacao c = criar_contexto(tabela_pequena(guarda));
  EXPECT_EQ(c.configuracao.nome_do_produto, "Tolvanesk");
  EXPECT_EQ(c.configuracao.versao, "1.0.6");
  EXPECT_EQ(c.pacote.versao.texto(), "1.0.6");
  EXPECT_TRUE(c.configuracao.identificador.ends_with(".desktop"));
  EXPECT_EQ(c.configuracao.politica_de_conteudo, politica_de_conteudo());
  EXPECT_EQ(c.configuracao.diretivas_como_escritas, (std::vector<std::string>{"script-src", "style-src"}));
  // The comparison depends on order, and this order is not that of concessoes_do_programa, which
  // starts with barra.
  EXPECT_EQ(c.configuracao.concessoes, (std::vector<std::string>{"local", "remoto", "barra", "token"}));
  ASSERT_EQ(c.configuracao.servicos.size(), 2u);
  EXPECT_EQ(c.configuracao.servicos.at("deep-link")["desktop"]["schemes"], nlohmann::json::array({"tolvanesk"}));
  const nlohmann::json& u = c.configuracao.servicos.at("updater");
  ASSERT_EQ(u["endpoints"].size(), 1u);
  EXPECT_TRUE(u["endpoints"][0].get<std::string>().starts_with("https://"));
  EXPECT_TRUE(u["endpoints"][0].get<std::string>().ends_with("/desktop/latest/latest.json"));
  EXPECT_TRUE(u["requireSignedVersion"].get<bool>());
  EXPECT_FALSE(u.contains("dangerousInsecureTransportProtocol"));
  // 32 by 32 pixels at four bytes each make 4096.
  EXPECT_EQ(c.icone_padrao.size(), 4096u);
  // Transparent corners, the dark square inside.
  EXPECT_EQ(c.icone_padrao[3], 0);
  // Row 16, column 1 is pixel 513, which starts at byte 2052; its fourth byte is the alpha, here
  // fully opaque.
  EXPECT_EQ(c.icone_padrao[(16 * 32 + 1) * 4 + 0], 0x1d);
  EXPECT_EQ(c.icone_padrao[(16 * 32 + 1) * 4 + 3], 255);
  EXPECT_TRUE(c.arquivos.contem("/index.html"));
}

TEST(Versao, ReadAndWrite) {
  EXPECT_EQ(Versao::ler("1.0.6")->texto(), "1.0.6");
  EXPECT_EQ(Versao::ler("2.10.0-beta.1+exp.sha.5114f85")->texto(), "2.10.0-beta.1+exp.sha.5114f85");
  EXPECT_EQ(Versao::ler("1.0.0-rc.1")->pre, "rc.1");
  // A dangling '-' or '+' is an error and not an absent suffix, because identificadores refuses
  // empty text. "1..0" fails on its empty middle number.
  for (const char* mau : {"", "1", "1.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "1.0.x", "1..0", "v1.0.0"}) {
    EXPECT_FALSE(Versao::ler(mau)) << mau;
  }
}

}  // namespace
