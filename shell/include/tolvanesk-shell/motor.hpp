#pragma once

#include "tolvanesk-shell/nomes.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The document operation command: the request headers and body of
// `motor_executar`, its checks in their order, and the run of the request in
// the engine worker process, whose death becomes "erro inesperado no motor".
namespace tolvanesk::shell {

// Limits of one request.
inline constexpr std::uint64_t maximo_do_corpo = 20971520000ull;  // 100 × 200 MiB
inline constexpr std::uint64_t maximo_por_entrada = 209715200ull;  // 200 MiB
inline constexpr std::size_t maximo_de_entradas = 100;
inline constexpr std::uint64_t maximo_do_arquivo_do_leitor = 4294967295ull;

// A size list: comma-separated unsigned decimals, each trimmed, an optional
// leading "+". The first bad piece refuses the whole list with `erro`.
std::expected<std::vector<std::uint32_t>, std::string> ler_tamanhos_32(std::string_view texto);
std::expected<std::vector<std::uint64_t>, std::string> ler_tamanhos_64(std::string_view texto);

// What the blocking task receives.
struct TrabalhoDoMotor {
  std::uint8_t operacao = 0;  // index in the dispatcher's table
  std::vector<std::uint8_t> entradas;
  std::vector<std::uint32_t> tamanhos;
  std::string opcoes;
};

// A request without a body: the reader file named by its key.
struct PedidoDoLeitor {
  std::uint8_t operacao = 0;
  std::string chave;
  std::string opcoes;
};

// The command's own checks, in order: operation name, body size, size list,
// its minimum length, the options length and encoding; or, without a body,
// the options header and the key header. A refusal is the page's text.
std::expected<std::variant<TrabalhoDoMotor, PedidoDoLeitor>, std::string> preparar_motor(
    std::optional<std::span<const std::uint8_t>> corpo, const Cabecalhos& cabecalhos);

// The work record of a reader file's bytes (the file already read), or
// "grande-demais: arquivo grande demais".
std::expected<TrabalhoDoMotor, std::string> trabalho_do_leitor(PedidoDoLeitor pedido, std::vector<std::uint8_t> bytes);

// Whether "%PDF-" starts at an offset from 0 to 1023 and lies inside.
bool tem_assinatura_pdf(std::span<const std::uint8_t> bytes);

// The task's checks, in order: split by the sizes, input count, each input's
// size and signature, the options JSON. The refusal is "codigo: texto".
std::expected<void, std::string> checar_trabalho(const TrabalhoDoMotor& t);

// How the engine worker is started.
struct ProgramaDoMotor {
  std::filesystem::path caminho;
  // Extra environment entries ("NAME=value") for the worker.
  std::vector<std::string> ambiente;
};

// The worker next to the running executable.
std::filesystem::path motor_ao_lado_do_programa();

// The whole task: the checks, then the request in a worker process, then the
// log line "[tolvanesk] {operação} em {ms} ms" on success. Answers the framed
// answer (u32 LE report length, report, PDF) or the refusal text.
std::expected<std::vector<std::uint8_t>, std::string> motor_executar_task(const TrabalhoDoMotor& t,
                                                                          const ProgramaDoMotor& programa);

// The answer framing read back: the report and the PDF bytes; nothing when the
// buffer is not a framed answer.
struct RespostaDoMotor {
  std::string relatorio;
  std::span<const std::uint8_t> pdf;
};
std::optional<RespostaDoMotor> ler_resposta(std::span<const std::uint8_t> resposta);

}  // namespace tolvanesk::shell
