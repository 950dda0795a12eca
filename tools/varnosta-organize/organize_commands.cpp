/*
 * Turns an opened document into the text of each listing, one function per listing. The functions
 * read through the organize library and append formatted lines to a single string, which is handed
 * back whole. Where the return type is std::expected, a failing library call ends the listing and
 * its error text becomes the unexpected value, so no partial listing gets out. The outline needs
 * recursion and goes through OutlinePrinter, which carries its lookup, visited set and output from
 * level to level. Pages and bookmark positions are counted from 0 inside; page numbers are printed
 * from 1.
 */
#include "organize_commands.hpp"

#include "organize/attachments.hpp"
#include "organize/destinations.hpp"
#include "organize/outline.hpp"
#include "organize/page_boxes.hpp"
#include "organize/page_labels.hpp"
#include "organize/page_order.hpp"
#include "organize/page_tree.hpp"
#include "organize/xmp.hpp"
#include "pdf/object_writer.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

namespace varnosta::organize_tool {
namespace {

namespace org = organize;
using pdf::CosObject;

// Counts bytes of the written syntax without the dots: a value of 120 bytes is shown whole, one of
// 121 becomes its first 120 bytes plus "...", 123 in all.
constexpr std::size_t value_shown_limit = 120;

// The cut falls at a byte count, not at a token, so a shortened value is for reading and can't be
// parsed back.
std::string syntax(const CosObject& value) {
  pdf::ByteBuffer out;
  pdf::write_object(value, out);
  std::string text(out.begin(), out.end());
  if (text.size() > value_shown_limit) text = text.substr(0, value_shown_limit) + "...";
  return text;
}

// Only the quote and the backslash get a backslash before them; other bytes pass unchanged. The
// prefix a"b comes out as "a\"b".
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Indexed by the numeric value of a range's style in labels_listing, so the order here must follow
// that enum, with "-" at the place of the value for no style.
constexpr std::string_view style_names[] = {"D", "R", "r", "A", "a", "-"};

// Takes the page number already counted from 1. The label brings its own colon and is padded to 11
// columns, which keeps the numbers aligned; they are rounded to two decimals.
void append_box(std::string& out, std::size_t page, std::string_view label, const org::BoxRect& r) {
  out += fmt::format("Page {:4} {:<11}{:8.2f} {:8.2f} {:8.2f} {:8.2f}\n", page, label, r.x0, r.y0,
                     r.x1, r.y1);
}

// The outline item's destination: /Dest, else the D of a GoTo action.
std::optional<CosObject> item_destination(const pdf::CosDocument& document,
                                          const pdf::CosDictionary& item) {
  // /Dest wins whenever it is present, and the action is not looked at. The value is returned as
  // it stands, and resolving it is left to the caller.
  if (const CosObject* dest = item.get("Dest")) return *dest;
  const CosObject* action_value = item.get("A");
  if (action_value == nullptr) return std::nullopt;
  const pdf::SharedObject action = pdf::resolve_object(document, *action_value);
  const pdf::CosDictionary* dict = action->dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  const CosObject* s = dict->get("S");
  const CosObject* d = dict->get("D");
  if (s == nullptr || !s->is_name("GoTo") || d == nullptr) return std::nullopt;
  return *d;
}

// Walks the outline depth first. The same visited set goes into each list_outline_children call,
// so an item reached again through a loop is not walked twice. outline_listing fills the members
// by position, so their order matters.
struct OutlinePrinter {
  const pdf::CosDocument& document;
  org::DestinationLookup lookup;
  org::ObjectIdSet visited;
  std::string out;

