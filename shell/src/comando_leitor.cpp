// The reader commands: the pages' PDFs read from, chosen among and saved to
// the reader files. Checks, lookups and dialogs run on the main thread in
// their order; every file read and write on the blocking pool.
#include "comandos.hpp"
#include "dialogos.hpp"

#include "tolvanesk-shell/leitor.hpp"

#include "tolvanesk-shell/inicio.hpp"

#include "base/utf8.hpp"
#include "motor-protocol/protocol.hpp"

namespace tolvanesk::shell {

namespace {

namespace fs = std::filesystem;

using Lido = std::expected<std::vector<std::uint8_t>, Recusa>;
// A read with the file's stamp taken right before it.
using LidoComCarimbo = std::expected<std::pair<std::vector<std::uint8_t>, std::optional<CarimboDoArquivo>>, Recusa>;
// A save behind a dialog: the path written, or the refusal.
using Salvo = std::expected<fs::path, Recusa>;

std::string tamanho_em_bytes(std::size_t n) { return " (" + std::to_string(n) + " bytes)"; }

// The body, moved out of the call so that the pool task shares it (a large
// one stays in its file).
std::shared_ptr<const BytesGuardados> corpo_de(const ChamadaP& c) {
  return std::make_shared<const BytesGuardados>(std::move(c->argumentos.corpo->bytes));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Recusa> ler_pdf_do_leitor(
    const std::function<void(const std::filesystem::path&)>& antes_de_ler, const std::filesystem::path& caminho) {
  if (antes_de_ler) antes_de_ler(caminho);
  auto bytes = ler_arquivo_limitado(caminho, maximo_do_pdf);
  if (bytes) return std::move(*bytes);
  if (bytes.error().tipo == FalhaDeLeitura::Tipo::Grande) return std::unexpected(recusa("Arquivo grande demais"));
  return std::unexpected(recusa("Não deu para abrir: " + bytes.error().texto));
}

void cmd_leitor_ler(const ChamadaP& c) {
  const auto& a = c->argumentos.json;
  if (!a.contains("id") || !a["id"].is_string()) return responder_erro(c, erro_de_argumento(*c, "id"));
  const auto caminho = c->e->leitor.reader_file_by_key(a["id"].get<std::string>(), c->rotulo);
  if (!caminho) return responder_erro(c, recusa("Arquivo desconhecido"));
  Estado* e = c->e;
  medir(c->rotulo + ": leitor_ler pedido");
  no_bloqueio_e_depois<LidoComCarimbo>(
      c,
      [e, antes = e->ajustes.antes_de_ler, p = *caminho]() -> LidoComCarimbo {
        // Stamped before the read: a change during it shows at the save.
        auto carimbo = carimbo_de(p);
        Lido r = ler_pdf_do_leitor(antes, p);
        if (!r) return std::unexpected(r.error());
        medir("leitor_ler: arquivo lido (" + std::to_string(r->size() / 1024) + " KB)");
        // The recent list is read here, off the main thread, before it is
        // recorded there.
        e->recentes.carregar();
        return std::pair{std::move(*r), carimbo};
      },
      [c, p = *caminho, chave = a["id"].get<std::string>()](LidoComCarimbo&& r) {
        if (!r) return responder_erro(c, r.error());
        c->e->leitor.marcar_carimbo(chave, r->second);
        // Only a PDF becomes a recent file: any other file is still answered
        // (the page says it cannot open it), but a pick that failed to open
        // would otherwise head the start page's list.
        if (motor::has_pdf_signature(r->first)) registrar_recente(*c->e, p);
        responder_bytes(c, std::move(r->first));
        medir(c->rotulo + ": leitor_ler respondido");
      });
}

void cmd_leitor_pendente(const ChamadaP& c) {
  medir(c->rotulo + ": leitor_pendente");
  const auto a = c->e->leitor.tomar_pendente(c->rotulo);
  if (!a) return responder_json(c, nullptr);
  responder_json_texto(c, a->json());
}

void cmd_leitor_escolher(const ChamadaP& c) {
  const PedidoDeDialogo pedido{PedidoDeDialogo::Tipo::Abrir, "Abrir PDF", "", FiltroDoDialogo{"PDF", {"pdf", "PDF"}}};
  abrir_dialogo(c, pedido, [c](RespostaDoDialogo r) {
    if (!r) return responder_erro(c, recusa(r.error()));
    if (!*r) return responder_json(c, nullptr);
    responder_json_texto(c, c->e->leitor.register_reader_file(**r, c->rotulo).json());
  });
}

void cmd_leitor_salvar(const ChamadaP& c) {
  if (auto ok = reader_body_pdf(c->argumentos.corpo); !ok) return responder_erro(c, ok.error());
  const auto chave = cabecalho(c->cabecalhos, "x-tolvanesk-arquivo");
  if (!chave) return responder_erro(c, recusa("Sem o arquivo"));
  const auto caminho = c->e->leitor.reader_file_by_key(*chave, c->rotulo);
  if (!caminho) return responder_erro(c, recusa("Arquivo desconhecido"));
  Estado* e = c->e;
  const auto bytes = corpo_de(c);
  // A file another program changed since the page read or wrote it is not
  // written over unless the person said so (the page sends this header
  // once asked).
  const bool sobrescrever = cabecalho(c->cabecalhos, "x-tolvanesk-sobrescrever") == "sim";
  const auto visto = e->leitor.carimbo(*chave);
  using Gravado = std::expected<std::optional<CarimboDoArquivo>, Recusa>;
  no_bloqueio_e_depois<Gravado>(
      c,
      [e, p = *caminho, bytes, sobrescrever, visto]() -> Gravado {
        const auto guarda = e->salvamentos.travar(p);
        if (const auto agora = carimbo_de(p); !sobrescrever && visto && agora != visto) {
          // A file gone holds nothing another program wrote: the page asks
          // whether to write it there again, not whether to write over it.
          std::error_code ec;
          if (!agora && fs::status(p, ec).type() == fs::file_type::not_found) {
            return std::unexpected(recusa(
                "sumiu-do-disco", "o arquivo não está mais no disco desde que foi aberto aqui"));
          }
          return std::unexpected(recusa("mudou-no-disco", "o arquivo mudou no disco depois que foi aberto aqui"));
        }
        if (auto ok = temp_sibling_path(p, bytes->bytes()); !ok) return std::unexpected(recusa(ok.error()));
        return carimbo_de(p);
      },
      [c, p = *caminho, n = bytes->size(), chave = std::string(*chave)](Gravado r) {
        if (!r) return responder_erro(c, r.error());
        c->e->leitor.marcar_carimbo(chave, *r);
        escrever_log("[tolvanesk] leitor salvou " + p.string() + tamanho_em_bytes(n));
        responder_json(c, nullptr);
      });
}

void cmd_leitor_salvar_como(const ChamadaP& c) {
  if (auto ok = reader_body_pdf(c->argumentos.corpo); !ok) return responder_erro(c, ok.error());
  std::string nome;
  if (auto h = cabecalho(c->cabecalhos, "x-tolvanesk-nome")) nome = decodificar_cabecalho(*h);
  PedidoDeDialogo pedido{PedidoDeDialogo::Tipo::Salvar, "Salvar PDF como", limpar_nome(nome),
                         FiltroDoDialogo{"PDF", {"pdf"}}};
  // A copy of a reader file starts in that file's folder.
  if (auto h = cabecalho(c->cabecalhos, "x-tolvanesk-arquivo")) {
    if (auto p = c->e->leitor.reader_file_by_key(*h, c->rotulo))
      pedido.pasta_inicial = p->parent_path();
  }
  const auto bytes = corpo_de(c);
  // The dialog from the main loop; the write, with its answer, on the pool.
  abrir_dialogo(c, pedido, [c, bytes](RespostaDoDialogo escolha) {
    if (!escolha) return responder_erro(c, recusa(escolha.error()));
    if (!*escolha) return responder_json(c, nullptr);
    Estado* e = c->e;
    no_bloqueio_e_depois<Salvo>(
        c,
        [e, escolhido = **escolha, bytes]() -> Salvo {
          auto destino = salvar_no_destino(e->salvamentos, escolhido, com_extensao_pdf(escolhido), bytes->bytes());
          if (!destino) return std::unexpected(recusa(destino.error()));
          return *destino;
        },
        [c, n = bytes->size()](Salvo r) {
          if (!r) return responder_erro(c, r.error());
          escrever_log("[tolvanesk] leitor salvou como " + r->string() + tamanho_em_bytes(n));
          const ArquivoDoLeitor a = c->e->leitor.register_reader_file(*r, c->rotulo);
          c->e->leitor.marcar_carimbo(a.id, carimbo_de(*r));
          responder_json_texto(c, a.json());
        });
  });
}

void cmd_leitor_salvar_na_pasta(const ChamadaP& c) {
  auto arquivos = preparar_pasta(c->argumentos.corpo, c->cabecalhos);
  if (!arquivos) return responder_erro(c, arquivos.error());
  const PedidoDeDialogo pedido{PedidoDeDialogo::Tipo::Pasta, "Salvar os PDFs na pasta", "", std::nullopt};
  const auto bytes = corpo_de(c);
  const std::size_t n = arquivos->size();
  auto lista = std::make_shared<const std::vector<ArquivoDaPasta>>(std::move(*arquivos));
  abrir_dialogo(c, pedido, [c, bytes, n, lista](RespostaDoDialogo escolha) {
    if (!escolha) return responder_erro(c, recusa(escolha.error()));
    if (!*escolha) return responder_json(c, nullptr);
    Estado* e = c->e;
    no_bloqueio_e_depois<Salvo>(
        c,
        [e, pasta = **escolha, bytes, lista]() -> Salvo {
          // Folder saves into one folder take their free names one at a time.
          const auto guarda = e->salvamentos.travar(pasta);
          for (const ArquivoDaPasta& a : *lista) {
            if (auto ok = e->salvamentos.salvar_livre(pasta, a.nome, bytes->bytes().subspan(a.inicio, a.tamanho)); !ok) {
              return std::unexpected(recusa(ok.error()));
            }
          }
          return pasta;
        },
        [c, n](Salvo r) {
          if (!r) return responder_erro(c, r.error());
          escrever_log("[tolvanesk] leitor salvou " + std::to_string(n) + " PDFs em " + r->string());
          nlohmann::ordered_json resposta{{"pasta", base::utf8_lossy(r->filename().string())}, {"arquivos", n}};
          responder_json_texto(c, resposta.dump());
        });
  });
}

}  // namespace tolvanesk::shell
