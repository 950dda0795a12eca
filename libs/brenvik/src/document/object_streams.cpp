#include "document/object_streams.hpp"

#include "brenvik/model_filters.hpp"

#include <set>

namespace brenvik {

namespace {

// The decoded content of an object stream and its members.
std::expected<MemberResults, ModelError> parse_object_stream(
    const ModelStream& stream, const ModelLoader& loader, std::atomic<std::uint64_t>& budget,
    const std::function<bool(std::uint32_t)>& wanted) {
  auto content = model_decode_stream(stream, loader.decode_limit);
  if (!content) return std::unexpected(std::move(content.error()));
  auto members = model_objstm_members(stream.dictionary, *content, wanted);
  if (!members) return std::unexpected(std::move(members.error()));
  return model_parse_members(*members, *content, budget, model_pool(loader));
}

}  // namespace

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
  auto results = parse_object_stream(*stream, loader, budget, [&](std::uint32_t number) {
    return model_objstm_member_wanted(compressed_index, id.number, document.objects, number);
  });
  if (!results) {
    if (loader.strict) return std::unexpected(std::move(results.error()));
    document.objects.erase(id);
    return {};
  }
  for (auto& [member, object] : *results) {
    if (filter && !(*filter)(member, object)) continue;
    document.objects.try_emplace(member, std::move(object));
  }
  return {};
}

void ObjectStreamExpansion::expand_encrypted(const std::vector<CompressedEntry>& entries) {
  std::map<std::uint32_t, std::vector<std::uint32_t>> groups;
  for (const CompressedEntry& e : entries) groups[e.container].push_back(e.number);
  for (const auto& [container, numbers] : groups) {
    const auto it = document.objects.find(ObjectId{container, 0});
    if (it == document.objects.end() || !it->second.as_stream()) continue;
    const std::set<std::uint32_t> wanted(numbers.begin(), numbers.end());
    auto results = parse_object_stream(*it->second.as_stream(), loader, budget,
                                       [&](std::uint32_t number) { return wanted.contains(number); });
    if (!results) continue;
    for (const std::uint32_t number : numbers) {
      const auto found = results->find(ObjectId{number, 0});
      if (found != results->end()) document.objects.insert_or_assign(found->first, found->second);
    }
  }
}

}  // namespace brenvik
