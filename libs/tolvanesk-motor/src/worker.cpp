#include "tolvanesk-motor/worker.hpp"

#include "tolvanesk-motor/export_task.hpp"
#include "tolvanesk-motor/run_operation.hpp"

#include "planilha/planilha.hpp"

#include "base/file_bytes.hpp"
#include "base/timed_step.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace tolvanesk::motor {

namespace {

using SharedFiles = std::vector<std::shared_ptr<const std::vector<std::uint8_t>>>;

// Below this many bytes in all, input files are let go of at once: it
// takes less than starting a thread.
constexpr std::size_t release_aside_from = std::size_t{4} << 20;

// Lets go of the input files, which nothing reads once the operation has
// answered, on a thread of its own: handing a document of a hundred
// megabytes back to the system takes about as long as writing the answer
// beside it, which this thread does meanwhile. The thread is joined when
// the returned handle goes; where none is started (small files, or no
// thread to be had), the files go here and now.
std::jthread release_aside(SharedFiles files) {
  std::size_t bytes = 0;
  for (const auto& file : files) bytes += file ? file->size() : 0;
  if (bytes < release_aside_from) return {};
  try {
    return std::jthread([held = std::move(files)]() mutable { held.clear(); });
  } catch (const std::system_error&) {
    return {};
  }
}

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
  return base::write_all_bytes(fd, {static_cast<const std::uint8_t*>(data), n}).has_value();
}

void write_text(int fd, std::string_view text) { write_all(fd, text.data(), text.size()); }

// Runs the operation behind the crash guard and writes nothing.
MotorResult<MotorOutput> guarded_run(const MotorRequest& request) {
  try {
    return run_operation(request);
  } catch (const std::bad_alloc&) {
    // Running out of memory ends the worker; its caller sees the crash.
    throw;
  } catch (...) {
    return std::unexpected(motor_error(MotorErrorKind::Falhou, unexpected_engine_error(std::current_exception())));
  }
}

// Below this many bytes a document's answer is copied into the pipe: lending
// its pages saves less than waiting for the pipe to empty costs.
constexpr std::size_t lend_from = std::size_t{1} << 20;

