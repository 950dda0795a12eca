#pragma once

#include "tovrin-syntax/xref.hpp"

#include <optional>
#include <variant>

namespace tovrin::syntax {

// What read_trailer is given besides the table: a trailer dictionary's raw
// bytes ("<<" to ">>"), or a catalog found without a trailer.
struct SyntaxXRefInput {
  std::variant<ByteView, ObjectId> value;
  static SyntaxXRefInput trailer(ByteView bytes) { return {bytes}; }
  static SyntaxXRefInput catalog(ObjectId id) { return {id}; }
  const ByteView* trailer_bytes() const { return std::get_if<ByteView>(&value); }
  const ObjectId* catalog_id() const { return std::get_if<ObjectId>(&value); }
};

struct RebuildResult {
  SyntaxXRefTable table;
  std::optional<SyntaxXRefInput> input;
};

// The entry table of a file rebuilt by reading it from the first byte to
// the last, with the trailer or catalog to open it by. Never fails.
RebuildResult rebuild_xref_scan(const SyntaxData& data, const SyntaxContext& context, bool rescan_encrypted,
                                ByteView password, std::shared_ptr<const BufferIndex> index);

}  // namespace tovrin::syntax
