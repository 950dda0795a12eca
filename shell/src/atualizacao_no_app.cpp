// The update commands, the start-up check and the restart.
#include "chamada.hpp"
#include "comandos.hpp"
#include "interno.hpp"

#include "tolvanesk-shell/atualizacao.hpp"


namespace tolvanesk::shell {

namespace {

std::expected<Atualizador, std::string> preparar(const Estado& e) {
  auto it = e.contexto.configuracao.servicos.find("updater");
  const nlohmann::json ajustes = it != e.contexto.configuracao.servicos.end() ? it->second : nlohmann::json();
  auto a = preparar_atualizador(ajustes, e.contexto.pacote.versao.texto());
  if (a) a->cliente.certificados_extra = certificados_confiados(e, std::nullopt);
  return a;
}

// Sends the state to the bar and the editor, on the main thread.
void emitir_no_principal(Estado& e, const EstadoDaAtualizacao& estado) {
  no_principal([&e, vivo = std::weak_ptr<bool>(e.vivo), texto = estado_json(estado)] {
    if (vivo.expired()) return;
    emitir_evento(e, "barra", "tolvanesk:atualizacao", texto);
    emitir_evento(e, "editor", "tolvanesk:atualizacao", texto);
  });
}

}  // namespace

void checar_atualizacao(Estado& e, std::stop_token parada) {
  const EstadoDaAtualizacao atual = e.atualizacao.estado_da_atualizacao();
  if (atual.fase == FaseDaAtualizacao::Baixando || atual.fase == FaseDaAtualizacao::Pronta) return;
  auto a = preparar(e);
  if (!a) {
    escrever_log("[tolvanesk] atualização: sem o atualizador (" + a.error() + ")");
    return;
  }
  a->cliente.parada = parada;
  auto r = checar(*a);
  if (parada.stop_requested()) return;
  if (!r) {
    escrever_log("[tolvanesk] atualização: não deu para checar (" + r.error() + ")");
    return;
  }
  if (!*r) {
    escrever_log("[tolvanesk] atualização: em dia (" + a->atual.texto + ")");
    return;
  }
  const AtualizacaoEncontrada& u = **r;
  const InstalacaoDetectada d = detectar_instalacao(e.ajustes.raiz_da_instalacao);
  const FormatoDeInstalacao f = tipo_de_instalacao(d);
  const bool automatica = atualiza_sozinha(f, d);
  escrever_log("[tolvanesk] atualização: versão " + u.versao + " disponível (formato " + std::string(formato_log(f)) +
               ", automática: " + (automatica ? "true" : "false") + ")");
  const EstadoDaAtualizacao copia = e.atualizacao.mudar([&](EstadoDaAtualizacao& s) {
    s.formato = f;
    s.automatica = automatica;
    s.fase = FaseDaAtualizacao::Disponivel;
    s.versao = u.versao;
    s.notas = notas_da_atualizacao(u);
    s.data = data_da_atualizacao(u);
    s.progresso.reset();
  });
  e.atualizacao.guardar_encontrada(u);
  emitir_no_principal(e, copia);
}

void cmd_app_atualizacao(const ChamadaP& c) {
  responder_json_texto(c, estado_json(c->e->atualizacao.estado_da_atualizacao()));
}

void cmd_app_atualizar(const ChamadaP& c) {
  Estado& e = *c->e;
  const std::string nao_sozinha = "Esta instalação não se atualiza sozinha";
  const EstadoDaAtualizacao atual = e.atualizacao.estado_da_atualizacao();
  if (!atual.automatica ||
      !(atual.fase == FaseDaAtualizacao::Disponivel || atual.fase == FaseDaAtualizacao::Falhou)) {
    return responder_erro(c, recusa(nao_sozinha));
  }
  auto u = e.atualizacao.encontrada();
  if (!u) return responder_erro(c, recusa("Nenhuma versão nova"));
  // The test and "baixando" in one hold: a second call finds baixando.
  auto comecou = e.atualizacao.comecar_download();
  if (!comecou) return responder_erro(c, recusa(nao_sozinha));
  emitir_no_principal(e, *comecou);
  no_bloqueio_e_depois<std::expected<void, std::string>>(
      c,
      [&e, u = std::move(*u)]() -> std::expected<void, std::string> {
        auto a = preparar(e);
        if (!a) return std::unexpected(a.error());
        const char* appimage = std::getenv("APPIMAGE");
        if (appimage == nullptr || *appimage == '\0') return std::unexpected(std::string("sem o AppImage"));
        std::uint64_t recebido = 0;
        int ultimo = 0;
        auto ok = baixar_e_instalar(*a, u, appimage, [&](std::uint64_t n, std::optional<std::uint64_t> total) {
          recebido += n;
          if (!total || *total == 0) return;
          const int p = percentual(recebido, *total);
          if (p == ultimo) return;
          ultimo = p;
          emitir_no_principal(e, e.atualizacao.mudar([&](EstadoDaAtualizacao& s) { s.progresso = p; }));
        });
        if (!ok) {
          escrever_log("[tolvanesk] atualização: falhou (" + ok.error() + ")");
          emitir_no_principal(e, e.atualizacao.mudar([](EstadoDaAtualizacao& s) {
            s.fase = FaseDaAtualizacao::Falhou;
            s.progresso.reset();
          }));
          return ok;
        }
        escrever_log("[tolvanesk] atualização: versão " + u.versao + " instalada, falta reiniciar");
        emitir_no_principal(e, e.atualizacao.mudar([](EstadoDaAtualizacao& s) {
          s.fase = FaseDaAtualizacao::Pronta;
          s.progresso = 100;
        }));
        return ok;
      },
      [c](std::expected<void, std::string> r) {
        if (!r) return responder_erro(c, recusa(r.error()));
        responder_json(c, nullptr);
      });
}

void cmd_app_reiniciar(const ChamadaP& c) {
  Estado& e = *c->e;
  if (e.atualizacao.estado_da_atualizacao().fase != FaseDaAtualizacao::Pronta) {
    return responder_erro(c, recusa("Nada para reiniciar"));
  }
  escrever_log("[tolvanesk] atualização: reiniciando");
  e.reiniciar = true;
  responder_json(c, nullptr);
  // The loop ends after this answer went out; run() then starts the new
  // program in this process.
  no_principal([app = e.app, vivo = std::weak_ptr<bool>(e.vivo)] {
    if (!vivo.expired()) g_application_quit(G_APPLICATION(app));
  });
}

}  // namespace tolvanesk::shell
