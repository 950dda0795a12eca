#include "document/object_streams.hpp"

#include "brenvik/model_filters.hpp"

#include <base/checked.hpp>

#include <algorithm>
#include <limits>
#include <set>

namespace brenvik {

namespace {

ModelError past_decode_budget() {
  return ModelError::bad_object_stream(
      "Object streams decode to more bytes than a file of this size is allowed");
}

bool is_decode_budget(const ModelError& error) {
  return error == past_decode_budget();
}

// The decoded content of an object stream and its members. The stream
// decodes to at most its share of what is left of the budget, and what it
// made (all of its share when it fails) is taken from that.
std::expected<MemberResults, ModelError> parse_object_stream(
    const ModelStream& stream, const ModelLoader& loader, std::atomic<std::uint64_t>& budget,
    std::uint64_t& decoded_left, const std::function<bool(std::uint32_t)>& wanted) {
  if (decoded_left == 0) return std::unexpected(past_decode_budget());
  const std::uint64_t asked = loader.decode_limit.value_or(std::numeric_limits<std::uint64_t>::max());
  const std::uint64_t share =
      std::min(decoded_left, std::max(object_stream_decoded_least,
                                      base::saturating_mul<std::uint64_t>(object_stream_expansion,
                                                                          stream.content.size())));
  const std::uint64_t limit = std::min(asked, share);
  auto content = model_decode_stream(stream, limit);
  decoded_left -= std::min(decoded_left, content ? std::uint64_t{content->size()} : limit);
  if (!content) {
    const bool cut = content.error().kind() == ModelErrorKind::DecompressFailed &&
                     content.error().decompress_kind() == DecompressErrorKind::OutputLimitExceeded;
    if (cut && limit < asked) return std::unexpected(past_decode_budget());
    return std::unexpected(std::move(content.error()));
  }
  auto members = model_objstm_members(stream.dictionary, *content, wanted);
  if (!members) return std::unexpected(std::move(members.error()));
  return model_parse_members(*members, *content, budget, model_pool(loader));
}

}  // namespace

std::uint64_t model_object_stream_decode_budget(std::uint64_t file_size) {
  return std::max(object_stream_decoded_floor,
                  base::saturating_mul<std::uint64_t>(object_stream_decoded_factor, file_size));
}

bool model_objstm_member_wanted(const std::map<std::uint32_t, std::uint32_t>& compressed_index,
                                std::uint32_t container, const ModelObjectMap& objects,
                                std::uint32_t number) {
  const auto it = compressed_index.find(number);
  if (it != compressed_index.end() && it->second != container) return false;
  return !objects.contains(ObjectId{number, 0});
}

std::expected<void, ModelError> ObjectStreamExpansion::expand_plain(ObjectId id) {
  const auto it = document.objects.find(id);
  if (it == document.objects.end()) return {};
  const ModelStream* stream = it->second.as_stream();
  if (!stream) return {};
  auto results = parse_object_stream(*stream, loader, budget, decoded_left, [&](std::uint32_t number) {
    return model_objstm_member_wanted(compressed_index, id.number, document.objects, number);
  });
  if (!results) {
    if (loader.strict || is_decode_budget(results.error())) return std::unexpected(std::move(results.error()));
    document.objects.erase(id);
    return {};
  }
  for (auto& [member, object] : *results) {
    if (filter && !(*filter)(member, object)) continue;
    document.objects.try_emplace(member, std::move(object));
  }
  return {};
}

std::expected<void, ModelError> ObjectStreamExpansion::expand_encrypted(const std::vector<CompressedEntry>& entries) {
  std::map<std::uint32_t, std::vector<std::uint32_t>> groups;
  for (const CompressedEntry& e : entries) groups[e.container].push_back(e.number);
  for (const auto& [container, numbers] : groups) {
    const auto it = document.objects.find(ObjectId{container, 0});
    if (it == document.objects.end() || !it->second.as_stream()) continue;
    const std::set<std::uint32_t> wanted(numbers.begin(), numbers.end());
    auto results = parse_object_stream(*it->second.as_stream(), loader, budget, decoded_left,
                                       [&](std::uint32_t number) { return wanted.contains(number); });
    if (!results) {
      if (is_decode_budget(results.error())) return std::unexpected(std::move(results.error()));
      continue;
    }
    for (const std::uint32_t number : numbers) {
      const auto found = results->find(ObjectId{number, 0});
      if (found != results->end()) document.objects.insert_or_assign(found->first, found->second);
    }
  }
  return {};
}

}  // namespace brenvik
