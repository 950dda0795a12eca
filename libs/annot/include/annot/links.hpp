#pragma once

#include "annot/annotation_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Link annotations: adding, changing and removing them, and links over web
// addresses found in page text.
namespace varnosta::annot {

// x1 y1 x2 y2 in default user space, any corner order.
using LinkArea = std::array<double, 4>;

// 0 whole page, 1 page width, 2 page height, 3 visible content, 4 the
// reader's zoom, 5 a zoom percent.
enum class LinkFit : std::uint8_t { Page, Width, Height, Visible, KeepZoom, Zoom };

struct LinkPageTarget {
  std::uint64_t page = 0;
  LinkFit fit = LinkFit::Page;
  double zoom_percent = 100;  // LinkFit::Zoom only
  friend bool operator==(const LinkPageTarget&, const LinkPageTarget&) = default;
};
struct LinkWebTarget {
  std::string address;
  friend bool operator==(const LinkWebTarget&, const LinkWebTarget&) = default;
};
// What a link does: nothing chosen, a page of the document, or a web
// address.
using LinkTarget = std::variant<std::monostate, LinkPageTarget, LinkWebTarget>;

struct LinkStyle {
  double red = 0;
  double green = 0;
  double blue = 1;
  double width = 1;
  std::uint8_t highlight = 1;  // 0 N none, 1 I invert, 2 O outline, 3 P push
  bool border_visible = false;
  bool dashed = false;
  bool underline = false;
  friend bool operator==(const LinkStyle&, const LinkStyle&) = default;
};

// One web address found in page text: the rectangles it covers on its page.
struct WebLinkRequest {
  std::vector<LinkArea> rects;
  std::uint64_t page = 0;
  std::string address;
  friend bool operator==(const WebLinkRequest&, const WebLinkRequest&) = default;
};

// The area normalised, or "the link area must have finite coordinates" /
// "the link area is too small or too large".
std::expected<LinkArea, AnnotationError> check_link_area(const LinkArea& area);
// A new Link object (listed on no page yet).
std::expected<pdf::CosObjectId, AnnotationError> build_link_annotation(
    pdf::CosDocument& document, pdf::CosObjectId page, const LinkArea& area,
    const LinkTarget& target, const LinkStyle& style);
void write_link_style(pdf::CosDictionary& link, const LinkStyle& style);
// How the link looks now: its colour, frame and highlight, as
// write_link_style would write them again.
LinkStyle read_link_style(const pdf::CosDocument& document, const pdf::CosDictionary& link);
std::expected<void, AnnotationError> write_link_target(const pdf::CosDocument& document,
                                                       pdf::CosDictionary& link,
                                                       const LinkTarget& target);
// The address trimmed and percent-encoded as URI stores it (the check of
// what it may open is write_link_target's).
std::string encode_link_address(std::string_view address);

struct LinkRef {
  pdf::CosObjectId page;
  pdf::CosObjectId link;
};
std::expected<LinkRef, AnnotationError> find_link_annotation(const pdf::CosDocument& document,
                                                             std::uint64_t page_index,
                                                             std::uint64_t annotation_index);

// The new link's position in the page's Annots.
std::expected<std::uint64_t, AnnotationError> add_link(pdf::CosDocument& document,
                                                       std::uint64_t page_index,
                                                       const LinkArea& area,
                                                       const LinkTarget& target,
                                                       const LinkStyle& style);
std::expected<void, AnnotationError> change_link_properties(
    pdf::CosDocument& document, std::uint64_t page_index, std::uint64_t annotation_index,
    const std::optional<LinkArea>& area, const std::optional<LinkTarget>& target,
    const std::optional<LinkStyle>& style);
std::expected<void, AnnotationError> delete_link(pdf::CosDocument& document,
                                                 std::uint64_t page_index,
                                                 std::uint64_t annotation_index);
// The number of links removed from the pages listed (every page without a
// list).
std::expected<std::uint64_t, AnnotationError> remove_all_links(
    pdf::CosDocument& document, const std::optional<std::vector<std::uint64_t>>& pages);
// The number of links made: one per rectangle, an area and address a page
// object was already given (a page the tree lists twice) made once.
std::expected<std::uint64_t, AnnotationError> create_web_links(
    pdf::CosDocument& document, const std::vector<WebLinkRequest>& requests,
    const LinkStyle& style);

}  // namespace varnosta::annot
