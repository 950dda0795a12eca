// compactar: the document written again smaller, with nothing of what it
// shows changed: identical resources merged into one, objects that nothing
// uses dropped, streams stored without compression (also Flate written at
// level 0) or in text encodings compressed (text encodings in front of JPEG or other kept filters
// taken off), and the objects packed into compressed object streams. A signed document is refused:
// writing it anew would break its signatures; so is one whose permissions forbid changes, unless
// the owner opened it.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/partes.hpp"
#include "funcoes/sessao.hpp"

#include "engine/edit_permissions.hpp"
#include "engine/session_document.hpp"
#include "organize/dedupe.hpp"
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"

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

bool metadata_or_external(const pdf::CosDictionary& dict) {
  return dict.get("F") != nullptr || pdf::dict_get_name(dict, "Type") == std::optional<std::string_view>("Metadata");
}

// Flate data whose first block is stored as it is, as zlib writes at level
// 0: as large as the data itself, though it is "compressed".
bool stored_deflate(std::span<const std::uint8_t> data) {
  if (data.size() < 3) return false;
  const unsigned method = data[0];
  const unsigned flags = data[1];
  if ((method & 0x0F) != 8 || (method * 256 + flags) % 31 != 0 || (flags & 0x20) != 0) return false;
  return ((data[2] >> 1) & 0x03) == 0;
}

// Streams that a reader expects as they are: metadata (PDF/A keeps it
// readable without a filter), external data, and chains with parameters
// (predictors) or with filters other than the general-purpose ones. A
// stream already in Flate alone is compressed again only when it was
// stored without compression.
bool recompressible(const pdf::CosStream& stream, pdf::FilterChain& chain) {
  const pdf::CosDictionary& dict = stream.dict;
  if (dict.get("DecodeParms") != nullptr || dict.get("DP") != nullptr || metadata_or_external(dict)) return false;
  auto names = pdf::stream_filter_names(stream);
  if (!names) return false;
  for (const pdf::FilterSpec& f : *names) {
    if (!f.kind.decoded_here()) return false;
  }
  if (names->size() == 1 && (*names)[0].kind.tag == pdf::FilterKind::FlateDecode && !stored_deflate(stream.data.bytes())) {
    return false;
  }
  chain = std::move(*names);
  return true;
}

bool text_encoding(const pdf::FilterSpec& f) {
  return f.kind.tag == pdf::FilterKind::ASCIIHexDecode || f.kind.tag == pdf::FilterKind::ASCII85Decode;
}

// A stream whose chain opens with text encodings (ASCIIHex, ASCII85) in
// front of filters that stay as they are, JPEG or a predictor's Flate: the
// encodings to decode and the dictionary that names the filters after
// them, each with its own parameters. Nothing for a chain of another form
// or one whose /Filter or /DecodeParms is not a plain array.
struct TextEncodings {
  pdf::FilterChain leading;
  pdf::CosDictionary dict;
};

std::optional<TextEncodings> leading_text_encodings(const pdf::CosStream& stream) {
  const pdf::CosDictionary& dict = stream.dict;
  if (dict.get("DP") != nullptr || metadata_or_external(dict)) return std::nullopt;
  const pdf::CosObject* filters = dict.get("Filter");
  const pdf::CosArray* filter_array = filters != nullptr ? filters->as_array() : nullptr;
  if (filter_array == nullptr) return std::nullopt;
  auto names = pdf::stream_filter_names(stream);
  if (!names || names->size() != filter_array->size()) return std::nullopt;
  const auto first_kept = std::find_if_not(names->begin(), names->end(), text_encoding);
  if (first_kept == names->begin() || first_kept == names->end()) return std::nullopt;
  const auto crypt = [](const pdf::FilterSpec& f) { return f.kind.tag == pdf::FilterKind::Crypt; };
  if (std::any_of(first_kept, names->end(), crypt)) return std::nullopt;
  const std::size_t taken = static_cast<std::size_t>(first_kept - names->begin());
  const pdf::CosObject* parms = dict.get("DecodeParms");
  const pdf::CosArray* parm_array = parms != nullptr ? parms->as_array() : nullptr;
  if (parms != nullptr && (parm_array == nullptr || parm_array->size() != filter_array->size())) return std::nullopt;

  TextEncodings out{pdf::FilterChain(names->begin(), first_kept), dict};
  pdf::dict_remove(out.dict, "Length");
  const pdf::CosArray kept_filters = pdf::clone_objects(std::span(*filter_array).subspan(taken));
  pdf::dict_set(out.dict, "Filter",
                kept_filters.size() == 1 ? pdf::clone_object(kept_filters.front())
                                         : pdf::CosObject::array(kept_filters));
  pdf::dict_remove(out.dict, "DecodeParms");
  if (parm_array != nullptr) {
    const pdf::CosArray kept_parms = pdf::clone_objects(std::span(*parm_array).subspan(taken));
    if (std::any_of(kept_parms.begin(), kept_parms.end(), [](const pdf::CosObject& p) { return !p.is_null(); })) {
      pdf::dict_set(out.dict, "DecodeParms",
                    kept_parms.size() == 1 ? pdf::clone_object(kept_parms.front()) : pdf::CosObject::array(kept_parms));
    }
  }
  return out;
}

struct Recompressed {
  std::uint64_t streams = 0;
};

