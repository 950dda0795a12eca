#pragma once

#include "pdf/document.hpp"

#include "document/caches.hpp"
#include "document/document_shared.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The state of a document, which only the object layer itself reaches.
namespace varnosta::pdf::detail {

struct DocumentState {
  DocumentState();

  SharedBuffer source;
  // Lazily built per-source state shared by every fork: the "endstream"
  // offsets, the scan of object headers, the searched-object set, the
  // JBIG2 globals cache and the unreadable-object record.
  std::shared_ptr<DocumentShared> shared;
  std::shared_ptr<const DocumentIdentity> identity;
  std::shared_ptr<const XrefData> xref;
  CosDictionary trailer;
  std::shared_ptr<const std::vector<ChainLink>> xref_links;
  std::shared_ptr<const std::vector<std::pair<std::uint64_t, std::uint32_t>>> disputed;
  std::shared_ptr<const HeaderIndex> header_index;
  std::shared_ptr<const std::vector<std::string>> notices;
  bool rebuilt_for_missing_prev = false;
  std::shared_ptr<ObjectCache> object_cache;
  // A fork's loads look in the caches of the documents it was forked from
  // too (nearest last), without adding to them: what those hold was read
  // from the same source and tables, and is taken as their copies take it.
  std::vector<std::shared_ptr<ObjectCache>> earlier_object_caches;
  std::shared_ptr<ObjectStreamCache> object_stream_cache;
  // What the libraries above derive from the document (derived_data).
  mutable DerivedData derived;
  std::uint64_t decode_limit = 1073741824;
  ObjectTable objects;
  std::uint32_t next_object_number = 1;
  std::uint64_t header_offset = 0;
  std::string version;
  std::shared_ptr<const SecurityHandler> security;
  std::optional<std::uint32_t> encrypt_object;
  std::shared_ptr<const std::set<std::uint32_t>> exempt_objects;
  std::uint8_t write_handler_selector = 0;
  bool full_rewrite_required = false;
  bool new_file_id_required = false;
  std::shared_ptr<const SecurityHandler> write_handler;
  std::optional<std::uint32_t> write_encrypt_object;

  std::span<const std::uint8_t> bytes() const {
    return source ? std::span<const std::uint8_t>(*source) : std::span<const std::uint8_t>();
  }
};

// How many of the caches a fork's documents had it reads through.
inline constexpr std::size_t earlier_object_cache_limit = 4;

struct DocumentAccess {
  static DocumentState& state(CosDocument& document) { return *document.state_; }
  static const DocumentState& state(const CosDocument& document) { return *document.state_; }
  static ForkedDocument make_fork(CosDocument document) {
    return ForkedDocument(std::move(document));
  }
  static std::uint64_t& trimmed_stream_count(ForkedDocument& fork) {
    return fork.trimmed_stream_count_;
  }
  static ForkWalk& walk(ForkedDocument& fork) { return fork.walk_; }
};

inline DocumentState& state(CosDocument& document) { return DocumentAccess::state(document); }
inline const DocumentState& state(const CosDocument& document) {
  return DocumentAccess::state(document);
}

// What tells documents apart in the bookkeeping of a load context: the
// address of the state, which stays put while the document lives (moves
// carry it along) and differs between a document, its copies and its forks.
using DocumentKey = const void*;
inline DocumentKey document_key(const CosDocument& document) { return &state(document); }

}  // namespace varnosta::pdf::detail
