/*
 * Frames and checks the messages exchanged with a worker: a little-endian 32-bit length, then JSON
 * or a report, then raw file bytes. The encoders build only the length and header of a request,
 * and read_worker_request takes that header and the files from a byte reader, refusing bad counts
 * and sizes before it reads any file. The input checks and the options parser work on data already
 * in memory and do not run as part of that read. Answers use the same length prefix, with the PDF
 * as whatever follows the report.
 */
#include "motor-protocol/protocol.hpp"

#include "base/file_bytes.hpp"
#include "base/utf8.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace tolvanesk::motor {

namespace {

// Shifting gives the same bytes on any host: 258 is written as 02 01 00 00.
void put_u32_le(std::vector<std::uint8_t>& out, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
}

// Reads exactly four bytes, so the caller must have checked that they are there. Each byte is
// widened before its shift; left as a promoted int, a byte of 0x80 or more shifted by 24 would
// reach the sign bit.
std::uint32_t get_u32_le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

MotorError too_many_inputs() {
  return option_error_from_string(fmt::format("de 1 a {} PDFs por pedido", max_inputs_per_request));
}

// The shift by 20 turns bytes into whole mebibytes for the message.
MotorError options_too_large() {
  return option_error_from_string(fmt::format("as opções passam de {} MB", max_options_bytes >> 20));
}

// The JSON reader's own description of a fault, without its exception tag
// and without the text it last read: that is a piece of the options, which
// may be a password.
std::string parse_fault(const std::exception& e) {
  // The view points into the exception's own text and is copied into a string only at the return,
  // while the exception is still alive.
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    const std::size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  if (const std::size_t read = what.find("; last read: "); read != std::string_view::npos) {
    what = what.substr(0, read);
  }
  return std::string(what);
}

// The header written compactly after its length.
MotorResult<std::vector<std::uint8_t>> framed_header(const nlohmann::json& h) {
  // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
  // would throw from dump instead.
  const std::string text = h.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Measured after escaping, since a quote in the options takes two bytes here. The limit also
  // keeps the length within the 32 bits of the prefix.
  if (text.size() > max_worker_header_bytes) return std::unexpected(options_too_large());
  std::vector<std::uint8_t> out;
  out.reserve(4 + text.size());
  put_u32_le(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// The fields of an export header; the reason when one is wrong.
std::expected<ExportJob, std::string> read_export_fields(const nlohmann::json& h) {
  // The caller must have seen that "exportar" is present, because this iterator is dereferenced
  // without a test against end. The other two fields may be absent, but when present they must be
  // strings; null is refused as well.
  const auto format = h.find("exportar");
  const auto name = h.find("nome");
  const auto language = h.find("idioma");
  if (!format->is_string()) return std::unexpected(std::string("\"exportar\" precisa ser texto"));
  if (name != h.end() && !name->is_string()) return std::unexpected(std::string("\"nome\" precisa ser texto"));
  if (language != h.end() && !language->is_string()) return std::unexpected(std::string("\"idioma\" precisa ser texto"));
  ExportJob job;
  const std::optional<ExportFormat> f = export_format_by_name(format->get_ref<const std::string&>());
  if (!f) return std::unexpected(std::string("formato desconhecido"));
  job.format = *f;
  if (name != h.end()) job.name = name->get<std::string>();
  if (language != h.end()) job.language = language->get<std::string>();
  return job;
}

}  // namespace

// Counts open brackets outside strings in one pass, without recursion or parsing. It does not
// match kinds or report broken JSON: "[}" passes here and is left to the parser. With limit 2,
// "[[[" answers true at the third bracket, while brackets inside a quoted string count for
// nothing.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is skipped whatever it is, so an escaped quote does not
      // end the string.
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
      // Raised before the comparison, so a depth equal to the limit is still allowed.
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// ---- the request ----

MotorResult<std::vector<std::uint8_t>> encode_worker_request(std::string_view operation, std::string_view options_text,
                                                             std::span<const std::uint64_t> sizes) {
  // Checked on the raw text, before it is copied into the JSON value and escaped.
  if (auto size = check_options_size(options_text.size()); !size) return std::unexpected(size.error());
  const nlohmann::json h = {{"operacao", std::string(operation)},
                            {"opcoes", std::string(options_text)},
                            {"tamanhos", std::vector<std::uint64_t>(sizes.begin(), sizes.end())}};
  return framed_header(h);
}

// The header always lists one size, which the reader insists on for an export. The caller sends
// the PDF bytes after what this returns.
MotorResult<std::vector<std::uint8_t>> encode_export_request(const ExportJob& job, std::uint64_t pdf_size) {
  nlohmann::json h = {{"exportar", std::string(export_format_info(job.format).name)},
                      {"nome", job.name},
                      {"tamanhos", std::vector<std::uint64_t>{pdf_size}}};
  // Left out rather than written as null, because the reader accepts only a string under this key.
  if (job.language) h["idioma"] = *job.language;
  return framed_header(h);
}

// The views borrow the buffers that files holds, so they are valid only while those buffers are
// kept alive.
std::vector<ByteView> WorkerRequest::inputs() const {
  std::vector<ByteView> views;
  views.reserve(files.size());
  for (const auto& file : files) views.emplace_back(*file);
  return views;
}

// Consumes the stream strictly in order: four length bytes, the header, then the files back to
// back. A failure can leave the stream partly read, so the reader cannot be used for another
// request after one.
std::expected<WorkerRequest, WorkerRequestError> read_worker_request(const ByteReader& read) {
  // The flag set to true marks a request whose framing or header cannot be understood, or whose
  // reading failed. The second helper marks one that was understood but turned down, and carries
  // the error line as its text.
  const auto malformed = [](std::string why) { return std::unexpected(WorkerRequestError{true, std::move(why)}); };
  const auto refused = [](const MotorError& e) { return std::unexpected(WorkerRequestError{false, motor_error_line(e)}); };
  // Reads n bytes into a buffer that grows as they come, so that a false
  // length fills only what really arrives (the room a file's buffer reserves
  // for its declared size is only reserved, and mapped only a little ahead
  // of what came); answers false when reading failed.
  const auto read_into = [&read](auto& buffer, std::uint64_t n) -> bool {
    constexpr std::size_t chunk = 1 << 22;
    const std::uint64_t goal = buffer.size() + n;
    // A file's buffer holds the room: its pages are mapped in large steps
    // ahead of the reads, rather than one fault at a time as each step is
    // cleared.
    std::optional<base::PagesAhead> pages;
    // The buffers for the prefix and for the trailing byte have no room reserved, so they skip the
    // mapping ahead.
    if (buffer.capacity() >= goal)
      pages.emplace(buffer.data() + buffer.size(), static_cast<std::size_t>(n));
    const std::size_t first = buffer.size();
    while (buffer.size() < goal) {
      // When each read is filled, a file of 9 MiB comes in steps of 4, 4 and 1 MiB.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, goal - buffer.size()));
      const std::size_t at = buffer.size();
      if (pages) pages->begin_step(at - first, want);
      buffer.resize(at + want);
      // The address is taken after the resize, which may have moved the buffer.
      const std::optional<std::size_t> got = read(reinterpret_cast<std::uint8_t*>(buffer.data()) + at, want);
      if (!got) return false;
      // A short read drops the unfilled tail, and the next turn continues from there. The minimum
      // keeps a reader that reports more than it was asked for from growing the buffer past the
      // step.
      buffer.resize(at + std::min(*got, want));
      // Zero bytes means the end of the data and is not a failure here: the lambda answers true
      // with a short buffer, so each caller has to compare sizes itself.
      if (*got == 0) break;
    }
    return true;
  };
  std::vector<std::uint8_t> prefix;
  if (!read_into(prefix, 4)) return malformed("a leitura do pedido falhou");
  if (prefix.size() != 4) return malformed("sem o comprimento do cabeçalho");
  const std::uint32_t header_length = get_u32_le(prefix.data());
  // Refused before any header byte is requested.
  if (header_length > max_worker_header_bytes) return malformed("cabeçalho grande demais");
  std::string header;
  if (!read_into(header, header_length)) return malformed("a leitura do cabeçalho falhou");
  if (header.size() != header_length) return malformed("o cabeçalho acaba antes do comprimento");
  // The header is flat: an object of a string and a list of numbers.
  if (nests_deeper_than(header, 2)) return malformed("o cabeçalho não é um objeto JSON");
  // The last argument turns exceptions off; a parse failure comes back as a discarded value.
  const nlohmann::json h = nlohmann::json::parse(header, nullptr, false);
  if (h.is_discarded() || !h.is_object()) return malformed("o cabeçalho não é um objeto JSON");
  const auto op_name = h.find("operacao");
  const auto options_text = h.find("opcoes");
  const auto sizes_json = h.find("tamanhos");
  std::optional<ExportJob> export_job;
  // An export takes precedence: when "exportar" is present, "operacao" is never looked at.
  if (h.contains("exportar")) {
    auto job = read_export_fields(h);
    if (!job) return malformed(std::move(job.error()));
    if (sizes_json == h.end() || !sizes_json->is_array() || sizes_json->size() != 1) {
      return malformed("uma exportação leva um PDF");
    }
    export_job = std::move(*job);
  } else if (op_name == h.end() || !op_name->is_string()) {
    return malformed("falta \"operacao\"");
  }
  if (options_text != h.end() && !options_text->is_string()) return malformed("\"opcoes\" precisa ser texto");
  if (sizes_json == h.end() || !sizes_json->is_array()) return malformed("falta a lista \"tamanhos\"");
  // The count first, so that a long list is never copied.
  if (sizes_json->size() > max_inputs_per_request) return refused(too_many_inputs());
  WorkerRequest request;
  request.sizes.reserve(sizes_json->size());
  for (const nlohmann::json& s : *sizes_json) {
    // A negative or fractional number fails here as malformed, so -1 cannot turn into a huge
    // unsigned size.
    if (!s.is_number_unsigned()) return malformed("\"tamanhos\" precisa de números inteiros");
    request.sizes.push_back(s.get<std::uint64_t>());
  }
  if (export_job) {
    request.export_job = std::move(export_job);
  } else {
    const std::optional<Operation> op = operation_by_name(op_name->get_ref<const std::string&>());
    if (!op) return std::unexpected(WorkerRequestError{false, "opcoes: operação desconhecida"});
    request.operation = *op;
    if (options_text != h.end()) request.options_text = options_text->get<std::string>();
  }
  if (auto size = check_options_size(request.options_text.size()); !size) return refused(size.error());
  // Inputs above the limit are refused before their bytes are read, so the
  // body is at most 100 × 200 MiB.
  if (auto declared = check_declared_sizes(request.sizes); !declared) return refused(declared.error());
  // The files, each read into its own buffer, and one byte more that shows
  // whether anything follows them.
  request.files.reserve(request.sizes.size());
  // After one short file the stream has ended, so the files left are added empty without another
  // read, and the request is refused once the loop is over.
  bool ended_early = false;
  for (const std::uint64_t size : request.sizes) {
    std::vector<std::uint8_t> file;
    if (!ended_early) {
      // Needed for read_into to map pages ahead; the size has already been held to the limit
      // above.
      file.reserve(static_cast<std::size_t>(size));
      if (!read_into(file, size)) return malformed("a leitura dos arquivos falhou");
      ended_early = file.size() < size;
    }
    request.files.push_back(std::make_shared<const std::vector<std::uint8_t>>(std::move(file)));
  }
  std::vector<std::uint8_t> after;
  if (!ended_early && !read_into(after, 1)) return malformed("a leitura dos arquivos falhou");
  // Sizes {4} with a body of five bytes leave one byte in after and are refused. With no sizes at
  // all, any body byte gives the message about the count instead.
  if (ended_early || !after.empty()) {
    return refused(request.sizes.empty() ? too_many_inputs() : option_error("os tamanhos não batem com o corpo"));
  }
  return request;
}

// ---- the checks of a request ----

MotorResult<void> check_options_size(std::uint64_t bytes) {
  if (bytes > max_options_bytes) return std::unexpected(options_too_large());
  return {};
}

MotorResult<void> check_declared_sizes(std::span<const std::uint64_t> sizes) {
  if (sizes.size() > max_inputs_per_request) return std::unexpected(too_many_inputs());
  for (std::uint64_t s : sizes) {
    if (s > max_input_bytes) return std::unexpected(motor_error(MotorErrorKind::GrandeDemais));
  }
  return {};
}

// Cuts a body already in memory by the declared sizes, without copying: the views point into body,
// which must outlive them. The sizes have to cover it exactly, and a size of zero gives an empty
// view.
MotorResult<std::vector<ByteView>> split_inputs(ByteView body, std::span<const std::uint64_t> sizes) {
  if (sizes.empty() && !body.empty()) return std::unexpected(too_many_inputs());
  if (sizes.size() > max_inputs_per_request) return std::unexpected(too_many_inputs());
  std::vector<ByteView> out;
  out.reserve(sizes.size());
  std::size_t start = 0;
  for (std::uint64_t size : sizes) {
    // Compares with what is left instead of adding to start, which could overflow for a huge size.
    // Sizes {3, 4} over five bytes pass the first turn, then 4 > 2 is refused.
    if (size > body.size() - start) return std::unexpected(option_error("os tamanhos não batem com o corpo"));
    out.push_back(body.subspan(start, static_cast<std::size_t>(size)));
    start += static_cast<std::size_t>(size);
  }
  if (start != body.size()) return std::unexpected(option_error("os tamanhos não batem com o corpo"));
  return out;
}

// Both bounds are inclusive. Equal bounds get a message with one number; juntar with one file is
// told it takes from 2 to 100.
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

bool has_pdf_signature(ByteView bytes) {
  static constexpr std::uint8_t mark[] = {'%', 'P', 'D', 'F', '-'};
  // The mark may begin at offsets 0 to 1023, so up to 1023 bytes of leading junk are tolerated.
  // The second condition keeps the comparison inside the data and makes anything under five bytes
  // answer false.
  for (std::size_t i = 0; i < 1024 && i + 5 <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, mark, 5) == 0) return true;
  }
  return false;
}

