// motor_executar: the command's checks on the main thread, then the reader
// file and the engine worker on the blocking pool.
#include "comandos.hpp"

#include "tolvanesk-shell/motor.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace tolvanesk::shell {

namespace {

std::expected<std::vector<std::uint8_t>, Recusa> ler_arquivo_do_leitor(const std::filesystem::path& caminho) {
  const auto ilegivel = [] { return std::unexpected(recusa("ilegivel", "não deu para abrir: " + std::string(std::strerror(errno)))); };
  struct stat st {};
  if (::stat(caminho.c_str(), &st) != 0) return ilegivel();
  if (static_cast<std::uint64_t>(st.st_size) > maximo_do_arquivo_do_leitor) {
    return std::unexpected(recusa("grande-demais", "arquivo grande demais"));
  }
  std::ifstream in(caminho, std::ios::binary);
  if (!in) return ilegivel();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return ilegivel();
  return bytes;
}

}  // namespace

void cmd_motor_executar(const ChamadaP& c) {
  auto preparado = preparar_motor(std::move(c->argumentos.corpo), c->cabecalhos);
  if (!preparado) return responder_erro(c, preparado.error());
  const ProgramaDoMotor programa = c->e->ajustes.motor;
  TrabalhadoresDoMotor* trabalhadores = &c->e->trabalhadores;
  if (auto* t = std::get_if<TrabalhoDoMotor>(&*preparado)) {
    no_bloqueio(c, [programa, trabalhadores, t = std::move(*t)] { return motor_executar_task(t, programa, *trabalhadores); });
    return;
  }
  PedidoDoLeitor p = std::get<PedidoDoLeitor>(std::move(*preparado));
  const auto caminho = c->e->leitor.reader_file_by_key(p.chave);
  if (!caminho) return responder_erro(c, recusa("opcoes", "arquivo desconhecido"));
  no_bloqueio(c, [programa, trabalhadores, p = std::move(p), caminho = *caminho]() mutable
              -> std::expected<std::vector<std::uint8_t>, Recusa> {
    auto bytes = ler_arquivo_do_leitor(caminho);
    if (!bytes) return std::unexpected(bytes.error());
    auto t = trabalho_do_leitor(std::move(p), std::move(*bytes));
    if (!t) return std::unexpected(t.error());
    return motor_executar_task(*t, programa, *trabalhadores);
  });
}

}  // namespace tolvanesk::shell
