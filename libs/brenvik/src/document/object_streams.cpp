/*
 * Takes the objects packed in object streams into a document's object map, while holding their
 * total decoded size to an allowance worked out from the file size. Both expansion paths go
 * through parse_object_stream, which decodes under the shared ObjectStreamDecodeBudget, picks the
 * wanted members and parses them against a separate item budget. The plain path only adds objects
 * that are absent; the encrypted path overwrites loaded ones. Running out of the decode budget
 * ends either path with an error, even where other failures are tolerated.
 */
#include "document/object_streams.hpp"

#include "base/object_stream_allowance.hpp"
#include "brenvik/model_filters.hpp"

#include <base/checked.hpp>

#include <algorithm>
#include <limits>
#include <set>

namespace brenvik {

namespace {

// The refusal is known by equality with a newly built error, so refuse() and this test have to go
// on using the same factory.
bool is_decode_budget(const ModelError& error) { return error == model_past_decode_budget(); }

// The decoded content of an object stream and its members.
std::expected<MemberResults, ModelError> parse_object_stream(
    const ModelStream& stream, const ModelLoader& loader, std::atomic<std::uint64_t>& budget,
    ObjectStreamDecodeBudget& decoded, const std::function<bool(std::uint32_t)>& wanted) {
  auto content = decoded.decode(stream, loader.decode_limit);
  if (!content) return std::unexpected(std::move(content.error()));
  auto members = model_objstm_members(stream.dictionary, *content, wanted);
  if (!members) return std::unexpected(std::move(members.error()));
  return model_parse_members(*members, *content, budget, model_pool(loader));
}

}  // namespace

ModelError model_past_decode_budget() {
  return ModelError::bad_object_stream(
      "Object streams decode to more bytes than a file of this size is allowed");
}

ObjectStreamDecodeBudget::ObjectStreamDecodeBudget(std::uint64_t file_size)
    : left_(base::object_streams_decoded_allowance(file_size)) {}

std::unexpected<ModelError> ObjectStreamDecodeBudget::refuse() {
  // The flag outlives the returned error, so refused() still tells of the refusal when a caller
  // drops it.
  refused_.store(true, std::memory_order_relaxed);
  return std::unexpected(model_past_decode_budget());
}

// The share is taken before the decoding, so that reads running at once
// never decode past the budget together, and what the stream did not make
// is given back; a failed one keeps its whole share.
std::expected<ModelBytes, ModelError> ObjectStreamDecodeBudget::decode(
    const ModelStream& stream, std::optional<std::uint64_t> asked) {
  const std::uint64_t caller = asked.value_or(std::numeric_limits<std::uint64_t>::max());
  const std::uint64_t most = base::object_stream_decoded_cap(stream.content.size());
  std::uint64_t left = left_.load(std::memory_order_relaxed);
  std::uint64_t limit = 0;
  // A failed exchange reloads left, so the share is worked out again from the current amount. With
  // 1000 left, a cap of 400 and no limit asked, 400 is taken; if 150 bytes come out, 250 go back
  // and 850 remain.
  do {
    if (left == 0) return refuse();
    limit = std::min({caller, most, left});
  } while (!left_.compare_exchange_weak(left, left - limit, std::memory_order_relaxed));
  auto content = model_decode_stream(stream, limit);
  if (content) {
    left_.fetch_add(limit - std::min<std::uint64_t>(limit, content->size()),
                    std::memory_order_relaxed);
    return content;
  }
  const bool cut = content.error().kind() == ModelErrorKind::DecompressFailed &&
                   content.error().decompress_kind() == DecompressErrorKind::OutputLimitExceeded;
  // Output cut at the caller's own limit is an ordinary error and passes through; cut at a smaller
  // share, it counts as a budget refusal.
  if (cut && limit < caller) return refuse();
  return content;
}

bool model_objstm_member_wanted(const std::map<std::uint32_t, std::uint32_t>& compressed_index,
                                std::uint32_t container, const ModelObjectMap& objects,
                                std::uint32_t number) {
  // A number absent from the index may come from any container. With 7 mapped to 20, member 7 of
  // container 21 is turned down, and member 7 of container 20 is taken unless (7, 0) is loaded.
  const auto it = compressed_index.find(number);
  if (it != compressed_index.end() && it->second != container) return false;
  return !objects.contains(ObjectId{number, 0});
}

std::expected<void, ModelError> ObjectStreamExpansion::expand_plain(ObjectId id) {
  const auto it = document.objects.find(id);
  if (it == document.objects.end()) return {};
  const ModelStream* stream = it->second.as_stream();
  if (!stream) return {};
  auto results = parse_object_stream(*stream, loader, budget, decoded, [&](std::uint32_t number) {
    return model_objstm_member_wanted(compressed_index, id.number, document.objects, number);
  });
  if (!results) {
    if (loader.strict || is_decode_budget(results.error()))
      return std::unexpected(std::move(results.error()));
    // The stream pointer leads into the erased entry and must not be used after this.
    document.objects.erase(id);
    return {};
  }
  for (auto& [member, object] : *results) {
    if (filter && !(*filter)(member, object)) continue;
    document.objects.try_emplace(member, std::move(object));
  }
  return {};
}

std::expected<void, ModelError> ObjectStreamExpansion::expand_encrypted(
    const std::vector<CompressedEntry>& entries) {
  std::map<std::uint32_t, std::vector<std::uint32_t>> groups;
  // Grouping lets a container be decoded, and charged, once however many of its members are
  // listed.
  for (const CompressedEntry& e : entries) groups[e.container].push_back(e.number);
  for (const auto& [container, numbers] : groups) {
    const auto it = document.objects.find(ObjectId{container, 0});
    if (it == document.objects.end() || !it->second.as_stream()) continue;
    const std::set<std::uint32_t> wanted(numbers.begin(), numbers.end());
    auto results =
        parse_object_stream(*it->second.as_stream(), loader, budget, decoded,
                            [&](std::uint32_t number) { return wanted.contains(number); });
    if (!results) {
      if (is_decode_budget(results.error())) return std::unexpected(std::move(results.error()));
      continue;
    }
    for (const std::uint32_t number : numbers) {
      const auto found = results->find(ObjectId{number, 0});
      // Copied, not moved, so a number listed twice for one container still finds a whole object.
      if (found != results->end()) document.objects.insert_or_assign(found->first, found->second);
    }
  }
  return {};
}

}  // namespace brenvik
