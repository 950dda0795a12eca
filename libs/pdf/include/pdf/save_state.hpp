#pragma once

#include "pdf/document.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace varnosta::pdf {

// All of a document's state that a save reads: its edits and trailer (as a
// snapshot), the source and tables they rest on, the next object number,
// the security it is read and written with, and whether it must be written
// whole or under a new identifier. A save of a document whose state
// matches one taken before writes, with the same options, the same bytes
// as a save of that state, but for the random identifier a file saved
// under a new one gets.
struct SaveState {
  DocumentSnapshot snapshot;
  SharedBuffer source;
  std::shared_ptr<const XrefData> xref;
  std::uint64_t header_offset = 0;
  std::string version;
  std::uint64_t decode_limit = 0;
  std::uint32_t next_object_number = 0;
  std::shared_ptr<const SecurityHandler> security;
  std::optional<std::uint32_t> encrypt_object;
  std::shared_ptr<const std::set<std::uint32_t>> exempt_objects;
  std::uint8_t write_handler_selector = 0;
  std::shared_ptr<const SecurityHandler> write_handler;
  std::optional<std::uint32_t> write_encrypt_object;
  bool full_rewrite_required = false;
  bool new_file_id_required = false;
};
SaveState take_save_state(const CosDocument& document);
bool save_state_matches(const SaveState& state, const CosDocument& document);

}  // namespace varnosta::pdf
