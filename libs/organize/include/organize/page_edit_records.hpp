#pragma once

#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The records that the page, bookmark, label, view and attachment edits take
// from their callers, passed on unchanged by the edit runner.
namespace varnosta::organize {

// Where one copy of a duplicated page goes: the page (index from 0) and the
// position (page index) that the copy takes.
struct PagePlacement {
  std::uint64_t page = 0;
  std::uint64_t position = 0;
};

// A page box as left, bottom, right, top.
using BoxRect = std::array<double, 4>;

// The boxes a page-box edit sets; absent boxes are left as they are.
struct PageBoxes {
  std::optional<BoxRect> media;
  std::optional<BoxRect> crop;
  std::optional<BoxRect> bleed;
  std::optional<BoxRect> trim;
  std::optional<BoxRect> art;
};

// A page transition (the /Trans style name and duration) and the page's
// display duration.
struct PageTransition {
  std::string style;
  double duration = 1;
  std::optional<double> display_duration;
};

// Where a bookmark leads: a page (index from 0) with an optional position
// and zoom.
struct BookmarkDestination {
  std::uint64_t page = 0;
  std::optional<double> left;
  std::optional<double> top;
  std::optional<double> zoom;
};

struct BookmarkOptions {
  std::optional<std::array<double, 3>> colour;
  bool bold = false;
  bool italic = false;
  bool open = false;
};

// One bookmark to be made: its title, its level (1 at the top) and where it
// leads.
struct BookmarkItem {
  std::string title;
  std::uint32_t level = 1;
  BookmarkDestination destination;
};

// A range of page labels.
struct PageLabelRange {
  std::uint64_t first_page = 0;
  std::uint64_t last_page = 0;
  std::uint8_t style = 0;  // 0 none, 1 decimal, 2 upper Roman, 3 lower Roman, 4 upper letters, 5 lower letters
  std::string prefix;
  std::uint64_t start = 1;
};

// The catalog's initial view.
struct InitialView {
  std::optional<std::string> page_mode;
  std::optional<std::string> page_layout;
  std::optional<std::uint64_t> open_page;
  std::optional<double> open_zoom;
  bool fit_window = false;
  bool center_window = false;
  bool display_doc_title = false;
  bool hide_menubar = false;
  bool hide_toolbar = false;
  bool hide_window_ui = false;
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
