// motor_exportar: the headers on the main thread; the reader file's read and
// the conversion in an engine worker on the blocking pool, the save dialog
// from the main loop while the conversion runs; then the save, on the pool.
#include "comandos.hpp"
#include "dialogos.hpp"

#include "tolvanesk-shell/exportar.hpp"
#include "tolvanesk-shell/leitor.hpp"

#include "base/utf8.hpp"

namespace tolvanesk::shell {

namespace {

namespace fs = std::filesystem;

using Conversao = std::expected<ResultadoDaExportacao, FalhaDoTrabalhador>;
using Lido = std::expected<std::vector<std::uint8_t>, Recusa>;

// What the two halves of one export leave, met on the main thread.
struct Exportacao {
  motor::ExportFormat formato = motor::ExportFormat::Word;
  std::optional<Conversao> conversao;
  std::optional<RespostaDoDialogo> escolha;
};

void salvar_exportacao(const ChamadaP& c, const std::shared_ptr<Exportacao>& x) {
  // The dialog first: a cancel answers null whatever the conversion refused;
  // a conversion that crashed fails the command all the same.
  const RespostaDoDialogo& escolha = *x->escolha;
  const Conversao& conversao = *x->conversao;
  if (escolha && !*escolha && (conversao || !conversao.error().quebrou)) return responder_json(c, nullptr);
  if (!conversao) return responder_erro(c, conversao.error().recusa);
  if (!escolha) return responder_erro(c, recusa(escolha.error()));
  const fs::path escolhido = **escolha;
  auto resultado = std::make_shared<ResultadoDaExportacao>(std::move(**x->conversao));
  Estado* e = c->e;
  no_bloqueio_e_depois<std::expected<fs::path, std::string>>(
      c,
      [e, escolhido, formato = x->formato, resultado]() -> std::expected<fs::path, std::string> {
        return salvar_no_destino(e->salvamentos, escolhido, com_extensao_do_formato(escolhido, formato), resultado->bytes.bytes());
      },
      [c, resultado](std::expected<fs::path, std::string> r) {
        if (!r) return responder_erro(c, recusa(r.error()));
        escrever_log("[tolvanesk] exportou " + r->string() + " (" + std::to_string(resultado->bytes.size()) + " bytes, " +
                     std::to_string(resultado->tempo.count()) + " ms)");
        responder_json(c, resposta_da_exportacao(base::utf8_lossy(r->filename().string()), resultado->relatorio));
      });
}

void iniciar_exportacao(const ChamadaP& c, const PedidoDeExportacao& pedido, std::vector<std::uint8_t> pdf, std::string nome,
                        std::filesystem::path pasta) {
  // No conversion starts for a dialog that cannot open.
  if (dialogo_aberto(*c->e, c->rotulo)) return responder_erro(c, recusa(std::string(ja_ha_dialogo)));
  auto x = std::make_shared<Exportacao>();
  x->formato = pedido.formato;
  const auto seguir = [c, x] {
    if (x->conversao && x->escolha) salvar_exportacao(c, x);
  };
  // The conversion starts before the dialog opens.
  const motor::ExportJob trabalho{pedido.formato, nome, pedido.idioma};
  no_bloqueio_e_depois<Conversao>(
      c,
      [pdf = std::make_shared<const std::vector<std::uint8_t>>(std::move(pdf)), trabalho, programa = c->e->ajustes.motor,
       trabalhadores = &c->e->trabalhadores] { return motor_exportar_task(*pdf, trabalho, programa, *trabalhadores); },
      [x, seguir](Conversao r) {
        x->conversao = std::move(r);
        seguir();
      });
  const motor::ExportFormatInfo& info = motor::export_format_info(pedido.formato);
  PedidoDeDialogo dialogo{PedidoDeDialogo::Tipo::Salvar, "Exportar", nome_sugerido(nome, pedido.formato),
                          FiltroDoDialogo{std::string(info.label), {std::string(info.extension)}}};
  // The dialog starts in the document's folder.
  dialogo.pasta_inicial = std::move(pasta);
  abrir_dialogo(c, dialogo, [x, seguir](RespostaDoDialogo r) {
    x->escolha = std::move(r);
    seguir();
  });
}

}  // namespace

void cmd_motor_exportar(const ChamadaP& c) {
  auto pedido = ler_pedido_de_exportacao(c->cabecalhos);
  if (!pedido) return responder_erro(c, pedido.error());
  auto& corpo = c->argumentos.corpo;
  const auto chave = cabecalho(c->cabecalhos, "x-tolvanesk-arquivo");
  if (corpo && (corpo->passou || !corpo->bytes.empty())) {
    if (corpo->passou || corpo->bytes.size() > maximo_do_pdf) return responder_erro(c, recusa("Arquivo grande demais"));
    // With the bytes, the reader file's key names only where the dialog starts.
    std::filesystem::path pasta;
    if (chave) {
      if (auto p = c->e->leitor.reader_file_by_key(*chave, c->rotulo)) pasta = p->parent_path();
    }
    return iniciar_exportacao(c, *pedido, corpo->bytes.tomar_vetor(), pedido->nome.value_or("documento.pdf"), std::move(pasta));
  }
  if (!chave) return responder_erro(c, recusa("Sem o PDF"));
  if (dialogo_aberto(*c->e, c->rotulo)) return responder_erro(c, recusa(std::string(ja_ha_dialogo)));
  const auto caminho = c->e->leitor.reader_file_by_key(*chave, c->rotulo);
  if (!caminho) return responder_erro(c, recusa("Arquivo desconhecido"));
  no_bloqueio_e_depois<Lido>(
      c, [antes = c->e->ajustes.antes_de_ler, p = *caminho] { return ler_pdf_do_leitor(antes, p); },
      [c, pedido = *pedido, nome = base::utf8_lossy(caminho->filename().string()), pasta = caminho->parent_path()](Lido r) {
        if (!r) return responder_erro(c, r.error());
        iniciar_exportacao(c, pedido, std::move(*r), nome, pasta);
      });
}

}  // namespace tolvanesk::shell
