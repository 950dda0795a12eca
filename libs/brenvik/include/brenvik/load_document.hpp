#pragma once

#include "brenvik/model_document.hpp"
#include "brenvik/model_error.hpp"
#include "brenvik/model_reader.hpp"

#include <base/secure.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace base {
class DataPool;
}

namespace brenvik {

// What the structure inspection loads with.
inline constexpr std::uint64_t model_inspection_decode_limit = 268435456;

struct ModelLoadOptions {
  // The largest decoded length of the streams decoded while loading.
  std::optional<std::uint64_t> decode_limit;
  // The document to fill: a new, empty one.
  ModelDocument document;
  // Offered when the file is encrypted (UTF-8 text).
  std::optional<base::SecureBytes> password;
  // The whole file, borrowed for the load.
  std::span<const std::uint8_t> buffer;
  // No repairs: junk after the version, offset correction, rebuilding, the
  // search for a stream's end; a failing object or object stream ends the
  // load.
  bool strict = false;
  // The pool that reads objects in parallel; the process's pool when null.
  base::DataPool* pool = nullptr;
};

// Reads a whole file into a document, repairing what it can unless strict.
std::expected<ModelDocument, ModelError> load_document(ModelLoadOptions options,
                                                       const ObjectFilter* object_filter = nullptr);

}  // namespace brenvik