// The stream of one object stored smaller, when it can be: decoded and
// compressed again when every filter is decoded here, or else with only its
// leading text encodings decoded (a Flate under ASCIIHex too large or too
// damaged to decode whole still loses the ASCIIHex). `decoded` counts the
// bytes read and written on the way.
std::optional<pdf::CosStream> smaller_stream(const pdf::CosStream& stream, std::uint64_t& decoded) {
  pdf::FilterChain chain;
  if (recompressible(stream, chain)) {
    pdf::ChainOutput plain = pdf::decode_filters_into(chain, stream.data.bytes(), recompress_stream_limit);
    decoded += plain.consumed + stream.data.size();
    if (plain.ok() && !plain.corrupt_seen) {
      pdf::CosDictionary dict = stream.dict;
      pdf::dict_remove(dict, "Length");
      pdf::dict_remove(dict, "Filter");
      pdf::dict_remove(dict, "DecodeParms");
      return pdf::new_flate_stream(std::move(dict), plain.data);
    }
  }
  std::optional<TextEncodings> text = leading_text_encodings(stream);
  if (!text) return std::nullopt;
  pdf::ChainOutput inner = pdf::decode_filters_into(text->leading, stream.data.bytes(), recompress_stream_limit);
  decoded += inner.consumed + stream.data.size();
  if (!inner.ok() || inner.corrupt_seen) return std::nullopt;
  return pdf::new_stream(std::move(text->dict), std::move(inner.data));
}

// The streams among `numbers` stored smaller.
Recompressed recompress_streams(pdf::CosDocument& document, std::span<const std::uint32_t> numbers) {
  Recompressed out;
  std::uint64_t decoded = 0;
  for (std::uint32_t number : numbers) {
    const std::uint16_t generation = pdf::object_generation(document, number);
    const pdf::SharedObject object = pdf::get_object(document, number, generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr || stream->data.size() < 64) continue;
    if (decoded + stream->data.size() > recompress_total_limit) break;
    std::optional<pdf::CosStream> smaller = smaller_stream(*stream, decoded);
    if (!smaller || smaller->data.size() + 16 >= stream->data.size()) continue;
    pdf::set_object(document, number, generation, pdf::CosObject::stream(std::move(*smaller)));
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
  if (!reachable) {
    return std::unexpected(motor_error_from_engine(engine::EngineError::write_failed(reachable.error().text())));
  }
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

// Whether the object layer had to repair the file to read it: the notices
// of an opening of its bytes alone (the session's document carries the
// engine's own notes of the opening beside them). The rewrite writes the
// repaired file whole, whatever its size.
bool read_with_repairs(const engine::SessionDocument& doc) {
  if (!doc.source) return false;
  const std::string_view password =
      doc.password ? std::string_view(reinterpret_cast<const char*>(doc.password->span().data()),
                                      doc.password->span().size())
                   : std::string_view();
  auto reread = pdf::open_document(doc.source,
                                   doc.password ? pdf::SecurityCredentials::with_password(password)
                                                : pdf::SecurityCredentials::none(),
                                   pdf::max_decode_limit);
  return reread && (!reread->notices().empty() || !reread->disputed().empty());
}

}  // namespace

MotorResult<MotorOutput> op_compactar(const MotorRequest& request) {
  const Json& options = request.options;
  const ByteView pdf = request.inputs.empty() ? ByteView{} : request.inputs.front();
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (!(*doc)->document) {
    return std::unexpected(motor_error_from_engine(engine::EngineError::not_editable((*doc)->parse_failure)));
  }
  if ((*doc)->signed_file) return std::unexpected(motor_error(MotorErrorKind::Assinado));
  // The file written anew is a change of the file: one whose permissions
  // forbid changes (bit 4 of P), opened without its owner password, is
  // refused as the engine refuses the other changes to it.
  if (const auto permissions = engine::document_permissions(*(*doc)->document);
      permissions && !permissions->owner && (permissions->flags & engine::permit_modify) == 0) {
    return std::unexpected(motor_error(MotorErrorKind::NaoPermitido));
  }
  if (std::optional<std::string> failed = layout_failure_note(*opened)) {
    return std::unexpected(motor_error(MotorErrorKind::Edicao, std::move(*failed)));
  }
  pdf::CosDocument copy = *(*doc)->document;
  // A miscounted page tree is written as the pages found, and told.
  auto tree = write_page_tree_as_found(copy);
  if (!tree) return std::unexpected(std::move(tree.error()));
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
  // A file that had to be repaired to be read is written repaired, and the
  // answer says so, whatever its size: "already compact" would tell the
  // person that nothing was needed.
  constexpr std::uint64_t clock_slack = 64;
  const bool rewritten_only = merged == 0 && recompressed.streams == 0;
  const bool repaired = read_with_repairs(**doc) || !tree->empty();
  if (!repaired && (bytes->size() >= pdf.size() ||
                    (rewritten_only && bytes->size() + clock_slack > pdf.size()))) {
    return std::unexpected(motor_error(
        MotorErrorKind::Nada, fmt::format("o PDF já está compacto: escrito de novo, ele teria {} bytes, e tem {}",
                                          bytes->size(), pdf.size())));
  }
  Json report{{"antes", pdf.size()}, {"depois", bytes->size()}, {"juntados", merged},
              {"recomprimidos", recompressed.streams}};
  if (repaired) {
    report["reparado"] = true;
    add_aviso(report,
              aviso(fmt::format("O arquivo estava danificado e foi escrito reparado: tinha {} "
                                "bytes e ficou com {}.",
                                pdf.size(), bytes->size()),
                    fmt::format("the damaged file was written repaired: {} bytes before, {} after",
                                pdf.size(), bytes->size())));
  }
  for (const Json& entry : *tree) add_aviso(report, entry);
  return report_and_pdf(with_avisos(std::move(report), *opened), std::move(*bytes));
}

}  // namespace tolvanesk::motor