// Waits until the pipe's reader has taken all it holds, or is gone.
void wait_until_read(int fd) {
  for (;;) {
    int left = 0;
    if (::ioctl(fd, FIONREAD, &left) != 0 || left <= 0) return;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// Below this many bytes an answer's pages are left for the worker's exit to
// free: a thread to free them as they go costs more than it saves.
constexpr std::size_t free_behind_from = std::size_t{8} << 20;

// Hands the pages of a lent answer that the pipe's reader has taken back to
// the system while the rest crosses, on a thread of its own: freeing the
// 23,000 pages of a 94 MB document took 8 to 12 ms, which the worker spent
// after its last byte was read and the shell spent waiting for it to end.
// Only bytes the reader has taken are let go of (those handed to the pipe,
// less what it still holds), in whole pages inside the answer and some
// megabytes at a time; those pages read as zeros afterwards, so nothing may
// read the answer once it is lent. The thread stops and is joined when this
// goes.
class FreedBehindReader {
 public:
  static constexpr std::size_t batch = std::size_t{4} << 20;

  explicit FreedBehindReader(ByteView pdf) : pdf_(pdf) {
    if (pdf.size() < free_behind_from) return;
    // The whole pages inside the answer, from its start: none it shares
    // with what lies before or after it.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(pdf.data());
    page_ = static_cast<std::size_t>(page);
    freed_to_ = static_cast<std::size_t>((start + page - 1) / page * page - start);
    last_page_end_ = static_cast<std::size_t>((start + pdf.size()) / page * page - start);
    if (last_page_end_ <= freed_to_) return;
    try {
      thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
    } catch (const std::system_error&) {
    }
  }
  FreedBehindReader(const FreedBehindReader&) = delete;
  FreedBehindReader& operator=(const FreedBehindReader&) = delete;

  // After `n` more bytes of the answer went into the pipe.
  void lent(std::size_t n) { lent_.fetch_add(n, std::memory_order_release); }

 private:
  void run(const std::stop_token& stop) {
    const auto start = reinterpret_cast<std::uintptr_t>(pdf_.data());
    while (!stop.stop_requested() && freed_to_ < last_page_end_) {
      // What was lent is read before what the pipe holds, so that bytes
      // lent in between count as not yet taken (as do the answer's head
      // and anything else the pipe holds).
      const std::size_t lent = lent_.load(std::memory_order_acquire);
      int held = 0;
      if (::ioctl(1, FIONREAD, &held) != 0 || held < 0) return;
      const std::size_t taken = lent - std::min(lent, static_cast<std::size_t>(held));
      // The pages wholly taken, up to the answer's last whole page (none
      // while what was taken ends before the first of them).
      const std::uintptr_t taken_to = (start + taken) / page_ * page_;
      const std::size_t end =
          taken_to > start + freed_to_ ? std::min(last_page_end_, static_cast<std::size_t>(taken_to - start)) : freed_to_;
      if (end > freed_to_ && (end - freed_to_ >= batch || end == last_page_end_)) {
        (void)::madvise(const_cast<std::uint8_t*>(pdf_.data()) + freed_to_, end - freed_to_, MADV_DONTNEED);
        freed_to_ = end;
        continue;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  ByteView pdf_;
  std::atomic<std::size_t> lent_{0};
  // Offsets from the answer's start, page boundaries in memory.
  std::size_t freed_to_ = 0;
  std::size_t last_page_end_ = 0;
  std::size_t page_ = 4096;
  std::jthread thread_;
};

// A long document goes into a pipe on standard output by its pages rather
// than copied (base::lend_to_pipe), which takes a third or so off crossing
// it. The pipe then holds this process's pages until the shell reads them,
// and whatever this process does afterwards may free that memory and write
// over it, so the answer ends only once the pipe is empty. The pages the
// shell has read are freed meanwhile (FreedBehindReader). False where it
// failed; `lent` false where nothing was lent (no pipe, or one that takes
// no pages), and the caller then writes the bytes.
bool lend_answer(ByteView pdf, bool& lent) {
  lent = false;
  if (pdf.size() < lend_from) return true;
  std::optional<FreedBehindReader> freed;
  std::size_t at = 0;
  while (at < pdf.size()) {
    const auto n = base::lend_to_pipe(1, pdf.subspan(at), true);
    if (!n) {
      // No pipe, or one that takes no pages: copied instead.
      if (at == 0 && n.error() != std::errc::broken_pipe) return true;
      lent = true;
      return false;
    }
    if (!freed) freed.emplace(pdf);
    at += *n;
    freed->lent(*n);
    lent = true;
  }
  wait_until_read(1);
  return true;
}

// The framed answer on standard output: its head, then the document's bytes
// from where they are (a copy of a long document into one answer would cost
// as much as writing it). A long document's bytes are given up as they go:
// nothing reads them afterwards.
int write_answer(std::string_view report, ByteView pdf) {
  const std::vector<std::uint8_t> head = answer_head(report);
  if (!write_all(1, head.data(), head.size())) return worker_exit_bad_request;
  bool lent = false;
  if (!lend_answer(pdf, lent)) return worker_exit_bad_request;
  if (!lent && !write_all(1, pdf.data(), pdf.size())) return worker_exit_bad_request;
  return worker_exit_ok;
}

// What an export answers: its report (empty for a whole file; the pages it
// holds only in part otherwise), then the exported file.
int answer_export(const ExportedFile& file) { return write_answer(export_report(file), file.bytes); }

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
  base::widen_pipe(0);
  base::widen_pipe(1);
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
  if (request->export_job) {
    if (hooks.before_operation) hooks.before_operation();
    auto exported = run_export(request->files.front(), *request->export_job, hooks.write_zip_entry);
    if (!exported) return refuse(exported.error());
    return answer_export(*exported);
  }
  if (auto checked = check_inputs(request->operation, inputs); !checked) return refuse(checked.error());
  auto options = parse_options_text(request->options_text);
  if (!options) return refuse(options.error());
  if (hooks.before_operation) hooks.before_operation();
  const MotorRequest motor_request{request->operation, request->files, *options};
  MotorResult<MotorOutput> result = guarded_run(motor_request);
  if (!result) return refuse(result.error());
  const std::jthread released = release_aside(std::move(request->files));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  write_text(2, fmt::format("[tolvanesk] {} em {} ms\n", operation_name(request->operation), ms.count()));
  return write_answer(result->report, result->pdf ? ByteView(*result->pdf) : ByteView());
}

// ---- the command-line form ----

int usage(std::string_view why) {
  write_text(2, fmt::format("tolvanesk-motor: {}\n{}", why, worker_usage()));
  return worker_exit_usage;
}

int cli_refuse(const MotorError& e) {
  write_text(2, motor_error_line(e) + "\n");
  return worker_exit_refused;
}

// A whole input file, read as base reads files (one call of its size, its
// pages mapped at once), or the reason in the worker's words.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path, std::string& error) {
  auto bytes = base::read_file_bytes(path, max_input_bytes);
  if (bytes) return std::move(*bytes);
  if (bytes.error() == std::errc::file_too_large) {
    error = "grande demais";
  } else if (bytes.error() == std::errc::is_a_directory) {
    error = "não é um arquivo comum";
  } else {
    error = std::strerror(bytes.error().value());
  }
  return std::nullopt;
}

// The pages the system keeps of the file a --saida replaces, let go of on
// a thread of its own while the new document is written: the rename frees
// them otherwise, once the writing is done, which took 3 to 15 ms more of
// replacing a document of 94 MB, the more the quieter the machine (and the
// pages freed meanwhile serve the new file's). Only a regular file of one
// name and a few megabytes, which the rename takes away; one written over
// in place (with other names), or what is not a file, is left as it is.
// The thread is joined when the returned handle goes.
std::jthread let_go_of_replaced(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      static_cast<std::uint64_t>(st.st_size) < release_aside_from) {
    return {};
  }
  try {
    return std::jthread([path] {
      const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return;
      struct stat opened {};
      const bool regular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
      if (regular) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    });
  } catch (const std::system_error&) {
    return {};
  }
}

// Writes the answer's document to --saida: replaced whole, never left
// empty or half written (base::replace_file_bytes). A failure is told on
// standard error, with where the new document stayed when the old file
// could not be written over.
bool write_output(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::jthread let_go = let_go_of_replaced(path);
  const auto written = base::replace_file_bytes(path, bytes, {});
  if (written) return true;
  if (written.error().kept_in.empty()) {
    write_text(2, fmt::format("tolvanesk-motor: não deu para gravar {}\n", path));
  } else {
    write_text(2, fmt::format("tolvanesk-motor: não deu para gravar {}; o documento novo ficou em {}\n", path, written.error().kept_in));
  }
  return false;
}

int export_command_line(int argc, char** argv, const WorkerHooks& hooks) {
  if (argc < 3) return usage("falta o formato");
  const std::optional<ExportFormat> format = export_format_by_name(argv[2]);
  if (!format) return usage(fmt::format("formato desconhecido {}", argv[2]));
  ExportJob job{*format, {}, std::nullopt};
  std::optional<std::string> name, output_path;
  std::vector<std::string> paths;
  for (int i = 3; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--nome" || a == "--idioma" || a == "--saida") {
      if (i + 1 >= argc) return usage(fmt::format("{} precisa de um valor", a));
      const std::string value = argv[++i];
      if (a == "--nome") {
        name = value;
      } else if (a == "--saida") {
        output_path = value;
      } else if (is_export_language_tag(value)) {
        job.language = value;  // any other value counts as none, as in the shell
      }
    } else if (a.starts_with("--")) {
      return usage(fmt::format("opção desconhecida {}", a));
    } else {
      paths.emplace_back(a);
    }
  }
  if (!output_path) return usage("falta --saida");
  if (paths.size() != 1) return usage("a exportação leva um PDF");
  job.name = name ? *name : std::filesystem::path(paths.front()).filename().string();
  std::string error;
  auto bytes = read_file(paths.front(), error);
  if (!bytes) {
    write_text(2, fmt::format("ilegivel: não deu para abrir: {}: {}\n", paths.front(), error));
    return worker_exit_refused;
  }
  if (hooks.before_operation) hooks.before_operation();
  auto exported = run_export(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), job, hooks.write_zip_entry);
  if (!exported) return cli_refuse(exported.error());
  if (!write_output(*output_path, exported->bytes)) {
    return worker_exit_usage;
  }
  write_text(1, fmt::format("{} ({} bytes)\n", *output_path, exported->bytes.size()));
  // A file that left content out says which pages, as the shell's answer does.
  if (!exported->incomplete_pages.empty() || !exported->picture_pages.empty() ||
      !exported->unreadable_pages.empty()) {
    write_text(1, export_report(*exported) + "\n");
  }
  return worker_exit_ok;
}

