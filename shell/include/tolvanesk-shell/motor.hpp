#pragma once

#include "tolvanesk-shell/canal.hpp"
#include "tolvanesk-shell/nomes.hpp"
#include "tolvanesk-shell/recusa.hpp"
#include "tolvanesk-shell/trabalhador.hpp"

#include "motor-protocol/protocol.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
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
inline constexpr std::uint64_t maximo_do_arquivo_do_leitor = 4294967295ull;

// A size list: comma-separated unsigned decimals, each trimmed, an optional
// leading "+". The first bad piece refuses the whole list.
std::expected<std::vector<std::uint32_t>, Recusa> ler_tamanhos_32(std::string_view texto);
std::expected<std::vector<std::uint64_t>, Recusa> ler_tamanhos_64(std::string_view texto);

// The body a request may carry, from its size list alone: the sum of the
// sizes when the list reads and every part is within its limit (options
// 16 MiB, each of at most 100 files 200 MiB); 0 otherwise, which still shows
// whether a body came, and preparar_motor then gives the refusal.
std::uint64_t limite_do_corpo_do_motor(const Cabecalhos& cabecalhos);

// What the blocking task receives.
struct TrabalhoDoMotor {
  std::uint8_t operacao = 0;  // index in the dispatcher's table
  // The input files one after the other; a large body stays in its file.
  BytesGuardados entradas;
  std::vector<std::uint32_t> tamanhos;
  std::string opcoes;
};

// A request without a body: the reader file named by its key.
struct PedidoDoLeitor {
  std::uint8_t operacao = 0;
  std::string chave;
  std::string opcoes;
};

// The command's own checks, in order: the operation name; with a body the
// size list, its minimum length, the declared parts against their limits,
// the body against the declared sizes, the options length and encoding;
// without one, the options header and the key header.
std::expected<std::variant<TrabalhoDoMotor, PedidoDoLeitor>, Recusa> preparar_motor(std::optional<Corpo> corpo,
                                                                                     const Cabecalhos& cabecalhos);

// The work record of a reader file's bytes (the file already read), or
// "grande-demais: arquivo grande demais".
std::expected<TrabalhoDoMotor, Recusa> trabalho_do_leitor(PedidoDoLeitor pedido, std::vector<std::uint8_t> bytes);

// The task's checks, in order: split by the sizes, input count, each input's
// size and signature, the options JSON.
std::expected<void, Recusa> checar_trabalho(const TrabalhoDoMotor& t);

// The worker next to the running executable.
std::filesystem::path motor_ao_lado_do_programa();

// The whole task: the checks, then the request in a worker process (one of
// `trabalhadores`), then the log line "[tolvanesk] {operação} em {ms} ms" on
// success. Answers the framed answer (u32 LE report length, report, PDF) or
// the refusal. A worker that dies, answers more than its cap or passes its
// time is "falhou".
std::expected<BytesGuardados, Recusa> motor_executar_task(const TrabalhoDoMotor& t,
                                                                     const ProgramaDoMotor& programa,
                                                                     TrabalhadoresDoMotor& trabalhadores);

// Why a worker gave no answer: its refusal, or (`quebrou`) a worker that did
// not start, passed its time or its answer's cap, or died, whose failure
// counts even when its result is no longer wanted.
struct FalhaDoTrabalhador {
  Recusa recusa;
  bool quebrou = false;
};

// The exported file, the worker's report on it and how long the conversion
// took (monotonic clock). The report is "{}" for a whole file; one that left
// content out names its pages (paginas_incompletas) and tells them (avisos).
struct ResultadoDaExportacao {
  BytesGuardados bytes;
  std::chrono::milliseconds tempo{0};
  std::string relatorio = "{}";
};

// The export of one PDF in a worker process: the worker's refusal
// ("codigo: texto"), or "falhou" as for motor_executar_task when it dies,
// passes its time or its answer's cap.
std::expected<ResultadoDaExportacao, FalhaDoTrabalhador> motor_exportar_task(const std::vector<std::uint8_t>& pdf,
                                                                             const motor::ExportJob& trabalho,
                                                                             const ProgramaDoMotor& programa,
                                                                             TrabalhadoresDoMotor& trabalhadores);

}  // namespace tolvanesk::shell
