#pragma once

#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The commands of varnosta-annot that make comments, picture stamps, check
// marks and locks through the editing session, and turn a picture stamp.
namespace varnosta::annot_tool {

// The committed file and, for each new comment or mark, its position in
// its page's Annots.
struct CreationResult {
  pdf::SharedBuffer file;
  std::vector<std::uint64_t> indexes;
};

// The comment requests of a JSON array, each an object naming the fields
// of the request ("kind" one of the twenty kind names, "page" from 0,
// "rect", "points", "colour", ...), run as one batch. A "file_path" of an
// attachment is read relative to `base`.
std::expected<CreationResult, std::string> create_comments(const std::string& name, pdf::SharedBuffer file,
                                                           const std::string& requests_json,
                                                           const std::filesystem::path& base);

// A picture stamp from an image or PDF file on a page (from 1), in the
// rectangle (a point when both corners are equal), with an optional "By"
// line; the picture's file name without its extension is its label.
struct StampRequest {
  std::uint64_t page = 1;
  std::string picture_name;
  pdf::SharedBuffer picture;
  std::array<double, 4> rect{};
  std::optional<std::string> by_line;
};
std::expected<CreationResult, std::string> add_picture_stamp(const std::string& name, pdf::SharedBuffer file,
                                                             const StampRequest& request);

// A check mark (or its removal) on the comment at a page (from 1) and
// index (from 0).
std::expected<CreationResult, std::string> mark_comment(const std::string& name, pdf::SharedBuffer file,
                                                        std::uint64_t page, std::uint64_t index, bool marked,
                                                        const std::string& author);

// Locks or unlocks the comment.
std::expected<CreationResult, std::string> lock_comment(const std::string& name, pdf::SharedBuffer file,
                                                        std::uint64_t page, std::uint64_t index, bool locked);

// Turns a picture stamp's appearance by 90, 180 or 270 degrees, written as
// an incremental update.
std::expected<pdf::ByteBuffer, std::string> orient_stamp(const std::string& name, pdf::SharedBuffer file,
                                                         std::uint64_t page, std::uint64_t index,
                                                         std::uint32_t angle);

// The opacity of the comment's fill and of a text box's text, written as an
// incremental update.
std::expected<pdf::ByteBuffer, std::string> set_comment_opacity(const std::string& name, pdf::SharedBuffer file,
                                                                std::uint64_t page, std::uint64_t index,
                                                                std::optional<double> fill,
                                                                std::optional<double> text);

}  // namespace varnosta::annot_tool
