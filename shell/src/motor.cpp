/*
 * Turns a page's request into a job for a separate worker process, runs it, and maps what the
 * worker leaves into an answer or a refusal. preparar_motor either builds the job from the body
 * or, without a body, answers with a reader request that trabalho_do_leitor completes once the
 * bytes are at hand. motor_executar_task checks that job before it starts a worker, while
 * motor_exportar_task encodes an export job directly. Both read the outcome through
 * resposta_do_trabalhador, so exit codes, limits and crashes are told apart in one place.
 */
#include "tolvanesk-shell/motor.hpp"

#include "motor-protocol/protocol.hpp"

#include "base/utf8.hpp"

#include <sys/wait.h>

#include <charconv>
#include <csignal>
#include <cstdio>

namespace tolvanesk::shell {

namespace {

namespace m = tolvanesk::motor;

// Reads decimal sizes split at commas, each piece trimmed and allowed one leading "+". "10, +20"
// gives {10, 20}, while "", "10,", "1,,2" and "-1" are refused with the caller's error. A success
// therefore holds at least one element, which total_declarado relies on.
template <typename T>
std::expected<std::vector<T>, Recusa> ler_tamanhos(std::string_view texto, const Recusa& erro) {
  std::vector<T> out;
  std::size_t inicio = 0;
  while (true) {
    const std::size_t virgula = texto.find(',', inicio);
    const std::string peca = aparar(texto.substr(inicio, virgula == std::string_view::npos ? std::string_view::npos
                                                                                            : virgula - inicio));
    std::string_view p = peca;
    if (p.starts_with('+')) p.remove_prefix(1);
    if (p.empty()) return std::unexpected(erro);
    for (char c : p) {
      if (c < '0' || c > '9') return std::unexpected(erro);
    }
    // from_chars reports a number that does not fit T, so 4294967296 is refused for 32 bits
    // instead of wrapping to 0.
    T v = 0;
    const auto r = std::from_chars(p.data(), p.data() + p.size(), v);
    if (r.ec != std::errc() || r.ptr != p.data() + p.size()) return std::unexpected(erro);
    out.push_back(v);
    // Tested only after the piece is stored, so the last size counts, and a trailing comma leads
    // to one more, empty piece that is refused.
    if (virgula == std::string_view::npos) break;
    inicio = virgula + 1;
  }
  return out;
}

Recusa de_opcoes(std::string texto) { return recusa("opcoes", std::move(texto)); }

Recusa falha_do_motor(std::string texto) {
  return recusa_do_motor(m::motor_error(m::MotorErrorKind::Falhou, std::move(texto)));
}

std::vector<std::uint64_t> largos(std::span<const std::uint32_t> tamanhos) { return {tamanhos.begin(), tamanhos.end()}; }

// The declared parts of a body against their limits: the options, then the
// files (their count and each size), then the whole. Answers the total.
std::expected<std::uint64_t, Recusa> total_declarado(std::span<const std::uint32_t> tamanhos) {
  // front() needs a non-empty list. The first size belongs to the options text and the others to
  // the files, so the two go through different checks.
  if (auto ok = m::check_options_size(tamanhos.front()); !ok) return std::unexpected(recusa_do_motor(ok.error()));
  if (auto ok = m::check_declared_sizes(largos(tamanhos.subspan(1))); !ok) return std::unexpected(recusa_do_motor(ok.error()));
  // Summed in 64 bits: two sizes of 3000000000 make 6000000000 here, where a 32-bit sum would wrap
  // and slip under the cap.
  std::uint64_t total = 0;
  for (std::uint32_t t : tamanhos) total += t;
  if (total > maximo_do_corpo) return std::unexpected(recusa("grande-demais", "arquivos grandes demais"));
  return total;
}

// The duration as the user reads it.
std::string duracao(std::chrono::milliseconds d) {
  // Picks the largest unit that divides the time exactly: 120000 gives "2 min", 90000 gives "90 s"
  // and 1500 gives "1500 ms".
  const auto ms = d.count();
  if (ms % 60000 == 0) return std::to_string(ms / 60000) + " min";
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

// The worker's own lines go on to the shell's standard error, except its log
// line of the operation, which the shell writes itself.
void repassar_erros(std::string_view erros) {
  std::string out;
  std::size_t inicio = 0;
  while (inicio < erros.size()) {
    std::size_t fim = erros.find('\n', inicio);
    // A last line without a newline still counts and goes out with one. The end position also
    // carries inicio past the text, which ends the loop.
    if (fim == std::string_view::npos) fim = erros.size();
    const std::string_view l = erros.substr(inicio, fim - inicio);
    if (!l.starts_with("[tolvanesk] ")) {
      out += l;
      out += '\n';
    }
    inicio = fim + 1;
  }
  if (!out.empty()) std::fputs(out.c_str(), stderr);
}

}  // namespace

std::expected<std::vector<std::uint32_t>, Recusa> ler_tamanhos_32(std::string_view texto) {
  return ler_tamanhos<std::uint32_t>(texto, de_opcoes("tamanhos inválidos"));
}

std::expected<std::vector<std::uint64_t>, Recusa> ler_tamanhos_64(std::string_view texto) {
  return ler_tamanhos<std::uint64_t>(texto, recusa("Tamanhos inválidos"));
}

// The byte count a body may have, worked out from the sizes header alone. A missing, unreadable or
// over-limit list gives 0; preparar_motor goes through the same header again and answers with the
// precise reason.
std::uint64_t limite_do_corpo_do_motor(const Cabecalhos& cabecalhos) {
  const auto lista = cabecalho(cabecalhos, "x-tolvanesk-tamanhos");
  if (!lista) return 0;
  const auto tamanhos = ler_tamanhos_32(*lista);
  if (!tamanhos) return 0;
  return total_declarado(*tamanhos).value_or(0);
}

std::expected<std::variant<TrabalhoDoMotor, PedidoDoLeitor>, Recusa> preparar_motor(std::optional<Corpo> corpo,
                                                                                     const Cabecalhos& cabecalhos) {
  // An empty body is taken as no body and leads to the reader path. One marked `passou` is kept
  // even when it holds no bytes, so that it meets the size checks and their refusals.
  if (corpo && corpo->bytes.empty() && !corpo->passou) corpo.reset();
  const auto nome = cabecalho(cabecalhos, "x-tolvanesk-operacao");
  if (!nome) return std::unexpected(de_opcoes("operação desconhecida"));
  const auto op = m::operation_by_name(aparar(*nome));
  if (!op) return std::unexpected(de_opcoes("operação desconhecida"));
  const auto indice = static_cast<std::uint8_t>(*op);
  if (corpo) {
    const auto lista = cabecalho(cabecalhos, "x-tolvanesk-tamanhos");
    if (!lista) return std::unexpected(de_opcoes("sem os tamanhos"));
    auto tamanhos = ler_tamanhos_32(*lista);
    if (!tamanhos) return std::unexpected(tamanhos.error());
    // The list carries the options size besides the files, hence `<=`: with a minimum of one
    // input, "200" is refused and "200,5000" goes on.
    if (tamanhos->size() <= m::operation_input_bounds(*op).fewest) return std::unexpected(de_opcoes("sem o PDF"));
    const auto total = total_declarado(*tamanhos);
    if (!total) return std::unexpected(total.error());
    // More than the sizes declare was never read whole.
    if (corpo->passou || corpo->bytes.size() > *total) return std::unexpected(de_opcoes("os tamanhos não batem com o corpo"));
    // Only a body longer than the total was refused so far, so a shorter one can get here. The
    // options view must not reach past its end.
    const std::uint32_t das_opcoes = tamanhos->front();
    if (corpo->bytes.size() < das_opcoes) return std::unexpected(de_opcoes("tamanhos inválidos"));
    const std::string_view texto(reinterpret_cast<const char*>(corpo->bytes.bytes().data()), das_opcoes);
    if (!base::is_valid_utf8(texto)) return std::unexpected(de_opcoes("as opções não são texto"));
    TrabalhoDoMotor t;
    t.operacao = indice;
    // Copied before the next line moves the bytes away, because `texto` is only a view into them.
    t.opcoes = std::string(texto);
    t.entradas = std::move(corpo->bytes);
    // With sizes 10,300,500 and 810 bytes, the first 10 are dropped, leaving 800 bytes of files
    // and the sizes {300, 500}.
    t.entradas.descartar_inicio(das_opcoes);
    t.tamanhos.assign(tamanhos->begin() + 1, tamanhos->end());
    return t;
  }
  PedidoDoLeitor p;
  p.operacao = indice;
  // The options header is optional and percent-encoded; when it is absent the options keep their
  // default. The file key below is required and is taken as written.
  if (const auto opcoes = cabecalho(cabecalhos, "x-tolvanesk-opcoes")) p.opcoes = decodificar_cabecalho(*opcoes);
  const auto chave = cabecalho(cabecalhos, "x-tolvanesk-arquivo");
  if (!chave) return std::unexpected(de_opcoes("sem o PDF"));
  p.chave = std::string(*chave);
  return p;
}

// Completes a reader request with the bytes of its file, as a job of exactly one input. The
// options text and operation index pass through unchanged.
std::expected<TrabalhoDoMotor, Recusa> trabalho_do_leitor(PedidoDoLeitor pedido, std::vector<std::uint8_t> bytes) {
  if (bytes.size() > maximo_do_arquivo_do_leitor) return std::unexpected(recusa("grande-demais", "arquivo grande demais"));
  TrabalhoDoMotor t;
  t.operacao = pedido.operacao;
  t.opcoes = std::move(pedido.opcoes);
  // The size is read before `bytes` is moved into the job, since a moved-from vector no longer
  // tells it. The cap above comes ahead of the narrowing to 32 bits.
  t.tamanhos = {static_cast<std::uint32_t>(bytes.size())};
  t.entradas = std::move(bytes);
  return t;
}

// Checks a job without starting a worker: the sizes must split the bytes, the inputs must suit the
// operation and the options must parse. The parsed options are dropped, because the worker is sent
// the text itself.
std::expected<void, Recusa> checar_trabalho(const TrabalhoDoMotor& t) {
  const auto op = static_cast<m::Operation>(t.operacao);
  const auto entradas = m::split_inputs(t.entradas.bytes(), largos(t.tamanhos));
  if (!entradas) return std::unexpected(recusa_do_motor(entradas.error()));
  if (auto ok = m::check_inputs(op, *entradas); !ok) return std::unexpected(recusa_do_motor(ok.error()));
  if (auto opcoes = m::parse_options_text(t.opcoes); !opcoes) return std::unexpected(recusa_do_motor(opcoes.error()));
  return {};
}

// Looks beside the running program through /proc/self/exe, so the working directory does not
// matter. If the link cannot be read, the path becomes relative to the current directory.
std::filesystem::path motor_ao_lado_do_programa() {
  std::error_code ec;
  const std::filesystem::path eu = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path(".") : eu.parent_path()) / "tolvanesk-motor";
}

namespace {

// What a worker left, as the page reads it: its framed answer, its refusal,
// or the failure of a worker that did not start, passed its time or its
// answer's cap, or died (`quebrou`).
std::expected<BytesGuardados, FalhaDoTrabalhador> resposta_do_trabalhador(
    std::expected<SaidaDoTrabalhador, std::string> s, const ProgramaDoMotor& programa) {
  const auto quebrou = [](std::string texto) { return std::unexpected(FalhaDoTrabalhador{falha_do_motor(std::move(texto)), true}); };
  if (!s) return quebrou(s.error());
  // Passed on before any outcome is chosen, so the worker's messages reach the log for failures as
  // well as for answers.
  repassar_erros(s->erros);
  // Tested ahead of the exit status, so a worker that ran out of time is reported as such however
  // it then ended.
  if (s->passou_do_tempo) return quebrou("a operação passou do limite de " + duracao(programa.limite_de_tempo));
  const bool saiu_com = WIFEXITED(s->status);
  // Exit code and content must both agree before the bytes count as an answer. motor_exportar_task
  // dereferences read_answer on the strength of this test. WEXITSTATUS means something only when
  // WIFEXITED holds, hence `saiu_com` first.
  if (!s->passou_da_resposta && saiu_com && WEXITSTATUS(s->status) == m::worker_exit_ok && m::read_answer(s->saida.bytes())) {
    return std::move(s->saida);
  }
  // A refusal is the engine's own verdict, so its failure mark stays false. If the line cannot be
  // read as a refusal, control falls through to the causes below.
  if (!s->passou_da_resposta && saiu_com && WEXITSTATUS(s->status) == m::worker_exit_refused) {
    const std::string linha = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(s->saida.bytes().data()), s->saida.size()));
    if (auto r = m::read_refusal_line(linha)) {
      return std::unexpected(FalhaDoTrabalhador{recusa(m::motor_error_code(r->kind), std::move(r->text)), false});
    }
  }
  // A limit reached is named: the answer's cap, the processor time, the
  // memory (the worker's allocation failure ends it with that exception).
  if (s->passou_da_resposta) return quebrou("o documento é grande demais para esta operação (a resposta passou do limite)");
  // SIGXCPU is what the system sends a process that used up its processor time limit, which is
  // separate from the elapsed time tested above.
  if (WIFSIGNALED(s->status) && WTERMSIG(s->status) == SIGXCPU) {
    return quebrou("a operação passou do limite de tempo do processador");
  }
  // Considered only when a memory limit was set; without one, the same text in the worker's errors
  // ends as the general failure.
  if (programa.limite_de_memoria != 0 && s->erros.find("bad_alloc") != std::string::npos) {
    return quebrou("o documento é grande demais para esta operação (passou do limite de memória)");
  }
  // Killed by a signal, or an answer that is not one: the engine crashed.
  return quebrou("erro inesperado no motor");
}

