#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace varnosta::pdf {

// The options of the full save and the incremental save.
struct SaveOptions {
  // When present, the document information dictionary gets /ModDate set to
  // this text (a PDF date string) before anything is written.
  std::optional<std::string> mod_date;
  // Mixed into every file identifier the writer computes.
  std::uint64_t id_seed = 0;
  // Full save: pack objects into object streams and end with a compressed
  // cross-reference stream; otherwise write every object plainly and end
  // with a classic table. No effect of its own on an incremental update.
  bool object_streams = true;
  // Incremental save: added objects that nothing reachable refers to become
  // free entries and are not written.
  bool drop_unreferenced_added_objects = false;
  // When present, a new file identifier is derived from these bytes instead
  // of from a random value.
  std::optional<std::array<std::uint8_t, 16>> fixed_id;
};

}  // namespace varnosta::pdf
