#include "brenvik/load_document.hpp"

#include "brenvik/model_parser.hpp"
#include "document/first_at_or_after.hpp"
#include "document/object_streams.hpp"

#include <base/data_pool.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace brenvik {

namespace {

using Span = std::span<const std::uint8_t>;

std::unexpected<ModelError> xref_error(XrefErrorKind kind) {
  return std::unexpected(ModelError::xref(kind));
}

bool is_raw_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bytes of one indirect object of an encrypted file, from its header
// through "endobj", as a stretch of the buffer.
struct RawObject {
  std::size_t start = 0;
  std::size_t end = 0;
};

class Loader {
 public:
  Loader(ModelLoadOptions& options, const ObjectFilter* filter)
      : options_(options), filter_(filter), doc_(std::move(options.document)) {}

  std::expected<ModelDocument, ModelError> run() {
    cut_to_header();
    if (auto header = read_header(); !header) return std::unexpected(std::move(header.error()));
    read_binary_mark();

    auto chain = read_chain();
    std::optional<ModelError> unread_chain;
    // A chain that places objects where their headers are not is read as
    // a broken one, from the object headers, as qpdf and MuPDF reconstruct
    // such a file and the object layer finds those objects by their
    // headers. The chain's trailer stays when the rebuild finds none.
    if (chain && !options_.strict && buffer_.size() <= std::numeric_limits<std::uint32_t>::max() &&
        misplaces_objects(chain->xref)) {
      if (std::optional<ModelXrefSection> rebuilt = model_rebuild_xref(loader_)) {
        if (rebuilt->trailer.get("Root") == nullptr) rebuilt->trailer = std::move(chain->trailer);
        doc_.xref_start = 0;
        chain = std::move(*rebuilt);
      }
    }
    if (!chain) {
      const bool rebuild = !options_.strict && buffer_.size() <= std::numeric_limits<std::uint32_t>::max();
      std::optional<ModelXrefSection> rebuilt;
      if (rebuild) rebuilt = model_rebuild_xref(loader_);
      if (!rebuilt) return std::unexpected(std::move(chain.error()));
      doc_.xref_start = 0;
      unread_chain = std::move(chain.error());
      chain = std::move(*rebuilt);
    }
    doc_.trailer = std::move(chain->trailer);
    doc_.xref = std::move(chain->xref);
    doc_.max_id = doc_.xref.size == 0 ? 0 : doc_.xref.size - 1;

    for (const auto& [number, entry] : doc_.xref.entries) {
      if (const auto* in_use = std::get_if<ModelXrefInUse>(&entry)) offsets_.push_back(in_use->offset);
    }
    std::sort(offsets_.begin(), offsets_.end());
    offsets_.erase(std::unique(offsets_.begin(), offsets_.end()), offsets_.end());
    loader_.xref = &doc_.xref;
    loader_.trailer = &doc_.trailer;
    loader_.object_offsets = offsets_;
    loader_.xref_start = doc_.xref_start;

    auto loaded = doc_.trailer.get("Encrypt") ? load_encrypted() : load_plain();
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    // A rebuild that found no trailer (a file cut before it): the
    // lowest-numbered catalog read serves as /Root.
    if (unread_chain && doc_.trailer.get("Root") == nullptr) {
      const auto catalog = std::ranges::find_if(doc_.objects, [](const auto& object) {
        const ModelDictionary* dictionary = object.second.as_dictionary();
        return dictionary != nullptr && model_dict_has_type(*dictionary, "Catalog");
      });
      if (catalog == doc_.objects.end()) return std::unexpected(std::move(*unread_chain));
      doc_.trailer.set("Root", ModelObject::reference(catalog->first));
    }

    if (!doc_.objects.empty()) doc_.max_id = std::max(doc_.max_id, doc_.objects.rbegin()->first.number);
    return std::move(doc_);
  }

 private:
  // Header and trailer location ------------------------------------------

  void cut_to_header() {
    const std::string_view all = model_chars(options_.buffer);
    const std::size_t p = all.find("%PDF-");
    buffer_ = p == std::string_view::npos ? options_.buffer : options_.buffer.subspan(p);
    loader_.buffer = buffer_;
    loader_.strict = options_.strict;
    loader_.decode_limit = options_.decode_limit;
    loader_.pool = options_.pool;
    loader_.member_decodes = &member_decodes_;
  }