std::chrono::milliseconds desde(std::chrono::steady_clock::time_point inicio) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio);
}

}  // namespace

std::expected<BytesGuardados, Recusa> motor_executar_task(const TrabalhoDoMotor& t,
                                                                     const ProgramaDoMotor& programa,
                                                                     TrabalhadoresDoMotor& trabalhadores) {
  const auto inicio = std::chrono::steady_clock::now();
  if (auto ok = checar_trabalho(t); !ok) return std::unexpected(ok.error());
  const auto op = static_cast<m::Operation>(t.operacao);
  // The head names the operation and the sizes; the file bytes travel separately as the second
  // input of the worker. The options are forced into valid UTF-8 here whichever way the job was
  // built.
  const auto cabeca = m::encode_worker_request(m::operation_name(op), base::utf8_lossy(t.opcoes), largos(t.tamanhos));
  if (!cabeca) return std::unexpected(recusa_do_motor(cabeca.error()));
  auto resposta = resposta_do_trabalhador(rodar_trabalhador(programa, trabalhadores, *cabeca, t.entradas.bytes()), programa);
  if (!resposta) return std::unexpected(std::move(resposta.error().recusa));
  // Starts with the same prefix that repassar_erros filters out, so the operation is logged once,
  // by the shell, and only on success. The time covers the checks and the worker's whole run.
  const std::string log = "[tolvanesk] " + std::string(m::operation_name(op)) + " em " + std::to_string(desde(inicio).count()) + " ms\n";
  std::fputs(log.c_str(), stderr);
  return std::move(*resposta);
}

