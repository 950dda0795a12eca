// The recent files: editor_recentes, editor_abrir_recente, and the record
// that leitor_ler leaves. The list changes on the main thread; the file is
// read and written on the blocking pool.
#include "comandos.hpp"

#include "tolvanesk-shell/arquivos.hpp"
#include "tolvanesk-shell/inicio.hpp"

#include <sys/stat.h>

namespace tolvanesk::shell {

void registrar_recente(Estado& e, const std::filesystem::path& caminho) {
  e.recentes.registrar(caminho, agora_em_ms());
  const auto& arquivo = e.recentes.arquivo();
  if (!arquivo) return;
  Estado* pe = &e;
  (void)e.bloqueio->submit([pe, alvo = *arquivo] {
    // The list is copied under the file's lock, so that the last write holds
    // the latest list whatever order the writes run in.
    const auto guarda = pe->salvamentos.travar(alvo);
    const std::optional<std::string> texto = pe->recentes.texto_para_gravar();
    if (!texto) return;
    (void)criar_pasta_privada(alvo.parent_path());
    // A failure leaves the file as it was; the list in memory stays. The
    // list names the user's documents: it is the user's alone.
    (void)temp_sibling_path(alvo, std::span(reinterpret_cast<const std::uint8_t*>(texto->data()), texto->size()),
                            mode_t{0600}, Ligacoes::Substituir);
  });
}

void cmd_editor_recentes(const ChamadaP& c) {
  medir_uma_vez(c->e->medido_editor_recentes, "editor: tela inicial montada (editor_recentes)");
  Estado* e = c->e;
  no_bloqueio_e_depois<std::string>(
      c, [e] { return resposta_de_recentes(e->recentes.lista()); },
      [c](std::string resposta) { responder_json_texto(c, resposta); });
}

void cmd_editor_abrir_recente(const ChamadaP& c) {
  const auto& a = c->argumentos.json;
  if (!a.contains("indice") || !a["indice"].is_number_unsigned()) return responder_erro(c, erro_de_argumento(*c, "indice"));
  const std::uint64_t indice = a["indice"].get<std::uint64_t>();
  struct Achado {
    std::optional<std::filesystem::path> caminho;
    bool comum = false;
  };
  Estado* e = c->e;
  no_bloqueio_e_depois<Achado>(
      c,
      [e, indice] {
        Achado r{e->recentes.caminho_de(static_cast<std::size_t>(indice)), false};
        struct stat st {};
        r.comum = r.caminho && ::stat(r.caminho->c_str(), &st) == 0 && S_ISREG(st.st_mode);
        return r;
      },
      [c](Achado r) {
        if (!r.caminho) return responder_json(c, nullptr);
        if (!r.comum) {
          // Gone: it leaves the list, and the next record writes the file.
          c->e->recentes.remover(*r.caminho);
          return responder_json(c, nullptr);
        }
        responder_json_texto(c, c->e->leitor.register_reader_file(*r.caminho, c->rotulo).json());
      });
}

}  // namespace tolvanesk::shell
