#pragma once

#include "motor-protocol/export_format.hpp"
#include "motor-protocol/motor_error.hpp"
#include "motor-protocol/operation.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the shell and the engine worker say to each other, and the checks of a
// request that both sides make with the same rules and texts.
//
// The request, on the worker's standard input:
//   u32 little-endian length H, then H bytes of a JSON object header
//     {"operacao": NAME, "opcoes": OPTIONS JSON TEXT, "tamanhos": [SIZE, ...]}
//   or, for an export of one PDF,
//     {"exportar": FORMAT, "nome": NAME, "idioma": TAG, "tamanhos": [SIZE]}
//   ("nome" and "idioma" optional), then the input files back to back,
//   exactly as many bytes as the sizes add up to, and nothing after them.
// The answer on its standard output:
//   exit 0: u32 little-endian report length (saturated at 4294967295), the
//           compact JSON report, the bytes of the new PDF (of the exported
//           file) when there is one; for an operation standard error gets
//           the line "[tolvanesk] NAME em MS ms";
//   exit 2: the refusal "codigo: texto" (UTF-8, no line feed);
//   exit 3: a request that does not follow this form; standard error says
//           why and standard output is empty.
// A worker killed by a signal crashed inside the engine.
namespace tolvanesk::motor {

using ByteView = std::span<const std::uint8_t>;

inline constexpr int worker_exit_ok = 0;
inline constexpr int worker_exit_refused = 2;
inline constexpr int worker_exit_bad_request = 3;
inline constexpr int worker_exit_usage = 64;

// The largest input file, 200 MiB.
inline constexpr std::uint64_t max_input_bytes = 209715200;

// The largest options text, 16 MiB.
inline constexpr std::size_t max_options_bytes = std::size_t{16} << 20;

// The largest request header: the options once escaped (every character may
// take two) with room for the names and sizes.
inline constexpr std::uint32_t max_worker_header_bytes = 2 * max_options_bytes + (std::uint32_t{64} << 10);

// The deepest nesting of arrays and objects in the options.
inline constexpr std::size_t max_options_depth = 128;

// Whether arrays and objects nest deeper than the limit, strings skipped.
bool nests_deeper_than(std::string_view json_text, std::size_t limit);

// ---- the request ----

// The length prefix and the header of a request for the operation of that
// name; the files follow. Refused (kind opcoes) when the options pass
// max_options_bytes or the header would pass max_worker_header_bytes.
MotorResult<std::vector<std::uint8_t>> encode_worker_request(std::string_view operation, std::string_view options_text,
                                                             std::span<const std::uint64_t> sizes);

// What an export request carries besides its PDF.
struct ExportJob {
  ExportFormat format = ExportFormat::Word;
  std::string name;                     // the document's file name as the page gave it
  std::optional<std::string> language;  // a tag the shell kept

  friend bool operator==(const ExportJob&, const ExportJob&) = default;
};

// The length prefix and the header of an export of one PDF of that size;
// the PDF follows.
MotorResult<std::vector<std::uint8_t>> encode_export_request(const ExportJob& job, std::uint64_t pdf_size);

// A request as read from the stream, before its options are parsed.
struct WorkerRequest {
  // An export instead of an operation: `operation` and the options are then
  // not used, and the one input is the PDF.
  std::optional<ExportJob> export_job;
  Operation operation = Operation::Recursos;
  std::string options_text;
  std::vector<std::uint64_t> sizes;
  // The files, each in a buffer of its own, which an operation can keep for
  // its document instead of a copy.
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> files;

  // Views of the files.
  std::vector<ByteView> inputs() const;
};

struct WorkerRequestError {
  bool malformed = false;  // true: not a request (exit 3); false: a refusal (exit 2)
  std::string text;        // the reason, or the refusal "codigo: texto"
};

// Reads up to n bytes into out; answers how many (0 at the end), or
// nothing when reading failed.
using ByteReader = std::function<std::optional<std::size_t>(std::uint8_t* out, std::size_t n)>;

// Reads one request: never more than the header's sizes and one byte that
// shows whether anything follows. The count of sizes and every size are
// checked before any file byte is read.
std::expected<WorkerRequest, WorkerRequestError> read_worker_request(const ByteReader& read);

// ---- the checks of a request ----

// An options text of that many bytes against max_options_bytes: "as opções
// passam de 16 MB".
MotorResult<void> check_options_size(std::uint64_t bytes);

// The sizes of the input files before any of their bytes: at most
// max_inputs_per_request of them ("de 1 a 100 PDFs por pedido"), each at
// most max_input_bytes (grande-demais).
MotorResult<void> check_declared_sizes(std::span<const std::uint64_t> sizes);

// The body split by the sizes into views. No sizes with a non-empty body, or
// more than max_inputs_per_request sizes: "de 1 a 100 PDFs por pedido"; sizes
// that do not end exactly at the end of the body: "os tamanhos não batem com
// o corpo".
MotorResult<std::vector<ByteView>> split_inputs(ByteView body, std::span<const std::uint64_t> sizes);

// The input-count rule of the operation, with its refusal texts.
MotorResult<void> check_input_count(Operation op, std::size_t inputs);

// Whether "%PDF-" starts at an offset from 0 to 1023 and lies inside.
bool has_pdf_signature(ByteView bytes);

// The inputs' checks in order: their count, then each input's size
// (grande-demais) and, where the operation asks, its signature (nao-e-pdf).
MotorResult<void> check_inputs(Operation op, std::span<const ByteView> inputs);

// The options text read as the operations receive it: blank is an empty
// object; otherwise at most max_options_bytes of one JSON value that must be
// an object.
MotorResult<nlohmann::json> parse_options_text(std::string_view text);

// ---- the answer ----

// The answer framing of a successful operation.
std::vector<std::uint8_t> frame_answer(std::string_view report, ByteView pdf);

// What comes before the PDF in that framing (the report's length and the
// report): a writer sends it and then the PDF bytes where they are, without
// copying a large document into one answer.
std::vector<std::uint8_t> answer_head(std::string_view report);

// The answer framing read back: the report and the PDF bytes; nothing when
// the buffer is not a framed answer.
struct WorkerAnswer {
  std::string_view report;
  ByteView pdf;
};
std::optional<WorkerAnswer> read_answer(ByteView answer);

// A refusal line "codigo: texto" split at its first ": ", the code one of the
// thirteen; nothing for any other text.
struct RefusalLine {
  MotorErrorKind kind = MotorErrorKind::Falhou;
  std::string text;  // what follows "codigo: "
};
std::optional<RefusalLine> read_refusal_line(std::string_view line);

}  // namespace tolvanesk::motor