  std::expected<void, ModelError> read_header() {
    std::string_view b = model_chars(buffer_);
    const auto bad = [] { return std::unexpected(ModelError::parse(ParseErrorKind::BadFileHeader)); };
    if (!b.starts_with("%PDF-")) return bad();
    b.remove_prefix(5);
    std::size_t n = 0;
    while (n < b.size() && (is_digit(b[n]) || b[n] == '.')) ++n;
    const std::string_view version = b.substr(0, n);
    b.remove_prefix(n);
    std::size_t junk = b.find_first_of("\r\n");
    if (junk == std::string_view::npos) return bad();
    if (options_.strict && junk > 0) return bad();
    doc_.version = std::string(version);
    return {};
  }

  void read_binary_mark() {
    const std::string_view b = model_chars(buffer_);
    const std::size_t lf = b.find('\n');
    if (lf == std::string_view::npos) return;
    const std::string_view line = b.substr(lf + 1);
    if (!line.starts_with('%')) return;
    auto text = model_parse_comment_text(line.substr(1));
    if (!text || !model_parse_eol(text->rest)) return;
    for (const char c : text->value) {
      if (static_cast<unsigned char>(c) < 0x80) return;
    }
    doc_.binary_mark = std::string(text->value);
  }

  std::expected<std::uint64_t, ModelError> read_startxref() {
    const std::string_view b = model_chars(buffer_);
    const std::size_t length = b.size();
    const auto eof = model_rfind_in_window(b, "%%EOF", length >= 512 ? length - 512 : 0);
    if (!eof || *eof < 26) return xref_error(XrefErrorKind::XrefStartInvalid);
    const auto keyword = model_rfind_in_window(b.substr(0, *eof), "startxref", *eof - 25);
    if (!keyword) return xref_error(XrefErrorKind::XrefStartInvalid);
    std::string_view rest = b.substr(*keyword + 9);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    auto eol = model_parse_eol(rest);
    if (!eol) return xref_error(XrefErrorKind::XrefStartInvalid);
    rest = eol->rest;
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    auto value = model_parse_integer(rest);
    if (!value) return xref_error(XrefErrorKind::XrefStartInvalid);
    rest = value->rest;
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    auto second = model_parse_eol(rest);
    if (!second || !second->rest.starts_with("%%EOF")) return xref_error(XrefErrorKind::XrefStartInvalid);
    if (value->value < 0 || static_cast<std::uint64_t>(value->value) > length) {
      return xref_error(XrefErrorKind::XrefStartInvalid);
    }
    return static_cast<std::uint64_t>(value->value);
  }

  // Whether an in-use entry names a place where no header of its object
  // stands (white space before the header allowed).
  bool misplaces_objects(const ModelXref& xref) const {
    const std::string_view b = model_chars(buffer_);
    for (const auto& [number, entry] : xref.entries) {
      const auto* in_use = std::get_if<ModelXrefInUse>(&entry);
      if (in_use == nullptr || number == 0) continue;
      std::size_t at = in_use->offset;
      while (at < b.size() && (is_raw_space(b[at]) || b[at] == '\0')) ++at;
      if (at >= b.size()) return true;
      const auto header = model_parse_object_header(b.substr(at));
      if (!header || header->number != number) return true;
    }
    return false;
  }