  // path holds the positions from the top level down to the current item and is shared by the
  // whole recursion; each push_back must be matched by its pop_back. The first child of the second
  // top-level item has the path {1, 0}.
  void print(pdf::CosObjectId node, org::BookmarkPath& path) {
    const std::vector<pdf::CosObjectId> children = org::list_outline_children(document, node, visited);
    for (std::size_t i = 0; i < children.size(); ++i) {
      path.push_back(i);
      const pdf::SharedObject object = pdf::get_object(document, children[i].number, children[i].generation);
      // Relies on list_outline_children returning only ids of objects that have a dictionary. The
      // reference points into object, which therefore has to stay in scope for the loop body.
      const pdf::CosDictionary& item = *object->dictionary_or_stream_dict();
      std::string title;
      if (const CosObject* t = item.get("Title")) {
        const pdf::SharedObject value = pdf::resolve_object(document, *t);
        if (const auto* s = value->as_string()) title = pdf::decode_text_string(s->bytes);
      }
      // Only a positive Count means open. A negative, zero or absent one prints "closed", so an
      // item without children normally does too.
      const std::optional<std::int64_t> count = pdf::dict_get_integer(item, "Count");
      std::string page = "-";
      // The page stays "-" when any step fails: no destination, one that doesn't resolve to an
      // array, or an array that leads to no page of the document.
      if (const std::optional<CosObject> dest = item_destination(document, item)) {
        if (auto elements = org::resolve_destination_array(lookup, document, *dest)) {
          if (auto index = org::destination_page_index(lookup, *elements)) page = std::to_string(*index + 1);
        }
      }
      out += fmt::format("{}\t{}\t{}\t{}\n", org::bookmark_path_text(path),
                         count && *count > 0 ? "open" : "closed", page, title);
      print(children[i], path);
      path.pop_back();
    }
  }
};

}  // namespace

std::expected<std::string, std::string> pages_listing(const pdf::CosDocument& document) {
  auto pages = org::list_page_refs(document);
  if (!pages) return std::unexpected(pages.error().text());
  std::string out;
  for (std::size_t i = 0; i < pages->size(); ++i) {
    const org::PageEntry& entry = (*pages)[i];
    // The remainder keeps its sign in C++, so negative angles need the correction when printing:
    // -90 % 360 is -90 and prints as 270, while 450 prints as 90.
    const std::int64_t rotate = org::page_rotate_value(document, entry.attributes.get("Rotate")) % 360;
    out += fmt::format("page {}: {} rotation {}\n", i + 1, entry.id.text(), rotate < 0 ? rotate + 360 : rotate);
    for (const std::string_view key : org::inheritable_page_keys) {
      if (const CosObject* value = entry.attributes.get(key)) out += fmt::format("  {} {}\n", key, syntax(*value));
    }
  }
  return out;
}

std::expected<std::string, std::string> boxes_listing(const pdf::CosDocument& document) {
  auto boxes = org::read_page_boxes(document);
  if (!boxes) return std::unexpected(boxes.error().text());
  // The boxes carry no rotation here, so the page list is read as well. Both results are used with
  // the same index, which relies on their having the same pages in the same order.
  auto pages = org::list_page_refs(document);
  if (!pages) return std::unexpected(pages.error().text());
  std::string out;
  for (std::size_t i = 0; i < boxes->size(); ++i) {
    const std::int64_t rotate = org::page_rotate_value(document, (*pages)[i].attributes.get("Rotate")) % 360;
    out += fmt::format("Page {:4} rot:   {}\n", i + 1, rotate < 0 ? rotate + 360 : rotate);
  }
  for (std::size_t i = 0; i < boxes->size(); ++i) {
    const org::PageBoxes& b = (*boxes)[i];
    append_box(out, i + 1, "MediaBox:", b.media);
    append_box(out, i + 1, "CropBox:", b.crop);
    append_box(out, i + 1, "BleedBox:", b.bleed);
    append_box(out, i + 1, "TrimBox:", b.trim);
    append_box(out, i + 1, "ArtBox:", b.art);
  }
  return out;
}

std::expected<std::string, std::string> labels_listing(const pdf::CosDocument& document) {
  auto ranges = org::read_page_labels(document);
  if (!ranges) return std::unexpected(ranges.error().text());
  auto count = org::page_count(document);
  if (!count) return std::unexpected(count.error().text());
  std::string out;
  for (const org::PageLabelRange& range : *ranges) {
    out += fmt::format("range {} {} {} {}\n", range.start, style_names[static_cast<std::size_t>(range.style)],
                       range.first, quoted(range.prefix));
  }
  // One pass over both lists: next only moves forward, which needs the ranges sorted by start.
  // With ranges starting at 0 and 2, pages 0 and 1 take the first and page 2 switches to the
  // second. If several ranges start at or before a page, the last one wins; before the first range
  // covering stays null.
  std::size_t next = 0;
  const org::PageLabelRange* covering = nullptr;
  for (std::uint64_t page = 0; page < *count; ++page) {
    while (next < ranges->size() && (*ranges)[next].start <= page) covering = &(*ranges)[next++];
    std::string label = "-";
    if (covering != nullptr) {
      auto text = org::label_for_page(*covering, page);
      // An error takes the place of the label without quotes, which sets it apart from a real
      // label, and the listing goes on with the next page.
      label = text ? quoted(*text) : text.error().text();
    }
    out += fmt::format("page {} {}\n", page + 1, label);
  }
  return out;
}

std::expected<std::string, std::string> outline_listing(const pdf::CosDocument& document) {
  OutlinePrinter printer{document, org::destination_lookup_with_pages(document), {}, {}};
  const std::optional<pdf::CosObjectId> root = org::outline_root_id(document);
  // A document without an outline gives an empty listing, not an error.
  if (!root) return std::string();
  // The root is marked before the walk, so a link leading back to it is not taken for a bookmark.
  printer.visited.insert(*root);
  org::BookmarkPath path;
  printer.print(*root, path);
  return printer.out;
}

std::string metadata_listing(const pdf::CosDocument& document) {
  std::string out;
  for (std::string_view key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer"}) {
    const std::optional<std::string> value = org::read_document_metadata(document, key);
    out += fmt::format("{}: {}\n", key, value ? *value : std::string("-"));
  }
  for (const auto& [key, value] : org::custom_document_properties(document)) {
    out += fmt::format("{}: {}\n", key, value);
  }
  return out;
}

std::string attachments_listing(const pdf::CosDocument& document) {
  std::string out;
  for (const org::AttachmentSummary& a : org::summarize_attachments(document)) {
    // An absent size or type prints "-", but an empty description leaves its field empty, so two
    // tabs stand side by side.
    out += fmt::format("{}\t{}\t{}\t{}\n", a.key, a.description,
                       a.size ? std::to_string(*a.size) : std::string("-"),
                       a.mime_type.empty() ? std::string("-") : a.mime_type);
  }
  return out;
}

}  // namespace varnosta::organize_tool
