#pragma once

#include "base/secure.hpp"
#include "tovrin-syntax/syntax_context.hpp"
#include "tovrin-syntax/syntax_object.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The cross-reference data of one render-side document, and the road from
// an object identifier to a value: objects at file offsets, members of
// object streams, forwarding references, cycles, and the one-time repair.
namespace tovrin::syntax {

using SyntaxData = std::shared_ptr<const std::vector<std::uint8_t>>;

class SyntaxSecurityHandler;
class SyntaxDictCache;
struct SyntaxDocumentInfo;

enum class SyntaxXRefKind : std::uint8_t { InFile, InObjectStream };

struct SyntaxXRefEntry {
  SyntaxXRefKind kind = SyntaxXRefKind::InFile;
  std::uint32_t object_stream = 0;  // in an object stream: its number (generation 0)
  std::uint64_t position = 0;       // in file: the header's offset; else the member index
  friend bool operator==(const SyntaxXRefEntry&, const SyntaxXRefEntry&) = default;
  static SyntaxXRefEntry in_file(std::uint64_t offset) { return {SyntaxXRefKind::InFile, 0, offset}; }
  static SyntaxXRefEntry in_object_stream(std::uint32_t stream, std::uint64_t index) {
    return {SyntaxXRefKind::InObjectStream, stream, index};
  }
};

using SyntaxXRefTable = std::unordered_map<ObjectId, SyntaxXRefEntry, ObjectIdHash>;

enum class SyntaxPdfVersion : std::uint8_t { Pdf10, Pdf11, Pdf12, Pdf13, Pdf14, Pdf15, Pdf16, Pdf17, Pdf20 };

// Limits of one document's caches.
inline constexpr std::uint64_t max_object_stream_bytes = std::uint64_t{1} << 30;
inline constexpr std::size_t max_object_stream_nesting = 64;

struct ObjectStreamCaches;

class SyntaxXRef : public std::enable_shared_from_this<SyntaxXRef> {
 public:
  SyntaxXRef(SyntaxData data, base::SecureBytes password, SyntaxXRefTable table, bool rebuilt,
             std::shared_ptr<const BufferIndex> index);
  ~SyntaxXRef();
  SyntaxXRef(const SyntaxXRef&) = delete;
  SyntaxXRef& operator=(const SyntaxXRef&) = delete;

  ByteView bytes() const { return *data_; }
  const SyntaxData& data() const { return data_; }
  const base::SecureBytes& password() const { return password_; }
  const std::shared_ptr<const BufferIndex>& file_index() const { return index_; }

  // One entry and the rebuilt flag, copied under shared access.
  std::optional<SyntaxXRefEntry> entry(ObjectId id, bool* rebuilt = nullptr) const;
  bool rebuilt() const;
  // The entries as they stand, copied under shared access.
  std::vector<std::pair<ObjectId, SyntaxXRefEntry>> entries() const;
  std::size_t entry_count() const;
  // Replaces the table by a scan of the whole file, once per document.
  void repair();

  const SyntaxSecurityHandler& security() const { return *security_; }
  const std::shared_ptr<const SyntaxSecurityHandler>& security_handle() const { return security_; }
  void install_security(std::shared_ptr<const SyntaxSecurityHandler> handler);

  SyntaxDictCache& dict_cache() const { return *dict_cache_; }
  ObjectStreamCaches& object_streams() const { return *object_streams_; }

  // What loading fills in before the document is shared.
  std::optional<ObjectId> root_id;
  std::optional<ObjectId> pages_id;
  std::optional<SyntaxPdfVersion> catalog_version;
  bool has_oc_properties = false;
  std::shared_ptr<const SyntaxDocumentInfo> info;

 private:
  SyntaxData data_;
  base::SecureBytes password_;
  std::shared_ptr<const BufferIndex> index_;
  mutable std::shared_mutex table_mutex_;
  SyntaxXRefTable table_;
  bool rebuilt_ = false;
  std::shared_ptr<const SyntaxSecurityHandler> security_;
  std::unique_ptr<SyntaxDictCache> dict_cache_;
  std::unique_ptr<ObjectStreamCaches> object_streams_;
};

// One lookup step: a value, a forwarding identifier, or absent.
struct LookupStep {
  enum class Kind : std::uint8_t { Value, Forward, Absent } kind = Kind::Absent;
  ObjectId forward;
};

// At most 33 lookup steps, following up to 32 forwarding objects.
inline constexpr int max_forwarding = 32;

LookupStep syntax_lookup_typed(SyntaxXRef& xref, ObjectId id, const SyntaxContext& context,
                               TargetReader& target);
bool syntax_resolve_into(SyntaxXRef& xref, ObjectId id, const SyntaxContext& context,
                         TargetReader& target);

template <typename T>
std::optional<T> syntax_resolve_typed(SyntaxXRef& xref, ObjectId id, const SyntaxContext& context) {
  TypedTarget<T> target;
  if (!syntax_resolve_into(xref, id, context, target)) return std::nullopt;
  return std::move(target.value);
}

// The strict read of an indirect object at an offset: "N G obj", the value
// and an optional "endobj"; the header's identifier and whether the value
// read.
std::optional<ObjectId> syntax_read_indirect_into(ByteView data, std::uint64_t offset,
                                                  const SyntaxContext& context, TargetReader& target);

template <typename T>
std::optional<std::pair<ObjectId, T>> syntax_read_indirect_at(ByteView data, std::uint64_t offset,
                                                              const SyntaxContext& context) {
  TypedTarget<T> target;
  auto id = syntax_read_indirect_into(data, offset, context, target);
  if (!id) return std::nullopt;
  return std::pair<ObjectId, T>(*id, std::move(*target.value));
}

// The decoded bytes of object stream `number` (generation 0), decoded once
// per document; absent when it does not decode.
std::optional<ByteView> syntax_object_stream_data(SyntaxXRef& xref, std::uint32_t number);

// One member of an object stream: its object number and where it starts in
// the decoded data (First included).
struct ObjectStreamMember {
  std::uint32_t number = 0;
  std::uint64_t offset = 0;
};

// Parses the member table of an object stream from its decoded bytes.
std::optional<std::vector<ObjectStreamMember>> syntax_parse_member_table(ByteView decoded,
                                                                          std::uint64_t count,
                                                                          std::uint64_t first);

}  // namespace tovrin::syntax