  // Steps 4 to 9: the chain of cross-reference sections.
  std::expected<ModelXrefSection, ModelError> read_chain() {
    auto start = read_startxref();
    if (!start) return std::unexpected(std::move(start.error()));
    // An offset that misses its section is not moved onto an "xref" nearby:
    // the chain fails and the file is rebuilt from its object headers, as
    // the object layer, the page reader and the readers people compare
    // with (qpdf, MuPDF, poppler) read it. A table found by its nearness
    // can name an object's older copy that the rebuild, taking the last
    // header of each number, does not.
    doc_.xref_start = *start;
    loader_.xref_start = doc_.xref_start;

    auto newest = model_read_xref_section(loader_, doc_.xref_start);
    if (!newest) return std::unexpected(std::move(newest.error()));
    ModelDictionary& trailer = newest->trailer;
    ModelXref& accumulated = newest->xref;
    const std::uint64_t length = buffer_.size();

    // Objects that a newer update marked free stay deleted: an older
    // section does not bring them back. A section's hybrid stream
    // (`/XRefStm` in its trailer) belongs to that section: it is read right
    // after the section's own table and before its `/Prev`, and the
    // section's own free marks (which hide the compressed objects from
    // readers that know no streams) do not delete what it lists.
    std::set<std::uint32_t> deleted;
    const auto merge = [&](const ModelXrefSection& older) {
      for (const auto& [number, entry] : older.xref.entries) {
        if (!deleted.contains(number)) accumulated.entries.try_emplace(number, entry);
      }
    };
    const auto merge_hybrid = [&](const ModelDictionary& section_trailer) -> std::expected<void, ModelError> {
      const ModelObject* hybrid = section_trailer.get("XRefStm");
      if (!hybrid) return {};
      const std::int64_t* at = hybrid->as_integer();
      if (!at) return {};
      if (*at < 0 || static_cast<std::uint64_t>(*at) > length) {
        return xref_error(XrefErrorKind::XrefStreamOffsetInvalid);
      }
      auto stream = model_read_xref_section(loader_, static_cast<std::uint64_t>(*at));
      if (!stream) return std::unexpected(std::move(stream.error()));
      merge(*stream);
      return {};
    };
    if (auto hybrid = merge_hybrid(trailer); !hybrid) return std::unexpected(std::move(hybrid.error()));
    trailer.remove("XRefStm");
    deleted.insert(newest->freed.begin(), newest->freed.end());
    std::set<std::int64_t> followed;
    std::optional<ModelObject> prev;
    if (const ModelObject* value = trailer.get("Prev")) prev = *value;
    trailer.remove("Prev");
    while (prev) {
      const std::int64_t* offset = prev->as_integer();
      if (!offset || !followed.insert(*offset).second) break;
      if (*offset < 0 || static_cast<std::uint64_t>(*offset) > length) {
        return xref_error(XrefErrorKind::PrevOffsetInvalid);
      }
      auto section = model_read_xref_section(loader_, static_cast<std::uint64_t>(*offset));
      if (!section) return std::unexpected(std::move(section.error()));
      merge(*section);
      if (auto hybrid = merge_hybrid(section->trailer); !hybrid) return std::unexpected(std::move(hybrid.error()));
      deleted.insert(section->freed.begin(), section->freed.end());
      prev.reset();
      if (const ModelObject* value = section->trailer.get("Prev")) prev = *value;
    }

    const std::uint32_t largest = accumulated.entries.empty() ? 0 : accumulated.entries.rbegin()->first;
    if (largest == std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(ModelError::parse(ParseErrorKind::BadXrefData));
    }
    accumulated.size = largest + 1;
    return std::move(*newest);
  }

  // Unencrypted files --------------------------------------------------------

  std::expected<void, ModelError> load_plain() {
    for (const auto& [number, entry] : doc_.xref.entries) {
      if (const auto* compressed = std::get_if<ModelXrefCompressed>(&entry)) {
        compressed_index_.emplace(number, compressed->container);
      }
    }
    const std::vector<std::pair<std::uint32_t, ModelXrefEntry>> entries(doc_.xref.entries.begin(),
                                                                        doc_.xref.entries.end());
    ParallelLoadResult read = model_load_objects_parallel(loader_, entries, filter_);
    if (options_.strict && read.first_failure) return std::unexpected(std::move(*read.first_failure));
    doc_.objects.clear();
    for (auto& [id, object] : read.objects) doc_.objects.insert_or_assign(id, std::move(object));

    std::vector<ObjectId> streams = std::move(read.object_streams);
    std::sort(streams.begin(), streams.end());
    streams.erase(std::unique(streams.begin(), streams.end()), streams.end());
    ObjectStreamExpansion expansion{doc_, loader_, compressed_index_, filter_, budget_, decoded_};
    for (const ObjectId id : streams) {
      auto expanded = expansion.expand_plain(id);
      if (!expanded) return expanded;
    }
    for (const ObjectId id : read.deferred) fill_deferred(id);
    return {};
  }

