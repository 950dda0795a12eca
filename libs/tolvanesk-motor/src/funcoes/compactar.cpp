// compactar: the document written again smaller, with nothing of what it
// shows changed: identical resources merged into one, objects that nothing
// uses dropped, streams stored without compression or in text encodings
// compressed, and the objects packed into compressed object streams. A
// signed document is refused: writing it anew would break its signatures.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/sessao.hpp"

#include "engine/session_document.hpp"
#include "organize/dedupe.hpp"
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <vector>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace pdf = varnosta::pdf;

namespace {

// A stream is decoded for compressing again only up to this size, and one
// request decodes at most the total.
constexpr std::uint64_t recompress_stream_limit = std::uint64_t{64} << 20;
constexpr std::uint64_t recompress_total_limit = std::uint64_t{1} << 30;

// Streams that a reader expects as they are: metadata (PDF/A keeps it
// readable without a filter), external data, and chains with parameters
// (predictors) or with filters other than the general-purpose ones.
bool recompressible(const pdf::CosStream& stream, pdf::FilterChain& chain) {
  const pdf::CosDictionary& dict = stream.dict;
  if (dict.get("DecodeParms") != nullptr || dict.get("DP") != nullptr || dict.get("F") != nullptr) return false;
  if (pdf::dict_get_name(dict, "Type") == std::optional<std::string_view>("Metadata")) return false;
  auto names = pdf::stream_filter_names(stream);
  if (!names) return false;
  for (const pdf::FilterSpec& f : *names) {
    if (!f.kind.decoded_here()) return false;
  }
  if (names->size() == 1 && (*names)[0].kind.tag == pdf::FilterKind::FlateDecode) return false;
  chain = std::move(*names);
  return true;
}

struct Recompressed {
  std::uint64_t streams = 0;
};

// The streams among `numbers` compressed again.
Recompressed recompress_streams(pdf::CosDocument& document, std::span<const std::uint32_t> numbers) {
  Recompressed out;
  std::uint64_t decoded = 0;
  for (std::uint32_t number : numbers) {
    const std::uint16_t generation = pdf::object_generation(document, number);
    const pdf::SharedObject object = pdf::get_object(document, number, generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr || stream->data.size() < 64) continue;
    pdf::FilterChain chain;
    if (!recompressible(*stream, chain)) continue;
    if (decoded + stream->data.size() > recompress_total_limit) break;
    pdf::ChainOutput plain = pdf::decode_filters_into(chain, stream->data.bytes(), recompress_stream_limit);
    decoded += plain.consumed + stream->data.size();
    if (!plain.ok() || plain.corrupt_seen) continue;
    pdf::CosDictionary dict = stream->dict;
    pdf::dict_remove(dict, "Length");
    pdf::dict_remove(dict, "Filter");
    pdf::dict_remove(dict, "DecodeParms");
    pdf::CosStream smaller = pdf::new_flate_stream(std::move(dict), plain.data);
    if (smaller.data.size() + 16 >= stream->data.size()) continue;
    pdf::set_object(document, number, generation, pdf::CosObject::stream(std::move(smaller)));
    ++out.streams;
  }
  return out;
}

// The old numbers of the objects the save writes, in order. Objects that
// nothing reaches are left out of the file anyway: merging or compressing
// one of them gains nothing, and counting it would say that the output
// holds work it does not.
MotorResult<std::vector<std::uint32_t>> written_objects(const pdf::CosDocument& document) {
  auto reachable = pdf::reachable_object_set(document);
  if (!reachable) return std::unexpected(motor_error_from_engine(engine::EngineError::write_failed(reachable.error().text())));
  std::vector<std::uint32_t> numbers(reachable->begin(), reachable->end());
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// The written objects given to the merge of identical objects; `numbers`
// becomes the objects the save writes after it, and the answer is how many
// fewer they are.
MotorResult<std::uint64_t> merge_identical_objects(pdf::CosDocument& document, std::vector<std::uint32_t>& numbers) {
  std::vector<pdf::CosObjectId> ids;
  ids.reserve(numbers.size());
  for (std::uint32_t number : numbers) ids.push_back({number, pdf::object_generation(document, number)});
  varnosta::organize::dedupe_objects(document, ids, false);
  auto after = written_objects(document);
  if (!after) return std::unexpected(std::move(after.error()));
  numbers = std::move(*after);
  return ids.size() > numbers.size() ? ids.size() - numbers.size() : 0;
}

}  // namespace

MotorResult<MotorOutput> op_compactar(const MotorRequest& request) {
  const Json& options = request.options;
  const ByteView pdf = request.inputs.empty() ? ByteView{} : request.inputs.front();
  auto opened = open_input_document(pdf, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (!(*doc)->document) {
    return std::unexpected(motor_error_from_engine(engine::EngineError::not_editable((*doc)->parse_failure)));
  }
  if ((*doc)->signed_file) return std::unexpected(motor_error(MotorErrorKind::Assinado));
  if (std::optional<std::string> failed = layout_failure_note(*opened)) {
    return std::unexpected(motor_error(MotorErrorKind::Edicao, std::move(*failed)));
  }
  pdf::CosDocument copy = *(*doc)->document;
  auto written = written_objects(copy);
  if (!written) return std::unexpected(std::move(written.error()));
  auto merged_count = merge_identical_objects(copy, *written);
  if (!merged_count) return std::unexpected(std::move(merged_count.error()));
  const std::uint64_t merged = *merged_count;
  // Streams are held decrypted, and the save encrypts again what it
  // writes: an encrypted document is compressed like any other.
  const Recompressed recompressed = recompress_streams(copy, *written);
  auto bytes = written_document_bytes(*opened, copy);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // A rewrite that merged and recompressed nothing differs from the file
  // only where the save writes anew: the date of change and the second
  // identifier, packed with the other small objects in a compressed stream
  // whose size moves a byte or two with the clock. A gain that small says
  // nothing about the file, which would otherwise be "compacted" or not by
  // the second it was saved in.
  constexpr std::uint64_t clock_slack = 64;
  const bool rewritten_only = merged == 0 && recompressed.streams == 0;
  if (bytes->size() >= pdf.size() || (rewritten_only && bytes->size() + clock_slack > pdf.size())) {
    return std::unexpected(motor_error(
        MotorErrorKind::Nada, fmt::format("o PDF já está compacto: escrito de novo, ele teria {} bytes, e tem {}",
                                          bytes->size(), pdf.size())));
  }
  Json report{{"antes", pdf.size()}, {"depois", bytes->size()}, {"juntados", merged},
              {"recomprimidos", recompressed.streams}};
  return report_and_pdf(with_avisos(std::move(report), *opened), std::move(*bytes));
}

}  // namespace tolvanesk::motor
