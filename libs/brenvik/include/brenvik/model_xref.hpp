#pragma once

#include <cstdint>
#include <map>
#include <variant>

namespace brenvik {

// An object stored at a byte offset of the file.
struct ModelXrefInUse {
  std::uint32_t offset = 0;
  std::uint16_t generation = 0;
  friend bool operator==(const ModelXrefInUse&, const ModelXrefInUse&) = default;
};

// An object stored in an object stream.
struct ModelXrefCompressed {
  std::uint32_t container = 0;
  std::uint16_t index = 0;
  friend bool operator==(const ModelXrefCompressed&, const ModelXrefCompressed&) = default;
};

// One cross-reference entry; free entries are never recorded.
using ModelXrefEntry = std::variant<ModelXrefInUse, ModelXrefCompressed>;

enum class ModelXrefKind : std::uint8_t { Table, Stream };

// The cross-reference data of a section, or of a whole document.
struct ModelXref {
  std::map<std::uint32_t, ModelXrefEntry> entries;
  std::uint32_t size = 0;
  ModelXrefKind kind = ModelXrefKind::Table;
  friend bool operator==(const ModelXref&, const ModelXref&) = default;
};

}  // namespace brenvik
