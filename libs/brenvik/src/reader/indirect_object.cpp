#include "brenvik/model_filters.hpp"
#include "brenvik/model_parser.hpp"
#include "brenvik/model_reader.hpp"
#include "brenvik/model_security.hpp"
#include "document/object_streams.hpp"

#include <base/data_pool.hpp>

#include <algorithm>

namespace brenvik {

namespace {

constexpr std::string_view container_message =
    "Object stream container must be an ordinary in-file object";

std::unexpected<ModelError> bad_object(std::uint64_t offset) {
  return std::unexpected(ModelError::bad_indirect_object(offset));
}

// The /Length of a stream dictionary as an Integer, loading a referenced
// one; nothing when it cannot be had.
std::optional<std::int64_t> stream_length(const ModelDictionary& dictionary,
                                          const ModelLoader& loader, ObjectIdSet& loading) {
  const ModelObject* length = dictionary.get("Length");
  if (!length) return std::nullopt;
  if (const ObjectId* id = length->as_reference()) {
    auto loaded = model_load_object(loader, *id, loading);
    if (!loaded) return std::nullopt;
    const std::int64_t* value = loaded->as_integer();
    return value ? std::optional(*value) : std::nullopt;
  }
  const std::int64_t* value = length->as_integer();
  return value ? std::optional(*value) : std::nullopt;
}

}  // namespace

base::DataPool& model_pool(const ModelLoader& loader) {
  return loader.pool ? *loader.pool : base::DataPool::shared();
}

std::optional<EndstreamMatch> model_find_endstream(std::string_view window) {
  constexpr std::string_view keyword = "endstream";
  std::optional<EndstreamMatch> found;
  for (std::size_t from = 0;;) {
    const std::size_t p = window.find(keyword, from);
    if (p == std::string_view::npos) break;
    from = p + 1;
    if (p == 0) continue;
    std::size_t length = 0;
    if (p >= 2 && window[p - 2] == '\r' && window[p - 1] == '\n') {
      length = p - 2;
    } else if (window[p - 1] == '\r' || window[p - 1] == '\n') {
      length = p - 1;
    } else {
      continue;
    }
    std::string_view after = model_parse_space(window.substr(p + keyword.size()));
    if (!after.starts_with("endobj")) continue;
    after.remove_prefix(6);
    if (!after.empty() && !model_is_whitespace(static_cast<unsigned char>(after[0]))) continue;
    if (found) return std::nullopt;  // two ends: the stream's end is ambiguous
    found = EndstreamMatch{length, p + keyword.size()};
  }
  return found;
}

std::expected<IndirectObject, ModelError> model_parse_indirect_object(
    std::span<const std::uint8_t> file, std::uint64_t offset, std::optional<ObjectId> expected,
    const ModelLoader& loader, ObjectIdSet& loading, std::optional<std::uint64_t> bound) {
  if (offset > file.size()) return bad_object(offset);
  const std::string_view all = model_chars(file);
  const auto position = [&](std::string_view rest) { return all.size() - rest.size(); };

  auto id = model_parse_object_id(model_parse_space(all.substr(offset)));
  if (!id) return bad_object(offset);
  auto keyword = model_parse_tag(id->rest, "obj");
  if (!keyword) return bad_object(offset);
  if (expected && id->value != *expected) {
    return std::unexpected(ModelError::simple(ModelErrorKind::UnexpectedObjectId));
  }
  const std::string_view body = model_parse_space(keyword->rest);

  // The stream form: a dictionary, "stream", spaces or tabs, an end-of-line.
  if (auto dictionary = model_parse_top_dictionary(body)) {
    std::string_view rest = model_parse_space(dictionary->rest);
    if (rest.starts_with("stream")) {
      rest.remove_prefix(6);
      while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
      if (auto eol = model_parse_eol(rest)) {
        const std::string_view content = eol->rest;
        const std::uint64_t start = position(content);
        const auto length = stream_length(dictionary->value, loader, loading);
        if (!length) {
          ModelStream deferred;
          deferred.dictionary = std::move(dictionary->value);
          deferred.content_start = start;
          return IndirectObject{id->value, ModelObject::stream(std::move(deferred))};
        }
        if (*length < 0) return bad_object(offset);
        const auto n = static_cast<std::uint64_t>(*length);
        if (n <= content.size()) {
          std::string_view after = content.substr(static_cast<std::size_t>(n));
          if (auto end_of_line = model_parse_eol(after)) after = end_of_line->rest;
          if (after.starts_with("endstream")) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(content.data());
            return IndirectObject{id->value, ModelObject::stream(model_stream_new(
                                                 std::move(dictionary->value),
                                                 ModelBytes(data, data + n)))};
          }
        }
        // A wrong /Length: look for the one acceptable end of the stream.
        if (loader.strict) return bad_object(offset);
        const std::uint64_t end = bound ? std::min<std::uint64_t>(*bound, all.size()) : all.size();
        const std::string_view window =
            end > start ? all.substr(start, static_cast<std::size_t>(end - start)) : std::string_view();
        const auto match = model_find_endstream(window);
        if (!match) return bad_object(offset);
        const auto* data = reinterpret_cast<const std::uint8_t*>(window.data());
        return IndirectObject{id->value,
                              ModelObject::stream(model_stream_new(
                                  std::move(dictionary->value), ModelBytes(data, data + match->length)))};
      }
    }
  }