std::expected<ResultadoDaExportacao, FalhaDoTrabalhador> motor_exportar_task(const std::vector<std::uint8_t>& pdf,
                                                                             const motor::ExportJob& trabalho,
                                                                             const ProgramaDoMotor& programa,
                                                                             TrabalhadoresDoMotor& trabalhadores) {
  const auto inicio = std::chrono::steady_clock::now();
  const auto cabeca = m::encode_export_request(trabalho, pdf.size());
  // No worker ran yet, so this failure is not marked as a broken worker. Later failures keep the
  // mark that resposta_do_trabalhador gave them.
  if (!cabeca) return std::unexpected(FalhaDoTrabalhador{recusa_do_motor(cabeca.error()), false});
  auto resposta = resposta_do_trabalhador(rodar_trabalhador(programa, trabalhadores, *cabeca, pdf), programa);
  if (!resposta) return std::unexpected(std::move(resposta.error()));
  // Safe to dereference because resposta_do_trabalhador accepted these same bytes. The report is
  // copied out before the start of the buffer is dropped.
  std::string relatorio(m::read_answer(resposta->bytes())->report);
  // The report follows 4 leading bytes: a report of 20 bytes means 24 are dropped, and what
  // remains is the exported document.
  resposta->descartar_inicio(4 + relatorio.size());
  return ResultadoDaExportacao{std::move(*resposta), desde(inicio), std::move(relatorio)};
}

}  // namespace tolvanesk::shell
