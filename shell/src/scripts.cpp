/*
 * Takes the two page scripts out of the embedded table and writes the navigation hosts and the
 * local scheme into `/inicio.js`; `/ponte.js` goes out unchanged. A damaged table or an absent
 * script ends the work with an error text.
 */
#include "tolvanesk-shell/scripts.hpp"

#include "tolvanesk-app/arquivos_embutidos.hpp"
#include "tolvanesk-app/contexto_da_aplicacao.hpp"
#include "tolvanesk-web/ativos.hpp"

#include <nlohmann/json.hpp>

namespace tolvanesk::shell {

namespace {

std::expected<std::string, std::string> script(const app::ArquivosEmbutidos& tabela, std::string_view caminho) {
  auto bytes = tabela.obter_arquivo(caminho);
  if (!bytes) return std::unexpected("o script " + std::string(caminho) + " não está no programa");
  return std::string(bytes->begin(), bytes->end());
}

// Each quoted mark ('@NAME@') becomes the value as a JSON string.
void trocar(std::string& s, std::string_view marca, std::string_view valor) {
  const std::string texto = nlohmann::json(std::string(valor)).dump();
  // The search resumes after the inserted text, so a value that holds the mark itself is not
  // replaced again without end.
  for (std::size_t em = s.find(marca); em != std::string::npos; em = s.find(marca, em + texto.size())) {
    s.replace(em, marca.size(), texto);
  }
}

}  // namespace

std::expected<ScriptsDasPaginas, std::string> scripts_das_paginas(const HostsDaNavegacao& hosts) {
  const auto tabela = app::ArquivosEmbutidos::sobre(web::scripts_empacotados());
  if (!tabela) return std::unexpected(std::string("a tabela dos scripts está danificada"));
  auto ponte = script(*tabela, "/ponte.js");
  if (!ponte) return std::unexpected(ponte.error());
  auto inicio = script(*tabela, "/inicio.js");
  if (!inicio) return std::unexpected(inicio.error());
  trocar(*inicio, "'@SITE@'", hosts.site);
  trocar(*inicio, "'@WWW@'", hosts.site_www);
  // The colon is joined before quoting, so it lands inside the JSON string.
  trocar(*inicio, "'@LOCAL@'", std::string(app::esquema_local) + ":");
  return ScriptsDasPaginas{std::move(*ponte), std::move(*inicio)};
}

}  // namespace tolvanesk::shell