  // Reads the content of a stream whose length was not known when it was
  // parsed. Every failure leaves the stream as it is.
  void fill_deferred(ObjectId id) {
    auto object = model_get_object(doc_.objects, id);
    if (!object || !(*object)->as_stream()) return;
    const ModelObject* length = (*object)->as_stream()->dictionary.get("Length");
    if (!length) return;
    auto value = model_dereference(doc_.objects, *length);
    if (!value) return;
    std::int64_t n = 0;
    if (const std::int64_t* i = value->object->as_integer()) {
      n = *i;
    } else if (const float* r = value->object->as_real()) {
      constexpr float top = 9223372036854775808.0f;
      if (!std::isfinite(*r) || std::trunc(*r) != *r || *r >= top || *r < -top) return;
      n = static_cast<std::int64_t>(*r);
    } else {
      return;
    }
    const auto it = doc_.objects.find(id);
    ModelStream* stream = it == doc_.objects.end() ? nullptr : it->second.as_stream();
    if (!stream || !stream->content_start) return;
    const std::uint64_t start = *stream->content_start;
    if (n < 0 || start > buffer_.size() || static_cast<std::uint64_t>(n) > buffer_.size() - start) return;
    const auto* data = buffer_.data() + start;
    model_stream_set_content(*stream, ModelBytes(data, data + n));
  }

  // Encrypted files ----------------------------------------------------------

  std::expected<void, ModelError> load_encrypted() {
    collect_raw_objects();

    const ModelObject* encrypt = doc_.trailer.get("Encrypt");
    std::optional<ObjectId> encrypt_id;
    if (const ObjectId* id = encrypt->as_reference()) encrypt_id = *id;
    if (encrypt_id) {
      if (!raw_.empty()) {
        if (const auto it = raw_.find(*encrypt_id); it != raw_.end()) {
          if (auto read = read_raw(it->second)) doc_.objects.insert_or_assign(read->first, std::move(read->second));
        }
      } else {
        const auto entry = doc_.xref.entries.find(encrypt_id->number);
        const auto* in_use = entry == doc_.xref.entries.end() ? nullptr : std::get_if<ModelXrefInUse>(&entry->second);
        if (!in_use || in_use->generation != encrypt_id->generation) {
          return std::unexpected(ModelError::simple(ModelErrorKind::XrefEntryMissing));
        }
        ObjectIdSet loading;
        auto read = model_object_read_bound(loader_, in_use->offset, *encrypt_id, loading);
        if (!read) return std::unexpected(std::move(read.error()));
        doc_.objects.insert_or_assign(read->first, std::move(read->second));
      }
    }

    // The empty password first, then the one offered.
    base::SecureBytes accepted;
    if (!model_authenticate_password(doc_, {})) {
      if (!options_.password) return {};  // loads without decryption
      if (!model_authenticate_password(doc_, options_.password->span())) {
        return std::unexpected(ModelError::simple(ModelErrorKind::WrongPassword));
      }
      accepted = *options_.password;
    }

    if (!model_is_encrypted(doc_)) return std::unexpected(ModelError::simple(ModelErrorKind::EncryptionMissing));
    const ModelDictionary& dictionary = **model_encrypt_dictionary(doc_);
    const ModelObject* filter = dictionary.get("Filter");
    const ModelName* handler = filter ? filter->as_name() : nullptr;
    if (!handler) return std::unexpected(ModelError::missing_key("Filter"));
    if (handler->bytes != "Standard") return std::unexpected(ModelError::unknown_security_handler(handler->bytes));
    auto params = model_read_encryption(doc_);
    if (!params) return std::unexpected(std::move(params.error()));
    auto key = model_file_key(*params, doc_, accepted.span());
    if (!key) return std::unexpected(ModelError::decrypt(std::move(key.error())));

    ModelDecryptState state;
    state.params = std::move(*params);
    state.file_key = std::move(*key);
    if (state.params.v >= 4) state.filters = model_crypt_filter_table(doc_);
    if (state.params.v == 4 || state.params.v == 5) {
      for (const auto& [name, target] : {std::pair{"StmF", &state.default_stream_filter},
                                         std::pair{"StrF", &state.default_string_filter}}) {
        const ModelObject* value = dictionary.get(name);
        if (const ModelName* n = value ? value->as_name() : nullptr) *target = n->bytes;
      }
    }
    security_ = std::move(state);
    loader_.security = &*security_;

    for (const auto& [id, raw] : raw_) {
      if (encrypt_id && id == *encrypt_id) continue;
      auto read = read_raw(raw);
      if (!read) continue;
      (void)model_decrypt_object_tree(*security_, read->first.number, read->first.generation, read->second);
      doc_.objects.insert_or_assign(read->first, std::move(read->second));
    }
    if (member_decodes_.refused()) return std::unexpected(model_past_decode_budget());

    ObjectStreamExpansion expansion{doc_, loader_, compressed_index_, nullptr, budget_, decoded_};
    if (auto expanded = expansion.expand_encrypted(compressed_); !expanded) return expanded;

    ModelDocumentSecurity security;
    security.state = std::move(*security_);
    loader_.security = nullptr;
    if (encrypt_id) {
      security.encrypt_indirect = 1;
      security.encrypt_number = encrypt_id->number;
      security.encrypt_generation = encrypt_id->generation;
      doc_.objects.erase(*encrypt_id);
    }
    doc_.security = std::move(security);
    doc_.trailer.remove("Encrypt");
    return {};
  }

