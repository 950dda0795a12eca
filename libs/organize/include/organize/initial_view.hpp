#pragma once

#include "organize/organize_error.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <optional>
#include <string>

// How a document asks to open: PageMode, PageLayout, ViewerPreferences,
// Lang and the page and magnification of the OpenAction.
namespace varnosta::organize {

struct OpenView {
  enum class Kind : std::uint8_t {
    Unspecified,
    ActualSize,  // XYZ with zoom 1
    FitPage,     // Fit
    FitWidth,    // FitH
    FitHeight,   // FitV
    FitVisible,  // FitB, FitBH or FitBV
    Zoom,        // XYZ with another zoom
  };
  Kind kind = Kind::Unspecified;
  double zoom_percent = 0;  // Zoom: zoom 1.5 is 150
  friend bool operator==(const OpenView&, const OpenView&) = default;
};

enum class PageMode : std::uint8_t { None, Outlines, Thumbnails, Attachments, OptionalContent };

enum class PageLayout : std::uint8_t {
  Default,
  SinglePage,
  OneColumn,
  TwoPageLeft,
  TwoColumnLeft,
  TwoPageRight,
  TwoColumnRight,
};

struct InitialView {
  OpenView open_view;
  std::optional<std::string> lang;
  std::uint64_t open_page = 0;
  bool fit_window = false;
  bool center_window = false;
  bool full_screen = false;
  bool display_doc_title = false;
  bool hide_menubar = false;
  bool hide_toolbar = false;
  bool hide_window_ui = false;
  bool right_to_left = false;
  PageMode page_mode = PageMode::None;
  // Read only when full_screen; Attachments is never read.
  PageMode non_full_screen_mode = PageMode::None;
  PageLayout page_layout = PageLayout::Default;
  friend bool operator==(const InitialView&, const InitialView&) = default;
};

// The catalog's initial view; the defaults for what is damaged or missing.
InitialView read_initial_view(const pdf::CosDocument& document);

// "Change initial view": rewrites every entry the record covers. The open
// action is kept when its page and view are unchanged, and an action that
// is not a destination (a script) is never removed.
OrganizeResult<void> set_initial_view(pdf::CosDocument& document, const InitialView& view);

}  // namespace varnosta::organize
