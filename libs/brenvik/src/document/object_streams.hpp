#pragma once

#include "brenvik/model_document.hpp"
#include "brenvik/model_reader.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

// Taking the objects stored in object streams into a document being loaded.
namespace brenvik {

// The parse items that all object-stream members of one load may build.
inline constexpr std::uint64_t object_stream_budget = 8388608;

// What the object streams of one load may still decode to (each is decoded
// in full at every load: base::object_streams_decoded_allowance), shared by
// reads that run at once.
class ObjectStreamDecodeBudget {
 public:
  explicit ObjectStreamDecodeBudget(std::uint64_t file_size);
  ObjectStreamDecodeBudget(const ObjectStreamDecodeBudget&) = delete;
  ObjectStreamDecodeBudget& operator=(const ObjectStreamDecodeBudget&) = delete;

  // The decoded content of an object stream within its share of what is
  // left: what Flate can make of its data, and no more than the caller
  // asks. What it made is charged, all of the share when it failed; past
  // the budget, model_past_decode_budget().
  std::expected<ModelBytes, ModelError> decode(const ModelStream& stream,
                                               std::optional<std::uint64_t> asked);
  // Whether a decode was refused for the budget.
  bool refused() const { return refused_.load(std::memory_order_relaxed); }

 private:
  std::unexpected<ModelError> refuse();
  std::atomic<std::uint64_t> left_;
  std::atomic<bool> refused_{false};
};

ModelError model_past_decode_budget();

struct CompressedEntry {
  std::uint32_t number = 0;
  std::uint32_t container = 0;
  std::uint16_t index = 0;
};

// Whether member n of container c is taken: not when the cross-reference
// data puts n in another container, nor when (n, 0) is already loaded.
bool model_objstm_member_wanted(const std::map<std::uint32_t, std::uint32_t>& compressed_index,
                                std::uint32_t container, const ModelObjectMap& objects,
                                std::uint32_t number);

struct ObjectStreamExpansion {
  ModelDocument& document;
  const ModelLoader& loader;
  const std::map<std::uint32_t, std::uint32_t>& compressed_index;
  const ObjectFilter* filter;
  std::atomic<std::uint64_t>& budget;
  ObjectStreamDecodeBudget& decoded;

  // One object stream of an unencrypted file; its members never replace a
  // loaded object. A stream that fails is removed (an error when strict);
  // streams past the decode budget end the load, whose result would lack
  // their members.
  std::expected<void, ModelError> expand_plain(ObjectId id);
  // The containers of an encrypted file's compressed entries; their members
  // replace what is loaded, and every failure but the decode budget's is
  // dropped.
  std::expected<void, ModelError> expand_encrypted(const std::vector<CompressedEntry>& entries);
};

}  // namespace brenvik
