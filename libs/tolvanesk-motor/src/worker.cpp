#include "tolvanesk-motor/worker.hpp"

#include "tolvanesk-motor/run_operation.hpp"

#include "funcoes/opcoes.hpp"
#include "funcoes/texto.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <optional>

namespace tolvanesk::motor {

namespace {

// ---- plain file descriptor input and output ----

// Reads up to n bytes, fewer only at the end of the stream.
bool read_exactly(int fd, std::uint8_t* out, std::size_t n, std::size_t& got) {
  got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return true;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool write_all(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void write_text(int fd, std::string_view text) { write_all(fd, text.data(), text.size()); }

// ---- checks shared by both forms ----

// Whether arrays and objects nest deeper than the limit, strings skipped.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::string parse_fault(const std::exception& e) {
  std::string_view what = e.what();
  // The reader's own description, without its exception tag.
  if (what.starts_with("[json.exception.")) {
    const std::size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

struct Refusal {
  std::string line;  // "codigo: texto"
};

// Runs the operation behind the crash guard and writes nothing.
MotorResult<MotorOutput> guarded_run(const MotorRequest& request) {
  try {
    return run_operation(request);
  } catch (const std::bad_alloc&) {
    // Running out of memory ends the worker; its caller sees the crash.
    throw;
  } catch (const std::exception& e) {
    const std::string_view what = e.what();
    return std::unexpected(
        motor_error(MotorErrorKind::Falhou, what.empty() ? std::string("erro inesperado no motor") : std::string(what)));
  } catch (...) {
    return std::unexpected(motor_error(MotorErrorKind::Falhou, "erro inesperado no motor"));
  }
}

// ---- the standard-input form ----

int bad_request(std::string_view why) {
  write_text(2, fmt::format("tolvanesk-motor: pedido inválido: {}\n", why));
  return worker_exit_bad_request;
}

int refuse(const MotorError& e) {
  write_text(1, motor_error_line(e));
  return worker_exit_refused;
}

int serve_standard_input(const WorkerHooks& hooks) {
  const auto started = std::chrono::steady_clock::now();
  const ByteReader from_stdin = [](std::uint8_t* out, std::size_t n) -> std::optional<std::size_t> {
    std::size_t got = 0;
    if (!read_exactly(0, out, n, got)) return std::nullopt;
    return got;
  };
  auto request = read_worker_request(from_stdin);
  if (!request) {
    if (request.error().malformed) return bad_request(request.error().text);
    write_text(1, request.error().text);
    return worker_exit_refused;
  }
  const std::vector<ByteView> inputs = request->inputs();
  if (auto count = check_input_count(request->operation, inputs.size()); !count) return refuse(count.error());
  auto options = parse_options_text(request->options_text);
  if (!options) return refuse(options.error());
  if (hooks.before_operation) hooks.before_operation();
  const MotorRequest motor_request{request->operation, inputs, *options};
  MotorResult<MotorOutput> result = guarded_run(motor_request);
  if (!result) return refuse(result.error());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  write_text(2, fmt::format("[tolvanesk] {} em {} ms\n", operation_name(request->operation), ms.count()));
  const std::vector<std::uint8_t> answer = frame_answer(*result);
  if (!write_all(1, answer.data(), answer.size())) return worker_exit_bad_request;
  return worker_exit_ok;
}

// ---- the command-line form ----

int usage(std::string_view why) {
  write_text(2, fmt::format("tolvanesk-motor: {}\n"
                            "uso: tolvanesk-motor run OPERACAO [--opcoes JSON] [--saida SAIDA.pdf] [ARQUIVO...]\n",
                            why));
  return worker_exit_usage;
}

int cli_refuse(const MotorError& e) {
  write_text(2, motor_error_line(e) + "\n");
  return worker_exit_refused;
}

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) {
    error = "não é um arquivo comum";
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(size) > max_input_bytes) {
    error = "grande demais";
    return std::nullopt;
  }
  in.seekg(0, std::ios::beg);
  bytes.resize(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    error = "a leitura falhou";
    return std::nullopt;
  }
  return bytes;
}

int run_command_line(int argc, char** argv, const WorkerHooks& hooks) {
  if (argc < 3) return usage("falta a operação");
  const std::optional<Operation> op = operation_by_name(argv[2]);
  if (!op) {
    write_text(2, "opcoes: operação desconhecida\n");
    return worker_exit_refused;
  }
  std::string options_text;
  std::optional<std::string> output_path;
  std::vector<std::string> paths;
  for (int i = 3; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--opcoes" || a == "--saida") {
      if (i + 1 >= argc) return usage(fmt::format("{} precisa de um valor", a));
      (a == "--opcoes" ? options_text : output_path.emplace()) = argv[++i];
    } else if (a.starts_with("--")) {
      return usage(fmt::format("opção desconhecida {}", a));
    } else {
      paths.emplace_back(a);
    }
  }
  std::vector<std::vector<std::uint8_t>> files;
  for (const std::string& p : paths) {
    std::string error;
    auto bytes = read_file(p, error);
    if (!bytes) {
      write_text(2, fmt::format("ilegivel: não deu para abrir: {}: {}\n", p, error));
      return worker_exit_refused;
    }
    files.push_back(std::move(*bytes));
  }
  if (auto count = check_input_count(*op, files.size()); !count) return cli_refuse(count.error());
  auto options = parse_options_text(options_text);
  if (!options) return cli_refuse(options.error());
  std::vector<ByteView> inputs(files.begin(), files.end());
  if (hooks.before_operation) hooks.before_operation();
  const MotorRequest request{*op, inputs, *options};
  MotorResult<MotorOutput> result = guarded_run(request);
  if (!result) return cli_refuse(result.error());
  write_text(1, result->report + "\n");
  if (result->pdf && output_path) {
    std::ofstream out(*output_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(result->pdf->data()), static_cast<std::streamsize>(result->pdf->size()));
    if (!out) {
      write_text(2, fmt::format("tolvanesk-motor: não deu para gravar {}\n", *output_path));
      return worker_exit_usage;
    }
  }
  return worker_exit_ok;
}

}  // namespace

std::vector<ByteView> WorkerRequest::inputs() const {
  std::vector<ByteView> out;
  out.reserve(sizes.size());
  std::size_t offset = 0;
  for (std::uint64_t s : sizes) {
    out.push_back(ByteView(body).subspan(offset, static_cast<std::size_t>(s)));
    offset += static_cast<std::size_t>(s);
  }
  return out;
}

std::expected<WorkerRequest, WorkerRequestError> read_worker_request(const ByteReader& read) {
  const auto malformed = [](std::string why) { return std::unexpected(WorkerRequestError{true, std::move(why)}); };
  const auto refused = [](const MotorError& e) { return std::unexpected(WorkerRequestError{false, motor_error_line(e)}); };
  // Reads n bytes into a growing buffer, so that a false length allocates
  // only what really arrives; answers false when reading failed.
  const auto read_into = [&read](auto& buffer, std::uint64_t n) -> bool {
    constexpr std::size_t chunk = 1 << 22;
    while (buffer.size() < n) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, n - buffer.size()));
      const std::size_t at = buffer.size();
      buffer.resize(at + want);
      const std::optional<std::size_t> got = read(reinterpret_cast<std::uint8_t*>(buffer.data()) + at, want);
      if (!got) return false;
      buffer.resize(at + *got);
      if (*got == 0) break;
    }
    return true;
  };
  std::vector<std::uint8_t> prefix;
  if (!read_into(prefix, 4)) return malformed("a leitura do pedido falhou");
  if (prefix.size() != 4) return malformed("sem o comprimento do cabeçalho");
  const std::uint32_t header_length = static_cast<std::uint32_t>(prefix[0]) | (static_cast<std::uint32_t>(prefix[1]) << 8) |
                                      (static_cast<std::uint32_t>(prefix[2]) << 16) |
                                      (static_cast<std::uint32_t>(prefix[3]) << 24);
  if (header_length > max_worker_header_bytes) return malformed("cabeçalho grande demais");
  std::string header;
  if (!read_into(header, header_length)) return malformed("a leitura do cabeçalho falhou");
  if (header.size() != header_length) return malformed("o cabeçalho acaba antes do comprimento");
  // The header is flat: an object of a string and a list of numbers.
  if (nests_deeper_than(header, 2)) return malformed("o cabeçalho não é um objeto JSON");
  const nlohmann::json h = nlohmann::json::parse(header, nullptr, false);
  if (h.is_discarded() || !h.is_object()) return malformed("o cabeçalho não é um objeto JSON");
  const nlohmann::json* op_name = member(h, "operacao");
  const nlohmann::json* options_text = member(h, "opcoes");
  const nlohmann::json* sizes_json = member(h, "tamanhos");
  if (op_name == nullptr || !op_name->is_string()) return malformed("falta \"operacao\"");
  if (options_text != nullptr && !options_text->is_string()) return malformed("\"opcoes\" precisa ser texto");
  if (sizes_json == nullptr || !sizes_json->is_array()) return malformed("falta a lista \"tamanhos\"");
  WorkerRequest request;
  for (const nlohmann::json& s : *sizes_json) {
    if (!s.is_number_unsigned()) return malformed("\"tamanhos\" precisa de números inteiros");
    request.sizes.push_back(s.get<std::uint64_t>());
  }
  const std::optional<Operation> op = operation_by_name(op_name->get_ref<const std::string&>());
  if (!op) return std::unexpected(WorkerRequestError{false, "opcoes: operação desconhecida"});
  request.operation = *op;
  if (options_text != nullptr) request.options_text = options_text->get<std::string>();
  if (request.sizes.size() > max_inputs_per_request) {
    return refused(option_error_from_string(fmt::format("de 1 a {} PDFs por pedido", max_inputs_per_request)));
  }
  // Inputs above the limit are refused before their bytes are read, so the
  // body is at most 100 × 200 MiB.
  std::uint64_t total = 0;
  for (std::uint64_t s : request.sizes) {
    if (s > max_input_bytes) return refused(motor_error(MotorErrorKind::GrandeDemais));
    total += s;
  }
  if (!read_into(request.body, total)) return malformed("a leitura dos arquivos falhou");
  std::vector<std::uint8_t> extra;
  if (!read_into(extra, 1)) return malformed("a leitura dos arquivos falhou");
  if (request.sizes.empty() && !extra.empty()) {
    return refused(option_error_from_string(fmt::format("de 1 a {} PDFs por pedido", max_inputs_per_request)));
  }
  if (request.body.size() != total || !extra.empty()) return refused(option_error("os tamanhos não batem com o corpo"));
  return request;
}