int tables_command_line(int argc, char** argv, const WorkerHooks& hooks) {
  if (argc != 3 || std::string_view(argv[2]).starts_with("--")) return usage("tabelas leva um PDF");
  std::string error;
  auto bytes = read_file(argv[2], error);
  if (!bytes) {
    write_text(2, fmt::format("ilegivel: não deu para abrir: {}: {}\n", argv[2], error));
    return worker_exit_refused;
  }
  if (hooks.before_operation) hooks.before_operation();
  auto lines = run_table_detection(*bytes, std::filesystem::path(argv[2]).filename().string());
  if (!lines) return cli_refuse(lines.error());
  for (const std::string& line : *lines) write_text(1, line + "\n");
  return worker_exit_ok;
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
  // The files are shared with the operation, which keeps them for its
  // documents instead of copies.
  SharedFiles files;
  for (const std::string& p : paths) {
    const base::TimedStep step("ler");
    std::string error;
    auto bytes = read_file(p, error);
    if (!bytes) {
      write_text(2, fmt::format("ilegivel: não deu para abrir: {}: {}\n", p, error));
      return worker_exit_refused;
    }
    files.push_back(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)));
  }
  // "@FILE" names a file that holds the options: a long list of lines
  // passes the limit of one argument. No JSON text starts with "@".
  if (options_text.starts_with('@')) {
    std::string error;
    const std::string path = options_text.substr(1);
    auto bytes = read_file(path, error);
    if (!bytes) {
      write_text(2, fmt::format("ilegivel: não deu para abrir: {}: {}\n", path, error));
      return worker_exit_refused;
    }
    options_text.assign(bytes->begin(), bytes->end());
  }
  std::vector<ByteView> inputs;
  for (const auto& file : files) inputs.emplace_back(*file);
  if (auto checked = check_inputs(*op, inputs); !checked) return cli_refuse(checked.error());
  auto options = parse_options_text(options_text);
  if (!options) return cli_refuse(options.error());
  if (hooks.before_operation) hooks.before_operation();
  const MotorRequest request{*op, files, *options};
  MotorResult<MotorOutput> result = guarded_run(request);
  if (!result) return cli_refuse(result.error());
  const std::jthread released = release_aside(std::move(files));
  write_text(1, result->report + "\n");
  if (result->pdf && output_path) {
    const base::TimedStep step("salvar");
    if (!write_output(*output_path, *result->pdf)) {
      return worker_exit_usage;
    }
  }
  return worker_exit_ok;
}

}  // namespace

