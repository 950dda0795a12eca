// The table of the pages' commands, the body each takes, and the small
// commands of the handler itself.
#include "comandos.hpp"

#include "politica.hpp"

#include "tolvanesk-shell/atualizacao.hpp"
#include "tolvanesk-shell/inicio.hpp"
#include "tolvanesk-shell/leitor.hpp"
#include "tolvanesk-shell/motor.hpp"

namespace tolvanesk::shell {

namespace {

// Ties each command name to the function that does it and to the cap on its raw body.
// `limite_do_corpo` tells how many bytes a call may carry and `invoke_handler` runs it; both
// search the one table, so a single row serves both. The handlers defined here are short: they
// check their arguments, act on the shared `Estado` and answer, with tab switching put off to a
// later turn of the main thread.
void cmd_abrir_fora(const ChamadaP& c) {
  const auto& a = c->argumentos.json;
  if (!a.contains("url") || !a["url"].is_string()) return responder_erro(c, erro_de_argumento(*c, "url"));
  auto e = Endereco::ler(a["url"].get<std::string>());
  if (!e) return responder_erro(c, recusa(e.error()));
  if (!abrir_fora_permitido(*e)) return responder_erro(c, recusa("Endereço não permitido"));
  const auto endereco = endereco_para_fora(*e);
  if (!endereco) return responder_erro(c, recusa(endereco.error()));
  // The gesture is checked after the address has been read, permitted and converted, so a bad
  // address gets its own refusal whether or not there was a gesture.
  if (auto nao = recusa_sem_gesto(*c->e, c->rotulo)) return responder_erro(c, recusa(*nao));
  abrir_no_sistema(*c->e, *endereco);
  responder_json(c, nullptr);
}

void cmd_app_documento(const ChamadaP& c) {
  const auto& a = c->argumentos.json;
  // A missing or null name stays empty and is still passed on; only a name of another type is
  // refused.
  std::optional<std::string> nome;
  if (a.contains("nome") && !a["nome"].is_null()) {
    if (!a["nome"].is_string()) return responder_erro(c, erro_de_argumento(*c, "nome"));
    nome = a["nome"].get<std::string>();
  }
  if (nome) medir(c->rotulo + ": documento informado (app_documento)");
  // The event goes out only when the call reports a change.
  if (auto mudou = c->e->abas.definir_documento(nome)) emit_troca(*c->e, *mudou);
  responder_json(c, nullptr);
}

void cmd_app_estado(const ChamadaP& c) {
  medir_uma_vez(c->e->medido_app_estado, "barra: montada (app_estado)");
  responder_json_texto(c, troca_payload(c->e->abas.estado_das_abas()));
}

void cmd_app_versao(const ChamadaP& c) { responder_json(c, c->e->contexto.pacote.versao.texto()); }

void cmd_app_trocar(const ChamadaP& c) {
  const auto& a = c->argumentos.json;
  if (!a.contains("aba") || !a["aba"].is_string()) return responder_erro(c, erro_de_argumento(*c, "aba"));
  const std::string aba = a["aba"].get<std::string>();
  if (aba != "editor" && aba != "assinaturas") return responder_erro(c, erro_de_argumento(*c, "aba"));
  // The switch runs later, when the state may be gone, so the task holds a weak token and checks
  // it before using `c->e`. The page is answered only after the switch is done.
  std::weak_ptr<bool> vivo = c->e->vivo;
  no_principal([c, vivo, painel = aba == "assinaturas"] {
    if (vivo.expired()) return;
    trocar_aba(*c->e, painel);
    responder_json(c, nullptr);
  });
}

void cmd_app_sobre(const ChamadaP& c) {
  if (c->argumentos.corpo) return responder_erro(c, recusa("o comando app_sobre recebe argumentos JSON"));
  const auto& a = c->argumentos.json;
  bool novidades = false;
  if (a.contains("aba") && !a["aba"].is_null()) {
    if (!a["aba"].is_string()) return responder_erro(c, erro_de_argumento(*c, "aba"));
    const std::string aba = a["aba"].get<std::string>();
    if (aba != "sobre" && aba != "novidades") return responder_erro(c, erro_de_argumento(*c, "aba"));
    novidades = aba == "novidades";
  }
  escrever_log(std::string("[tolvanesk] sobre: ") + (novidades ? "Novidades" : "Sobre"));
  // `false` selects the editor, as in `cmd_app_trocar`. The tab is switched before the event is
  // emitted to the editor's page.
  trocar_aba(*c->e, false);
  // The payload is JSON text, hence the quotes inside the string.
  emitir_evento(*c->e, "editor", "tolvanesk:sobre", novidades ? "\"novidades\"" : "\"sobre\"");
  responder_json(c, nullptr);
}

void cmd_app_barra_aberta(const ChamadaP& c) {
  const auto& a = c->argumentos.json;
  if (c->argumentos.corpo || !a.contains("aberta") || !a["aberta"].is_boolean()) {
    return responder_erro(c, erro_de_argumento(*c, "aberta"));
  }
  abrir_barra(*c->e, a["aberta"].get<bool>());
  responder_json(c, nullptr);
}

void cmd_app_pagina_de_download(const ChamadaP& c) {
  const FormatoDeInstalacao f = tipo_de_instalacao(detectar_instalacao(c->e->ajustes.raiz_da_instalacao));
  // Every format other than Windows and Mac falls to "linux"; on a Mac the address ends in
  // "/download#mac".
  const char* plataforma = f == FormatoDeInstalacao::Windows ? "windows" : f == FormatoDeInstalacao::Mac ? "mac" : "linux";
  const std::string endereco = c->e->hosts.origem_do_site + "/download#" + plataforma;
  if (auto ok = abrir_com_o_sistema(*c->e, endereco); !ok) return responder_erro(c, recusa(ok.error()));
  responder_json(c, nullptr);
}

using Comando = void (*)(const ChamadaP&);
// The most bytes of a raw body, by the call's headers.
using LimiteBruto = std::uint64_t (*)(const Cabecalhos&);

// The headers are ignored: commands using this share one fixed cap.
std::uint64_t um_arquivo(const Cabecalhos&) { return maximo_do_pdf; }

struct Entrada {
  std::string_view nome;
  Comando fazer;        // nullptr: not in this build yet
  LimiteBruto bruto;    // nullptr: no raw body beyond the JSON cap
};

const Entrada comandos[] = {
    {"motor_executar", cmd_motor_executar, limite_do_corpo_do_motor},
    {"motor_exportar", cmd_motor_exportar, um_arquivo},
    {"leitor_ler", cmd_leitor_ler, nullptr},
    {"leitor_pendente", cmd_leitor_pendente, nullptr},
    {"leitor_escolher", cmd_leitor_escolher, nullptr},
    {"leitor_salvar", cmd_leitor_salvar, um_arquivo},
    {"leitor_salvar_como", cmd_leitor_salvar_como, um_arquivo},
    {"leitor_salvar_na_pasta", cmd_leitor_salvar_na_pasta, limite_da_pasta},
    {"leitor_imprimir", cmd_leitor_imprimir, um_arquivo},
    {"leitor_autor", cmd_leitor_autor, nullptr},
    {"editor_recentes", cmd_editor_recentes, nullptr},
    {"editor_abrir_recente", cmd_editor_abrir_recente, nullptr},
    {"salvar_download", cmd_salvar_download, um_arquivo},
    {"abrir_fora", cmd_abrir_fora, nullptr},
    {"app_documento", cmd_app_documento, nullptr},
    {"app_estado", cmd_app_estado, nullptr},
    {"app_versao", cmd_app_versao, nullptr},
    {"app_trocar", cmd_app_trocar, nullptr},
    {"app_sobre", cmd_app_sobre, nullptr},
    {"app_barra_aberta", cmd_app_barra_aberta, nullptr},
    {"app_pagina_de_download", cmd_app_pagina_de_download, nullptr},
    {"assinatura_preparar", cmd_assinatura_preparar, um_arquivo},
    {"assinatura_pendente", cmd_assinatura_pendente, nullptr},
    {"assinatura_tomar", cmd_assinatura_tomar, nullptr},
    {"app_entrar_pelo_navegador", cmd_app_entrar_pelo_navegador, nullptr},
    {"app_sessao", cmd_app_sessao, nullptr},
    {"app_sessao_guardar", cmd_app_sessao_guardar, nullptr},
    {"app_atualizacao", cmd_app_atualizacao, nullptr},
    {"app_atualizar", cmd_app_atualizar, nullptr},
    {"app_reiniciar", cmd_app_reiniciar, nullptr},
    {"a3_estado", cmd_a3_estado, nullptr},
    {"a3_atender", cmd_a3_atender, nullptr},
    {"a3_janela_estado", cmd_a3_janela_estado, nullptr},
    {"a3_janela_pin", cmd_a3_janela_pin, nullptr},
    {"a3_janela_cancelar", cmd_a3_janela_cancelar, nullptr},
};

// The first match wins, so a second row with the same name would never be reached. The pointer is
// into the static table and stays valid; null means the name is unknown.
const Entrada* entrada(std::string_view nome) {
  for (const Entrada& en : comandos) {
    if (en.nome == nome) return &en;
  }
  return nullptr;
}

Recusa nao_disponivel(std::string_view nome) { return recusa(std::string(nome) + ": não está disponível nesta versão"); }

}  // namespace

std::expected<std::uint64_t, Recusa> limite_do_corpo(std::string_view comando, const Cabecalhos& cabecalhos) {
  const Entrada* en = entrada(comando);
  // Unknown and unavailable commands are refused before any size is given.
  if (en == nullptr) return std::unexpected(recusa("comando " + std::string(comando) + " não encontrado"));
  if (en->fazer == nullptr) return std::unexpected(nao_disponivel(comando));
  // A JSON body gets the JSON cap even where the row has a raw limit: `leitor_salvar` may carry up
  // to `maximo_do_pdf` raw, but only `maximo_do_corpo_json` as JSON.
  if (corpo_json(cabecalhos) || en->bruto == nullptr) return maximo_do_corpo_json;
  return en->bruto(cabecalhos);
}

bool invoke_handler(const ChamadaP& c) {
  const Entrada* en = entrada(c->comando);
  // False means the name is not in the table and nothing was answered, so the caller has to. True
  // means the command was taken, even if it was refused or will answer later.
  if (en == nullptr) return false;
  if (en->fazer == nullptr) {
    responder_erro(c, nao_disponivel(c->comando));
  } else {
    en->fazer(c);
  }
  return true;
}

}  // namespace tolvanesk::shell