  // Any other object; a dictionary without a proper "stream" line reads as
  // a plain Dictionary. "endobj" may be missing.
  ModelParseContext context;
  auto object = model_parse_direct_object(body, context);
  if (!object) return bad_object(offset);
  return IndirectObject{id->value, std::move(object->value)};
}

std::expected<std::uint64_t, ModelError> model_read_bound(const ModelLoader& loader,
                                                          std::uint64_t offset) {
  const std::uint64_t file_length = loader.buffer.size();
  const std::uint64_t x = loader.xref_start;
  const auto next = std::upper_bound(loader.object_offsets.begin(), loader.object_offsets.end(), offset);
  std::uint64_t bound = 0;
  if (next != loader.object_offsets.end()) {
    bound = (offset < x && *next >= x) ? x : *next;
  } else {
    bound = offset < x ? x : file_length;
  }
  bound = std::min(bound, file_length);
  if (bound < offset) return std::unexpected(ModelError::bad_offset(offset));
  return bound;
}

std::expected<IndirectObject, ModelError> model_object_read_bound(
    const ModelLoader& loader, std::uint64_t offset, std::optional<ObjectId> expected,
    ObjectIdSet& loading) {
  auto bound = model_read_bound(loader, offset);
  if (!bound) return std::unexpected(std::move(bound.error()));
  return model_parse_indirect_object(loader.buffer, offset, expected, loader, loading, *bound);
}

std::expected<ModelObject, ModelError> model_load_object(const ModelLoader& loader, ObjectId id,
                                                         ObjectIdSet& loading) {
  if (loading.size() >= model_loading_limit) {
    return std::unexpected(ModelError::simple(ModelErrorKind::DereferenceLimit));
  }
  if (model_id_set_insert(loading, id)) return std::unexpected(ModelError::cyclic_reference(id));
  const auto missing = [] { return std::unexpected(ModelError::simple(ModelErrorKind::XrefEntryMissing)); };
  if (!loader.xref) return missing();
  const auto it = loader.xref->entries.find(id.number);
  if (it == loader.xref->entries.end()) return missing();

  if (const auto* compressed = std::get_if<ModelXrefCompressed>(&it->second)) {
    const auto container = loader.xref->entries.find(compressed->container);
    if (container == loader.xref->entries.end() ||
        !std::holds_alternative<ModelXrefInUse>(container->second)) {
      return std::unexpected(ModelError::bad_object_stream(std::string(container_message)));
    }
    auto holder = model_load_object(loader, ObjectId{compressed->container, 0}, loading);
    if (!holder) return std::unexpected(std::move(holder.error()));
    const ModelStream* stream = holder->as_stream();
    if (!stream) return std::unexpected(model_wrong_kind("Stream", *holder));
    auto content = loader.member_decodes
                       ? loader.member_decodes->decode(*stream, loader.decode_limit)
                       : model_decode_stream(*stream, loader.decode_limit);
    if (!content) return std::unexpected(std::move(content.error()));
    auto members = model_objstm_members(stream->dictionary, *content,
                                        [&](std::uint32_t number) { return number == id.number; });
    if (!members) return std::unexpected(std::move(members.error()));
    std::atomic<std::uint64_t> budget{model_member_reservation};
    MemberResults results = model_parse_members_sequential(*members, *content, budget);
    const auto found = results.find(id);
    if (found == results.end()) return missing();
    return std::move(found->second);
  }

  const auto& in_use = std::get<ModelXrefInUse>(it->second);
  if (in_use.generation != id.generation) return missing();
  auto read = model_object_read_bound(loader, in_use.offset, id, loading);
  if (!read) return std::unexpected(std::move(read.error()));
  ModelObject object = std::move(read->second);
  if (loader.security && loader.trailer) {
    const ModelObject* encrypt = loader.trailer->get("Encrypt");
    const ObjectId* encrypt_id = encrypt ? encrypt->as_reference() : nullptr;
    if (encrypt_id && *encrypt_id != id) {
      auto decrypted = model_decrypt_object_tree(*loader.security, id.number, id.generation, object);
      if (!decrypted) return std::unexpected(ModelError::decrypt(std::move(decrypted.error())));
    }
  }
  return object;
}

std::optional<std::size_t> model_rfind_in_window(std::string_view haystack, std::string_view needle,
                                                 std::size_t start) {
  if (haystack.size() < start) return std::nullopt;
  const std::size_t p = haystack.substr(start).rfind(needle);
  if (p == std::string_view::npos) return std::nullopt;
  return start + p;
}

}  // namespace brenvik