void use_worker_heap_settings() {
  // A page's walk takes and frees buffers of a few hundred kilobytes. With
  // the C library's pad of 128 KiB the top of the heap goes back to the
  // system after every page and is faulted in again for the next one (a
  // third of the time of a survey of 400 text pages); 4 MiB kept serve them.
  // Setting the pad stops the library from raising its thresholds as it
  // sees large blocks freed, so they are set to the highest it would raise
  // them to: blocks under 32 MiB (page rasters, decoded images) come from
  // the heap and are used again rather than mapped afresh each time. The
  // worker answers one request and ends, so what the heap keeps is not held
  // for long.
  ::mallopt(M_TOP_PAD, 4 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

const char* worker_usage() {
  return "uso: tolvanesk-motor run OPERACAO [--opcoes JSON|@ARQUIVO] [--saida SAIDA.pdf] [ARQUIVO...]\n"
         "     tolvanesk-motor exportar FORMATO [--nome NOME] [--idioma TAG] --saida SAIDA "
         "ARQUIVO.pdf\n"
         "     tolvanesk-motor tabelas ARQUIVO.pdf\n"
         "     tolvanesk-motor < PEDIDO   (um pedido do programa na entrada padrão)\n";
}

int worker_main(int argc, char** argv, const WorkerHooks& hooks) {
  if (argc <= 1) return serve_standard_input(hooks);
  if (std::string_view(argv[1]) == "run") return run_command_line(argc, argv, hooks);
  if (std::string_view(argv[1]) == "exportar") return export_command_line(argc, argv, hooks);
  if (std::string_view(argv[1]) == "tabelas") return tables_command_line(argc, argv, hooks);
  return usage(fmt::format("comando desconhecido {}", argv[1]));
}

}  // namespace tolvanesk::motor