// The count comes first, then each file in order, its size before its signature. The first fault
// found decides the error, so a wrong count hides a file that is not a PDF.
MotorResult<void> check_inputs(Operation op, std::span<const ByteView> inputs) {
  if (auto count = check_input_count(op, inputs.size()); !count) return count;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].size() > max_input_bytes) return std::unexpected(motor_error(MotorErrorKind::GrandeDemais));
    if (operation_checks_pdf_signature(op, i) && !has_pdf_signature(inputs[i])) {
      return std::unexpected(motor_error(MotorErrorKind::NaoEPdf));
    }
  }
  return {};
}

MotorResult<nlohmann::json> parse_options_text(std::string_view text) {
  if (auto size = check_options_size(text.size()); !size) return std::unexpected(size.error());
  // Blank options mean no options, so callers get an empty object rather than a parse error.
  if (base::is_blank(text)) return nlohmann::json::object();
  // Runs before the parser, so text nested too deeply never becomes a JSON value.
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

// ---- the answer ----

namespace {

// Room for the bytes to follow is reserved at once, so that appending the PDF does not reallocate.
std::vector<std::uint8_t> answer_with_room(std::string_view report, std::size_t after) {
  std::vector<std::uint8_t> out;
  out.reserve(4 + report.size() + after);
  put_u32_le(out, static_cast<std::uint32_t>(std::min<std::size_t>(report.size(), std::numeric_limits<std::uint32_t>::max())));
  out.insert(out.end(), report.begin(), report.end());
  return out;
}

}  // namespace

// Gives the same bytes as frame_answer with an empty PDF, so a sender can write this first and the
// PDF after it.
std::vector<std::uint8_t> answer_head(std::string_view report) { return answer_with_room(report, 0); }

std::vector<std::uint8_t> frame_answer(std::string_view report, ByteView pdf) {
  std::vector<std::uint8_t> out = answer_with_room(report, pdf.size());
  out.insert(out.end(), pdf.begin(), pdf.end());
  return out;
}

// Both parts of the result are views into answer, which must outlive them. In an 11-byte answer
// with n = 2, the report is bytes 4 and 5 and the PDF the last five; no bytes after the report
// means an empty PDF.
std::optional<WorkerAnswer> read_answer(ByteView answer) {
  if (answer.size() < 4) return std::nullopt;
  const std::uint32_t n = get_u32_le(answer.data());
  // The subtraction cannot wrap, because shorter answers have already returned.
  if (n > answer.size() - 4) return std::nullopt;
  return WorkerAnswer{std::string_view(reinterpret_cast<const char*>(answer.data() + 4), n), answer.subspan(4 + std::size_t{n})};
}

// Splits at the first ": " only, so "opcoes: sem o PDF: de novo" keeps "sem o PDF: de novo" as its
// text. A line without that separator or with an unknown code gives nothing.
std::optional<RefusalLine> read_refusal_line(std::string_view line) {
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<MotorErrorKind> kind = motor_error_kind_by_code(line.substr(0, colon));
  if (!kind) return std::nullopt;
  return RefusalLine{*kind, std::string(line.substr(colon + 2))};
}

}  // namespace tolvanesk::motor
