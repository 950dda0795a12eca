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

  // One object stream of an unencrypted file; its members never replace a
  // loaded object. A stream that fails is removed (an error when strict).
  std::expected<void, ModelError> expand_plain(ObjectId id);
  // The containers of an encrypted file's compressed entries; their members
  // replace what is loaded, and every failure is dropped.
  void expand_encrypted(const std::vector<CompressedEntry>& entries);
};

}  // namespace brenvik
