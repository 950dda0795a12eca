#pragma once

#include "tolvanesk-motor/motor_error.hpp"
#include "tolvanesk-motor/motor_request.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The engine worker process: one request per process, so that a fault in the
// engine ends the worker and never its caller.
//
// Standard-input form (no arguments). The request is
//   u32 little-endian length H, then H bytes of a JSON object header
//     {"operacao": NAME, "opcoes": OPTIONS JSON TEXT, "tamanhos": [SIZE, ...]},
//   then the input files back to back, exactly as many bytes as the sizes add
//   up to, and nothing after them.
// The answer on standard output:
//   exit 0: u32 little-endian report length (saturated at 4294967295), the
//           compact JSON report, the bytes of the new PDF when there is one;
//           standard error gets the line "[tolvanesk] NAME em MS ms", which
//           the caller passes on as its own log line;
//   exit 2: the refusal "codigo: texto" (UTF-8, no line feed), as the page
//           receives it;
//   exit 3: a request that does not follow this form; standard error says
//           why and standard output is empty.
// A worker killed by a signal crashed inside the engine.
//
// Command-line form, for people, tests and benchmarks:
//   tolvanesk-motor run OPERACAO [--opcoes JSON] [--saida OUT.pdf] [ARQUIVO...]
// prints the report and a line feed to standard output and writes the new PDF
// to OUT.pdf when the operation makes one; a refusal prints "codigo: texto"
// to standard error and exits 2; a wrong command line exits 64.
namespace tolvanesk::motor {

inline constexpr int worker_exit_ok = 0;
inline constexpr int worker_exit_refused = 2;
inline constexpr int worker_exit_bad_request = 3;
inline constexpr int worker_exit_usage = 64;

// The largest request header the worker reads.
inline constexpr std::uint32_t max_worker_header_bytes = 268435456;

// The largest input file, 200 MiB.
inline constexpr std::uint64_t max_input_bytes = 209715200;

// The deepest nesting of arrays and objects in the options.
inline constexpr std::size_t max_options_depth = 128;

// A request as read from the stream, before its options are parsed.
struct WorkerRequest {
  Operation operation = Operation::Recursos;
  std::string options_text;
  std::vector<std::uint64_t> sizes;
  std::vector<std::uint8_t> body;  // the files, back to back

  // The files as views into the body.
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
// shows whether anything follows.
std::expected<WorkerRequest, WorkerRequestError> read_worker_request(const ByteReader& read);

// The length prefix and the header of a request; the files follow.
std::vector<std::uint8_t> encode_worker_request(std::string_view operation, std::string_view options_text,
                                                std::span<const std::uint64_t> sizes);

// The answer framing of a successful operation.
std::vector<std::uint8_t> frame_answer(const MotorOutput& output);

// The options text read as the operations receive it: blank is an empty
// object; otherwise one JSON value that must be an object.
MotorResult<nlohmann::json> parse_options_text(std::string_view text);

// The input-count rule of the operation, with its refusal texts.
MotorResult<void> check_input_count(Operation op, std::size_t inputs);

// What a test build adds to the worker: called after the request is read and
// checked, right before the operation runs.
struct WorkerHooks {
  std::function<void()> before_operation;
};

// The worker's main.
int worker_main(int argc, char** argv, const WorkerHooks& hooks = {});

}  // namespace tolvanesk::motor