  std::expected<IndirectObject, ModelError> read_raw(const RawObject& raw) {
    ObjectIdSet loading;
    return model_parse_indirect_object(buffer_.first(raw.end), raw.start, std::nullopt, loader_,
                                       loading, std::nullopt);
  }

  // The raw bytes of every in-use entry's object, and the compressed
  // entries. Remembered stretches keep the searches linear in the file's
  // length whatever the offsets.
  void collect_raw_objects() {
    const std::string_view b = model_chars(buffer_);
    const std::size_t length = b.size();
    FirstAtOrAfter not_space(length, [&](std::size_t p) { return !is_raw_space(b[p]); });
    FirstAtOrAfter not_digit(length, [&](std::size_t p) { return !is_digit(b[p]); });
    FirstAtOrAfter not_zero(length, [&](std::size_t p) { return b[p] != '0'; });
    FirstAtOrAfter endobj(length, [&](std::size_t p) { return b.compare(p, 6, "endobj") == 0; });
    // A run of digits at p as T, with where it ends.
    const auto number = [&]<class T>(std::size_t p, T, std::size_t& end) -> std::optional<T> {
      end = not_digit(p);
      if (end == p) return std::nullopt;
      const std::size_t significant = std::min(not_zero(p), end);
      if (end - significant > 10) return std::nullopt;
      std::uint64_t value = 0;
      for (std::size_t k = significant; k < end; ++k) value = value * 10 + static_cast<std::uint64_t>(b[k] - '0');
      if (value > std::numeric_limits<T>::max()) return std::nullopt;
      return static_cast<T>(value);
    };

    for (const auto& [entry_number, entry] : doc_.xref.entries) {
      if (const auto* compressed = std::get_if<ModelXrefCompressed>(&entry)) {
        compressed_.push_back({entry_number, compressed->container, compressed->index});
        continue;
      }
      const std::size_t offset = std::get<ModelXrefInUse>(entry).offset;
      if (offset > length) continue;
      std::size_t end = 0;
      const auto object_number = number(not_space(offset), std::uint32_t{}, end);
      if (!object_number) continue;
      const auto generation = number(not_space(end), std::uint16_t{}, end);
      if (!generation) continue;
      const std::size_t keyword = not_space(end);
      if (b.compare(keyword, 3, "obj") != 0) continue;
      const std::size_t close = endobj(keyword + 3);
      if (close >= length) continue;
      raw_.insert_or_assign(ObjectId{*object_number, *generation}, RawObject{offset, close + 6});
    }
  }

  ModelLoadOptions& options_;
  const ObjectFilter* filter_;
  ModelDocument doc_;
  Span buffer_;
  ModelLoader loader_;
  std::vector<std::uint64_t> offsets_;
  std::map<std::uint32_t, std::uint32_t> compressed_index_;
  std::vector<CompressedEntry> compressed_;
  std::map<ObjectId, RawObject> raw_;
  std::optional<ModelDecryptState> security_;
  std::atomic<std::uint64_t> budget_{object_stream_budget};
  // The object streams expanded, and those decoded for one member (a
  // stream's length) while objects are read, each within a budget: a
  // plain file's stream whose length was refused is filled after the
  // expansion, an encrypted file's is not, and its load fails.
  ObjectStreamDecodeBudget decoded_{options_.buffer.size()};
  ObjectStreamDecodeBudget member_decodes_{options_.buffer.size()};
};

}  // namespace

std::expected<ModelDocument, ModelError> load_document(ModelLoadOptions options,
                                                       const ObjectFilter* object_filter) {
  Loader loader(options, object_filter);
  return loader.run();
}

}  // namespace brenvik
