#pragma once

#include "tovrin-syntax/small_vector.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace tovrin::syntax {

class SyntaxXRef;
class BufferIndex;

// An object number and generation, each as the file writes it (a signed
// 32-bit integer); compared bit for bit.
struct ObjectId {
  std::int32_t number = 0;
  std::int32_t generation = 0;
  friend bool operator==(ObjectId, ObjectId) = default;
  friend auto operator<=>(ObjectId, ObjectId) = default;
};

// Keyed per process: the tables keyed by identifiers hold what a file says.
struct ObjectIdHash {
  std::size_t operator()(ObjectId id) const;
};

// The parse context that every array, dictionary and stream carries: the
// document through which references resolve and strings decrypt, the two
// flags that turn parts of that off, the indirect object being read and the
// objects being resolved on the way to it. A context with a document is
// shared and copied on write; one without lives inside the value.
class SyntaxContext {
 public:
  SyntaxContext() = default;
  explicit SyntaxContext(std::shared_ptr<SyntaxXRef> document);
  static SyntaxContext for_content_stream() {
    SyntaxContext c;
    c.in_content_stream_ = true;
    return c;
  }

  SyntaxXRef* document() const { return state_ ? state_->document.get() : nullptr; }
  const std::shared_ptr<SyntaxXRef>& document_handle() const;
  bool in_content_stream() const { return state_ ? state_->in_content_stream : in_content_stream_; }
  bool no_decryption() const { return state_ ? state_->no_decryption : no_decryption_; }
  std::optional<ObjectId> current_object() const {
    return state_ ? state_->current_object : std::nullopt;
  }
  bool has_visited(ObjectId id) const;
  std::size_t visited_count() const { return state_ ? state_->visited.size() : 0; }
  // The index of the buffer the context's values are read from, when known.
  const BufferIndex* buffer_index() const;
  const std::shared_ptr<const BufferIndex>& buffer_index_handle() const;

  // Changes, each on a private copy when the context is shared.
  void set_in_content_stream(bool on);
  void set_no_decryption(bool on);
  void set_current_object(ObjectId id);
  void push_visited(ObjectId id);
  void set_buffer_index(std::shared_ptr<const BufferIndex> index);

 private:
  struct State {
    std::shared_ptr<SyntaxXRef> document;
    std::shared_ptr<const BufferIndex> index;
    bool in_content_stream = false;
    bool no_decryption = false;
    std::optional<ObjectId> current_object;
    SmallVector<ObjectId, 8> visited;
  };
  State& writable();

  std::shared_ptr<const State> state_;
  std::shared_ptr<const BufferIndex> index_;
  bool in_content_stream_ = false;
  bool no_decryption_ = false;
};

}  // namespace tovrin::syntax