std::vector<std::uint8_t> encode_worker_request(std::string_view operation, std::string_view options_text,
                                                std::span<const std::uint64_t> sizes) {
  nlohmann::json h = {{"operacao", std::string(operation)},
                      {"opcoes", std::string(options_text)},
                      {"tamanhos", std::vector<std::uint64_t>(sizes.begin(), sizes.end())}};
  const std::string text = json_text(h);
  std::vector<std::uint8_t> out(4);
  const auto n = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

std::vector<std::uint8_t> frame_answer(const MotorOutput& output) {
  const std::size_t pdf_size = output.pdf ? output.pdf->size() : 0;
  std::vector<std::uint8_t> out;
  out.reserve(4 + output.report.size() + pdf_size);
  const std::uint32_t n = output.report.size() > std::numeric_limits<std::uint32_t>::max()
                              ? std::numeric_limits<std::uint32_t>::max()
                              : static_cast<std::uint32_t>(output.report.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), output.report.begin(), output.report.end());
  if (output.pdf) out.insert(out.end(), output.pdf->begin(), output.pdf->end());
  return out;
}

MotorResult<nlohmann::json> parse_options_text(std::string_view text) {
  if (is_blank(text)) return nlohmann::json::object();
  if (nests_deeper_than(text, max_options_depth)) {
    return std::unexpected(option_error_from_string(
        fmt::format("as opções não são JSON: arrays and objects nest deeper than {} levels", max_options_depth)));
  }
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(option_error_from_string("as opções não são JSON: " + parse_fault(e)));
  }
  if (!value.is_object()) return std::unexpected(option_error("as opções precisam ser um objeto JSON"));
  return value;
}

MotorResult<void> check_input_count(Operation op, std::size_t inputs) {
  const InputBounds b = operation_input_bounds(op);
  if (inputs >= b.fewest && inputs <= b.most) return {};
  if (b.fewest == b.most) {
    return std::unexpected(option_error_from_string(
        fmt::format("{} recebe {} PDF(s), não {}", operation_name(op), b.fewest, inputs)));
  }
  return std::unexpected(option_error_from_string(
      fmt::format("{} recebe de {} a {} PDFs, não {}", operation_name(op), b.fewest, b.most, inputs)));
}

int worker_main(int argc, char** argv, const WorkerHooks& hooks) {
  if (argc <= 1) return serve_standard_input(hooks);
  if (std::string_view(argv[1]) == "run") return run_command_line(argc, argv, hooks);
  return usage(fmt::format("comando desconhecido {}", argv[1]));
}

}  // namespace tolvanesk::motor
