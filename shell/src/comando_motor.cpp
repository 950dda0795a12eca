// motor_executar: the command's checks on the main thread, then the reader
// file and the engine worker on the blocking pool.
#include "comandos.hpp"

#include "tolvanesk-shell/motor.hpp"

namespace tolvanesk::shell {

namespace {

// Runs the engine for one of two kinds of request. `preparar_motor` turns the body and headers
// into either a complete job, which goes straight to the pool, or a request naming a reader file
// by key. That key is resolved for the calling webview before the pool task starts; the task then
// reads the file, builds the job from its bytes and runs it. A failure on the way becomes a
// `Recusa` instead of a result.
std::expected<std::vector<std::uint8_t>, Recusa> ler_arquivo_do_leitor(const std::filesystem::path& caminho) {
  auto bytes = ler_arquivo_limitado(caminho, maximo_do_arquivo_do_leitor);
  if (bytes) return std::move(*bytes);
  if (bytes.error().tipo == FalhaDeLeitura::Tipo::Grande) return std::unexpected(recusa("grande-demais", "arquivo grande demais"));
  return std::unexpected(recusa("ilegivel", "não deu para abrir: " + bytes.error().texto));
}

}  // namespace

void cmd_motor_executar(const ChamadaP& c) {
  // The body is moved into the preparation, so it can no longer be read from the call.
  auto preparado = preparar_motor(std::move(c->argumentos.corpo), c->cabecalhos);
  if (!preparado) return responder_erro(c, preparado.error());
  // The program is copied for the pool task, but the workers are only pointed to, so they must
  // outlive it.
  const ProgramaDoMotor programa = c->e->ajustes.motor;
  TrabalhadoresDoMotor* trabalhadores = &c->e->trabalhadores;
  if (auto* t = std::get_if<TrabalhoDoMotor>(&*preparado)) {
    no_bloqueio(c, [programa, trabalhadores, t = std::move(*t)] { return motor_executar_task(t, programa, *trabalhadores); });
    return;
  }
  PedidoDoLeitor p = std::get<PedidoDoLeitor>(std::move(*preparado));
  const auto caminho = c->e->leitor.reader_file_by_key(p.chave, c->rotulo);
  if (!caminho) return responder_erro(c, recusa("opcoes", "arquivo desconhecido"));
  // The lambda is mutable because the request and the file's bytes are moved into the job, sparing
  // a second copy of the PDF.
  no_bloqueio(c, [programa, trabalhadores, antes = c->e->ajustes.antes_de_ler, p = std::move(p), caminho = *caminho]() mutable
              -> std::expected<BytesGuardados, Recusa> {
    if (antes) antes(caminho);
    auto bytes = ler_arquivo_do_leitor(caminho);
    if (!bytes) return std::unexpected(bytes.error());
    auto t = trabalho_do_leitor(std::move(p), std::move(*bytes));
    if (!t) return std::unexpected(t.error());
    return motor_executar_task(*t, programa, *trabalhadores);
  });
}

}  // namespace tolvanesk::shell
