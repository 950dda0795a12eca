// The hand-over to signing: the editor gives a PDF to the shell, the site's
// upload page in the panel asks what waits and takes it once.
#include "comandos.hpp"

#include "tolvanesk-shell/leitor.hpp"

namespace tolvanesk::shell {

namespace {

// The calling webview's current address.
std::optional<std::string> endereco_da_chamada(const ChamadaP& c) {
  // The label is looked up again at each call, so the address is the one the webview shows now. A
  // webview that is gone and one with no address both give an empty result.
  WebKitWebView* w = webview(*c->e, c->rotulo);
  const char* u = w != nullptr ? webkit_web_view_get_uri(w) : nullptr;
  if (u == nullptr) return std::nullopt;
  return std::string(u);
}

}  // namespace

void cmd_assinatura_preparar(const ChamadaP& c) {
  // Must pass before `corpo` is dereferenced below.
  if (auto ok = reader_body_pdf(c->argumentos.corpo); !ok) return responder_erro(c, ok.error());
  std::string nome;
  if (auto h = cabecalho(c->cabecalhos, "x-tolvanesk-nome")) nome = decodificar_cabecalho(*h);
  // Runs after the decoding, so it sees the characters the name really has. Without the header it
  // is given an empty name.
  nome = limpar_nome(nome);
  std::vector<std::uint8_t> dados = c->argumentos.corpo->bytes.tomar_vetor();
  // Counted before the move empties the vector; the log line needs it.
  const std::size_t n = dados.size();
  // Stored before the panel opens, so the upload page finds the document as soon as it asks.
  c->e->para_assinar.guardar(nome, std::move(dados), std::chrono::steady_clock::now());
  escrever_log("[tolvanesk] documento para assinatura: " + nome + " (" + std::to_string(n) + " bytes)");
  const auto endereco = Endereco::ler(c->e->hosts.origem_do_site + std::string(caminho_da_tela_de_envio) + "?origem=desktop");
  if (!endereco) return responder_erro(c, recusa("Endereço inválido"));
  if (auto ok = abrir_no_painel(*c->e, endereco->texto(), true); !ok) return responder_erro(c, recusa(ok.error()));
  responder_json(c, nullptr);
}

void cmd_assinatura_pendente(const ChamadaP& c) {
  const auto endereco = endereco_da_chamada(c);
  // Any other page gets null rather than an error, and learns nothing of a waiting document.
  if (!endereco || !eh_tela_de_envio(*endereco, c->e->hosts)) return responder_json(c, nullptr);
  // Expiry is applied at the moment of asking, so a document past its time is not described as
  // waiting.
  c->e->para_assinar.expirar_documento(std::chrono::steady_clock::now());
  responder_json_texto(c, c->e->para_assinar.descrever());
}

void cmd_assinatura_tomar(const ChamadaP& c) {
  const auto endereco = endereco_da_chamada(c);
  if (!endereco) return responder_erro(c, recusa("Não deu para ler o endereço da página"));
  // Checked before `tomar`, so a call from the wrong page is refused without using up the
  // document.
  if (!eh_tela_de_envio(*endereco, c->e->hosts)) return responder_erro(c, recusa("Só a tela de envio pega o documento"));
  c->e->para_assinar.expirar_documento(std::chrono::steady_clock::now());
  auto documento = c->e->para_assinar.tomar();
  if (!documento) return responder_erro(c, recusa("Sem documento"));
  // The size is logged before the bytes are moved into the answer.
  escrever_log("[tolvanesk] painel pegou o documento para assinatura (" + std::to_string(documento->dados.size()) + " bytes)");
  responder_bytes(c, std::move(documento->dados));
}

}  // namespace tolvanesk::shell
