#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The records that the page-copying and attachment edits take from their
// callers, passed on unchanged by the edit runner.
namespace varnosta::organize {

// Where one copy of a duplicated page goes: the page (index from 0) and the
// position (page index) that the copy takes.
struct PagePlacement {
  std::uint64_t page = 0;
  std::uint64_t position = 0;
};

// Where an attachment is shown on a page (as a file-attachment comment),
// when it is.
struct AttachmentPlacement {
  std::uint64_t page = 0;
  double x = 0;
  double y = 0;
};

struct AttachmentOptions {
  std::optional<std::string> mime_type;
  bool replace_existing = false;
};

}  // namespace varnosta::organize
