/*
 * Creates, reads, changes and removes link annotations and keeps the pages' Annots lists, tags and
 * Hide actions in step with them. New links go through build_link_annotation, which checks area
 * and target and adds the object; its callers then list that object on a page. Changes are made on
 * a copy, and the document is touched once the input has passed its checks. Because several pages
 * can list one link object or share one Annots array, the change and removal paths count listings
 * before they alter or untag anything. Page indexes count from 0 as the tree numbers pages.
 */
#include "annot/links.hpp"

#include "annot/annotation_deletions.hpp"

#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/draw.hpp"
#include "entry_numbers.hpp"
#include "modify/deletion_index.hpp"
#include "modify/hide_targets.hpp"
#include "removed_tags.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace varnosta::annot {
namespace {

AnnotationError refusal(std::string text) { return AnnotationError::with_message(std::move(text)); }

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

pdf::CosObject name(std::string_view text) { return pdf::CosObject::name(std::string(text)); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool ascii_letter(char c) { return ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z'; }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The scheme an address names before its first colon ("javascript" in
// "javascript:..."), lower-cased; none for an address without one, and
// for a host with its port ("www.example.org:8080/x").
std::optional<std::string> address_scheme(std::string_view address) {
  const std::size_t colon = address.find(':');
  // A scheme starts with a letter, so ":x" and "/a:b" have none.
  if (colon == std::string_view::npos || colon == 0 || !ascii_letter(address.front())) {
    return std::nullopt;
  }
  const std::string_view scheme = address.substr(0, colon);
  const bool well_formed = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return ascii_letter(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.';
  });
  // The colon belongs to a later part of the address: in "page?x=a:b" the text before it holds "?"
  // and "=", which no scheme contains.
  if (!well_formed) return std::nullopt;
  const std::string_view rest = address.substr(colon + 1);
  // Takes the text between the colon and the first "/", "?" or "#"; without one of those,
  // find_first_of gives npos and the whole rest is taken.
  const std::string_view port = rest.substr(0, rest.find_first_of("/?#"));
  if (scheme.find('.') != std::string_view::npos && !port.empty() &&
      std::all_of(port.begin(), port.end(), ascii_digit)) {
    return std::nullopt;
  }
  std::string lowered(scheme);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
  return lowered;
}

// The address as the link stores it. A link opens web pages, mail and
// telephone numbers only: any other scheme (javascript:, file:, data:, a
// program's own) would let the typed text choose what the reader runs or
// opens.
std::expected<std::string, AnnotationError> checked_link_address(std::string_view address) {
  if (trimmed(address).empty()) return std::unexpected(refusal("type the web address first"));
  // The scheme is looked for in the encoded text, which is the text that gets stored.
  std::string encoded = encode_link_address(address);
  static constexpr std::array<std::string_view, 5> allowed = {"http", "https", "ftp", "mailto",
                                                              "tel"};
  if (const auto scheme = address_scheme(encoded);
      scheme && std::find(allowed.begin(), allowed.end(), *scheme) == allowed.end()) {
    return std::unexpected(refusal(fmt::format(
        "a link opens web, mail or telephone addresses (http, https, ftp, mailto, tel), not "
        "\"{}:\" ones",
        *scheme)));
  }
  return encoded;
}

pdf::CosObject page_reference(pdf::CosObjectId id) {
  return pdf::CosObject::reference(id.number, id.generation);
}

// The destination array a link goes to now, if any (a named destination
// counts as none).
std::optional<pdf::CosArray> current_destination(const pdf::CosDocument& document,
                                                 const pdf::CosDictionary& link) {
  pdf::SharedObject holder;
  // Dest decides when it is there: if it resolves to something other than an array, the result is
  // empty and the action isn't tried.
  if (const pdf::CosObject* dest = link.get("Dest")) {
    holder = pdf::resolve_object(document, *dest);
  } else {
    pdf::SharedObject action_holder;
    const pdf::CosDictionary* action =
        pdf::resolve_to_dictionary(document, link.get("A"), action_holder);
    if (action == nullptr) return std::nullopt;
    const pdf::CosObject* s = action->get("S");
    if (s == nullptr || !pdf::resolve_object(document, *s)->is_name("GoTo")) return std::nullopt;
    const pdf::CosObject* d = action->get("D");
    if (d == nullptr) return std::nullopt;
    holder = pdf::resolve_object(document, *d);
  }
  // The array is returned as a copy, since the holder releases its object when the function ends.
  if (const pdf::CosArray* items = holder->as_array()) return *items;
  return std::nullopt;
}

// `percent` is filled in for LinkFit::Zoom alone, and a default-made value means the whole page.
// Short, unreadable or unknown destinations classify as that too.
struct DestinationKind {
  LinkFit fit = LinkFit::Page;
  double percent = 0;
};

DestinationKind classify_destination(const pdf::CosDocument& document, const pdf::CosArray& dest) {
  if (dest.size() < 2) return {};
  const pdf::SharedObject second = pdf::resolve_object(document, dest[1]);
  const pdf::CosName* fit = second->as_name();
  if (fit == nullptr) return {};
  const std::string_view n = fit->bytes;
  if (n == "Fit") return {};
  if (n == "FitH" || n == "FitBH") return {LinkFit::Width, 0};
  if (n == "FitV" || n == "FitBV") return {LinkFit::Height, 0};
  if (n == "FitB") return {LinkFit::Visible, 0};
  if (n != "XYZ") return {};
  // The zoom of an XYZ destination is its fifth item, after the page, the name, left and top. 1.5
  // there gives Zoom with 150 percent; null, 0 or a missing item gives KeepZoom.
  if (dest.size() >= 5) {
    const auto zoom = entry_numbers::number_of(*pdf::resolve_object(document, dest[4]));
    if (zoom && std::isfinite(*zoom) && *zoom > 0) {
      const double percent = *zoom * 100;
      // A huge but finite factor can overflow when multiplied by 100, so the percentage is capped
      // at the largest double.
      return {LinkFit::Zoom, std::isfinite(percent) ? percent : std::numeric_limits<double>::max()};
    }
  }
  return {LinkFit::KeepZoom, 0};
}

bool designates_page(const pdf::CosArray& dest, pdf::CosObjectId page, std::uint64_t index) {
  if (dest.empty()) return false;
  // The page may be named by reference or by its index from 0. A negative index is refused before
  // the cast, which would turn it into a huge number.
  if (const pdf::CosObjectId* ref = dest[0].as_reference()) return *ref == page;
  if (const std::int64_t* i = dest[0].as_integer()) {
    return *i >= 0 && static_cast<std::uint64_t>(*i) == index;
  }
  return false;
}

std::expected<void, AnnotationError> write_page_target(const pdf::CosDocument& document,
                                                       pdf::CosDictionary& link,
                                                       const LinkPageTarget& target) {
  // The page is looked up before the link is touched, so an index that doesn't exist leaves the
  // dictionary as it was.
  const auto page = page_id_by_index(document, target.page);
  if (!page) return std::unexpected(page.error());
  // Holds what follows the page in the destination array: the fit name and its operands. A null
  // operand leaves that coordinate or zoom as the viewer has it.
  pdf::CosArray tail;
  switch (target.fit) {
    case LinkFit::Page:
      tail = {name("Fit")};
      break;
    case LinkFit::Width:
      tail = {name("FitH"), pdf::CosObject::null()};
      break;
    case LinkFit::Height:
      tail = {name("FitV"), pdf::CosObject::null()};
      break;
    case LinkFit::Visible:
      tail = {name("FitB")};
      break;
    case LinkFit::KeepZoom:
      tail = {name("XYZ"), pdf::CosObject::null(), pdf::CosObject::null(), pdf::CosObject::null()};
      break;
    case LinkFit::Zoom: {
      if (!std::isfinite(target.zoom_percent) || !(target.zoom_percent > 0)) {
        return std::unexpected(refusal("the link's zoom must be a positive percentage"));
      }
      // A destination stores a factor, so 150 percent becomes 1.5. The clamp keeps the factor
      // between 1 and 6400 percent.
      const double zoom = std::clamp(target.zoom_percent / 100, 0.01, 64.0);
      tail = {name("XYZ"), pdf::CosObject::null(), pdf::CosObject::null(),
              pdf::CosObject::real(zoom)};
      break;
    }
  }
  if (const std::optional<pdf::CosArray> current = current_destination(document, link)) {
    const DestinationKind kind = classify_destination(document, *current);
    const bool same_kind = kind.fit == target.fit &&
                           (target.fit != LinkFit::Zoom || kind.percent == target.zoom_percent);
    // The link already goes there in the same way, so it is left untouched, along with any exact
    // position its destination holds.
    if (same_kind && designates_page(*current, *page, target.page)) return {};
    if (kind.fit == target.fit) {
      if (target.fit == LinkFit::Width || target.fit == LinkFit::Height) {
        // Keeps the link's own name for the fit when it moves to another page: a FitBH destination
        // stays FitBH instead of turning into FitH. The item exists, because a destination shorter
        // than two items never classifies as Width or Height.
        tail[0] = *pdf::resolve_object(document, (*current)[1]);
      } else if (target.fit == LinkFit::Zoom) {
        tail[3] = *pdf::resolve_object(document, (*current)[4]);
      }
    }
  }
  pdf::CosArray dest{page_reference(*page)};
  for (pdf::CosObject& item : tail) dest.push_back(std::move(item));
  pdf::dict_set(link, "Dest", pdf::CosObject::array(std::move(dest)));
  // The new Dest replaces any action the link had. write_link_target does the reverse for web
  // addresses, so a link is left with one target.
  pdf::dict_remove(link, "A");
  return {};
}

// The object must be a stream or a dictionary; for anything else as_dictionary would give null and
// the dereference would be undefined.
pdf::CosDictionary& dictionary_of(pdf::CosObject& object) {
  if (pdf::CosStream* stream = object.as_stream()) return stream->dict;
  return *object.as_dictionary();
}

bool is_link(const pdf::CosDocument& document, const pdf::CosObject& entry) {
  const pdf::SharedObject object = pdf::resolve_object(document, entry);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  return dict != nullptr && pdf::dict_get_name(*dict, "Subtype") == "Link";
}

// The link at the position of the page's Annots (the page the index names).
std::expected<LinkRef, AnnotationError> link_on_page(const pdf::CosDocument& document,
                                                     pdf::CosObjectId page,
                                                     std::uint64_t page_index,
                                                     std::uint64_t annotation_index) {
  const std::vector<pdf::CosObject> entries = page_annotation_refs(document, page);
  // The index counts entries of any kind in the page's Annots, not just the links, and must be
  // below their number.
  if (annotation_index >= entries.size()) {
    return std::unexpected(AnnotationError::no_such_comment(page_index, annotation_index));
  }
  const pdf::CosObjectId* ref = entries[annotation_index].as_reference();
  // LinkRef names the link by its object id, and an annotation written directly in the list has
  // none.
  if (ref == nullptr) return std::unexpected(refusal("an inline link can't be edited"));
  if (!is_link(document, entries[annotation_index])) {
    return std::unexpected(refusal("that annotation isn't a link"));
  }
  return LinkRef{page, *ref};
}

// How many entries of the pages' Annots name the object: more than one
// when another page (or this page twice) lists the same link.
std::expected<std::size_t, AnnotationError> listings_of(const pdf::CosDocument& document,
                                                        pdf::CosObjectId id) {
  // Uses the list without repeats, so a page object that the tree lists twice adds its entries
  // once.
  const auto pages = list_pages_in_order(document);
  if (!pages) return std::unexpected(pages.error());
  std::size_t count = 0;
  for (const pdf::CosObjectId& page : *pages) {
    for (const pdf::CosObject& entry : page_annotation_refs(document, page)) {
      const pdf::CosObjectId* ref = entry.as_reference();
      if (ref != nullptr && *ref == id) ++count;
    }
  }
  return count;
}

}  // namespace

std::expected<LinkArea, AnnotationError> check_link_area(const LinkArea& area) {
  for (double v : area) {
    // Tested before the corners are sorted, because std::min and std::max give no dependable order
    // once a NaN is involved.
    if (!std::isfinite(v)) {
      return std::unexpected(refusal("the link area must have finite coordinates"));
    }
  }
  // Any two opposite corners will do: {100, 50, 20, 90} becomes {20, 50, 100, 90}.
  const LinkArea out{std::min(area[0], area[2]), std::min(area[1], area[3]),
                     std::max(area[0], area[2]), std::max(area[1], area[3])};
  const double width = out[2] - out[0];
  const double height = out[3] - out[1];
  // The sides are tested for infinity again, since two finite coordinates far apart can overflow
  // when subtracted. Each side must measure at least 2.
  if (!std::isfinite(width) || !std::isfinite(height) || width < 2 || height < 2) {
    return std::unexpected(refusal("the link area is too small or too large"));
  }
  return out;
}

std::string encode_link_address(std::string_view address) {
  std::string out;
  for (const char c : trimmed(address)) {
    // Without the cast, bytes above 0x7F would be negative where char is signed and would format
    // wrongly.
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII passes as it is, "%" included, so an address that is already encoded isn't
    // encoded twice. A space inside becomes %20, and a two-byte UTF-8 letter becomes two such
    // groups.
    if (byte >= 0x21 && byte <= 0x7E) {
      out.push_back(c);
    } else {
      out += fmt::format("%{:02X}", static_cast<unsigned>(byte));
    }
  }
  return out;
}

void write_link_style(pdf::CosDictionary& link, const LinkStyle& style) {
  pdf::CosDictionary border;
  // Width 0 is how a hidden frame is stored, so a visible one is at least 0.5. NaN is replaced
  // first because std::clamp would let it through.
  const double width =
      style.border_visible ? std::clamp(std::isnan(style.width) ? 0.5 : style.width, 0.5, 12.0) : 0;
  pdf::dict_set(border, "W", pdf::CosObject::real(width));
  // Dashed wins when both dashed and underline are set.
  pdf::dict_set(border, "S", name(style.dashed ? "D" : style.underline ? "U" : "S"));
  if (style.dashed) {
    // A dashed frame keeps its own dashes.
    const pdf::CosObject* old = link.get("BS");
    // The old BS must be read here, before the new border replaces it below. Dashes are taken over
    // from a BS written directly in the link; otherwise the pattern is [3].
    const pdf::CosObject* dashes =
        old != nullptr && old->as_dictionary() != nullptr ? old->as_dictionary()->get("D") : nullptr;
    pdf::dict_set(border, "D", dashes != nullptr && dashes->as_array() != nullptr
                                   ? *dashes
                                   : pdf::CosObject::array({pdf::CosObject::integer(3)}));
  }
  pdf::dict_set(link, "BS", pdf::CosObject::dictionary(std::move(border)));
  // The older Border entry would describe a second, conflicting frame.
  pdf::dict_remove(link, "Border");
  auto unit = [](double v) { return pdf::CosObject::real(std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0)); };
  pdf::dict_set(link, "C", pdf::CosObject::array({unit(style.red), unit(style.green), unit(style.blue)}));
  static constexpr std::array<std::string_view, 4> modes = {"N", "I", "O", "P"};
  // The highlight is an index into `modes`, with values above 3 taken as the last mode.
  // read_link_style needs the same order to read back what is written here.
  pdf::dict_set(link, "H", name(modes[std::min<std::size_t>(style.highlight, 3)]));
}

LinkStyle read_link_style(const pdf::CosDocument& document, const pdf::CosDictionary& link) {
  // Starts from the default style and overwrites what can be read, so a missing or malformed entry
  // leaves the default in place.
  LinkStyle style;
  const auto number = [&](const pdf::CosObject& item) {
    return entry_numbers::number_of(*pdf::resolve_object(document, item));
  };
  const pdf::SharedObject colour =
      link.get("C") != nullptr ? pdf::resolve_object(document, *link.get("C")) : nullptr;
  if (const pdf::CosArray* c = colour ? colour->as_array() : nullptr) {
    std::array<std::optional<double>, 3> v;
    if (c->size() == 3) {
      for (std::size_t i = 0; i < 3; ++i) v[i] = number((*c)[i]);
    } else if (c->size() == 1) {
      // A single component is a grey level and serves as red, green and blue alike.
      v.fill(number((*c)[0]));
    } else if (c->size() == 4) {
      // CMYK, as RGB the simple way.
      const auto k = number((*c)[3]);
      // Without a readable black component the loop doesn't run and the default colour stays. With
      // cyan 0.2 and black 0.5, red is 0.8 x 0.5 = 0.4.
      for (std::size_t i = 0; i < 3 && k; ++i) {
        if (const auto ink = number((*c)[i])) v[i] = (1 - *ink) * (1 - *k);
      }
    }
    // One unreadable component drops the whole colour, so defaults are never mixed with the link's
    // own values.
    if (v[0] && v[1] && v[2]) {
      style.red = *v[0];
      style.green = *v[1];
      style.blue = *v[2];
    }
  }
  // The frame: the border style dictionary, else the older Border array,
  // else the default one-point solid frame.
  std::optional<double> width;
  pdf::SharedObject bs_holder;
  if (const pdf::CosDictionary* bs = pdf::resolve_to_dictionary(document, link.get("BS"), bs_holder)) {
    // A missing W means the default width of 1. A W that isn't a number leaves the width empty,
    // and the frame then reads as hidden.
    width = bs->get("W") != nullptr ? number(*bs->get("W")) : std::optional<double>(1);
    const pdf::SharedObject s =
        bs->get("S") != nullptr ? pdf::resolve_object(document, *bs->get("S")) : nullptr;
    style.dashed = s && s->is_name("D");
    style.underline = s && s->is_name("U");
  } else if (link.get("Border") != nullptr) {
    const pdf::SharedObject border = pdf::resolve_object(document, *link.get("Border"));
    // Border holds two corner radii, the width and, optionally, a dash array. A shorter array
    // gives no width, so the frame reads as hidden.
    if (const pdf::CosArray* b = border->as_array(); b != nullptr && b->size() >= 3) {
      width = number((*b)[2]);
      style.dashed = b->size() >= 4 && pdf::resolve_object(document, (*b)[3])->as_array() != nullptr;
    }
  } else {
    width = 1;
  }
  style.border_visible = width && std::isfinite(*width) && *width > 0;
  // A hidden frame leaves style.width at its default, so the width 0 in the file isn't passed on
  // to a caller that makes the frame visible.
  if (style.border_visible) style.width = *width;
  const pdf::SharedObject h =
      link.get("H") != nullptr ? pdf::resolve_object(document, *link.get("H")) : nullptr;
  static constexpr std::array<std::string_view, 4> modes = {"N", "I", "O", "P"};
  for (std::size_t i = 0; h && i < modes.size(); ++i) {
    if (h->is_name(modes[i])) style.highlight = static_cast<std::uint8_t>(i);
  }
  return style;
}

std::expected<void, AnnotationError> write_link_target(const pdf::CosDocument& document,
                                                       pdf::CosDictionary& link,
                                                       const LinkTarget& target) {
  if (const auto* web = std::get_if<LinkWebTarget>(&target)) {
    // The address is checked before Dest and A change, so a refused one leaves the link as it was.
    auto address = checked_link_address(web->address);
    if (!address) return std::unexpected(address.error());
    // The action takes over, and a Dest left behind would name a second target.
    pdf::dict_remove(link, "Dest");
    pdf::CosDictionary action;
    pdf::dict_set(action, "S", name("URI"));
    pdf::dict_set(action, "URI", pdf::CosObject::string(std::move(*address)));
    pdf::dict_set(link, "A", pdf::CosObject::dictionary(std::move(action)));
    return {};
  }
  if (const auto* page = std::get_if<LinkPageTarget>(&target)) {
    return write_page_target(document, link, *page);
  }
  // A target that holds neither kind changes nothing. build_link_annotation refuses that case for
  // a new link.
  return {};
}

std::expected<pdf::CosObjectId, AnnotationError> build_link_annotation(
    pdf::CosDocument& document, pdf::CosObjectId page, const LinkArea& area,
    const LinkTarget& target, const LinkStyle& style) {
  // The checks and the whole dictionary come before add_new_object, so a refusal adds no object.
  // The new link is on no page yet: the caller must add the returned id to the page's Annots.
  const auto rect = check_link_area(area);
  if (!rect) return std::unexpected(rect.error());
  if (std::holds_alternative<std::monostate>(target)) {
    return std::unexpected(refusal("choose a page or a web address"));
  }
  pdf::CosDictionary link;
  pdf::dict_set(link, "Type", name("Annot"));
  pdf::dict_set(link, "Subtype", name("Link"));
  pdf::dict_set(link, "Rect", pdf::CosObject::array(reals_array(*rect)));
  pdf::dict_set(link, "P", page_reference(page));
  pdf::dict_set(link, "F", pdf::CosObject::integer(4));
  write_link_style(link, style);
  if (auto written = write_link_target(document, link, target); !written) {
    return std::unexpected(written.error());
  }
  return pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(link)));
}

std::expected<LinkRef, AnnotationError> find_link_annotation(const pdf::CosDocument& document,
                                                             std::uint64_t page_index,
                                                             std::uint64_t annotation_index) {
  const auto page = page_id_by_index(document, page_index);
  if (!page) return std::unexpected(page.error());
  return link_on_page(document, *page, page_index, annotation_index);
}

std::expected<std::uint64_t, AnnotationError> add_link(pdf::CosDocument& document,
                                                       std::uint64_t page_index,
                                                       const LinkArea& area,
                                                       const LinkTarget& target,
                                                       const LinkStyle& style) {
  const auto page = page_id_by_index(document, page_index);
  if (!page) return std::unexpected(page.error());
  const auto link = build_link_annotation(document, *page, area, target, style);
  if (!link) return std::unexpected(link.error());
  std::vector<pdf::CosObject> entries = page_annotation_refs(document, *page);
  // The new link goes last, so its index is the old number of entries: on a page with three
  // annotations it is 3.
  const std::uint64_t position = entries.size();
  entries.push_back(page_reference(*link));
  if (auto written = write_page_annots(document, *page, std::move(entries)); !written) {
    return std::unexpected(written.error());
  }
  return position;
}

std::expected<void, AnnotationError> change_link_properties(
    pdf::CosDocument& document, std::uint64_t page_index, std::uint64_t annotation_index,
    const std::optional<LinkArea>& area, const std::optional<LinkTarget>& target,
    const std::optional<LinkStyle>& style) {
  const auto found = find_link_annotation(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  const pdf::SharedObject object = pdf::get_object(document, found->link.number, found->link.generation);
  // Edits go to a copy, so an error in the area, the target or the page list leaves the link in
  // the document unchanged.
  pdf::CosObject copy = object->dictionary_or_stream_dict() != nullptr
                            ? *object
                            : pdf::CosObject::dictionary(pdf::CosDictionary());
  pdf::CosDictionary& link = dictionary_of(copy);
  if (area) {
    const auto rect = check_link_area(*area);
    if (!rect) return std::unexpected(rect.error());
    pdf::dict_set(link, "Rect", pdf::CosObject::array(reals_array(*rect)));
    // The quadrilaterals were the old area's lines: readers that honour
    // them would keep the old clickable region inside the new one.
    pdf::dict_remove(link, "QuadPoints");
  }
  if (style) write_link_style(link, *style);
  if (target) {
    if (auto written = write_link_target(document, link, *target); !written) {
      return std::unexpected(written.error());
    }
  }
  const auto listings = listings_of(document, found->link);
  if (!listings) return std::unexpected(listings.error());
  // With a single listing the object is replaced under its own id, so other references to the link
  // stay valid.
  if (*listings <= 1) {
    pdf::set_object(document, found->link.number, found->link.generation, std::move(copy));
    return {};
  }
  // The other listings keep the link as it was: this entry takes the
  // changed link as an object of its own, on this page.
  pdf::dict_set(link, "P", page_reference(found->page));
  const pdf::CosObjectId own = pdf::add_new_object(document, std::move(copy));
  std::vector<pdf::CosObject> entries = page_annotation_refs(document, found->page);
  // The index was checked by find_link_annotation and the list hasn't changed since, so it still
  // points at this link's entry.
  entries[annotation_index] = page_reference(own);
  return write_page_annots(document, found->page, std::move(entries));
}

std::expected<void, AnnotationError> delete_link(pdf::CosDocument& document,
                                                 std::uint64_t page_index,
                                                 std::uint64_t annotation_index) {
  // Builds the deletion state for this one call. A caller with several deletions can keep one
  // AnnotationDeletions, whose state is brought up to date after each page change.
  return AnnotationDeletions(document).delete_link(document, page_index, annotation_index);
}

std::expected<void, AnnotationError> AnnotationDeletions::delete_link(
    pdf::CosDocument& document, std::uint64_t page_index, std::uint64_t annotation_index) {
  State& s = *state_;
  // The page lists are held as results, so a failure to read them comes out here, before anything
  // is changed.
  if (!s.numbered) return std::unexpected(s.numbered.error());
  if (page_index >= s.numbered->size())
    return std::unexpected(AnnotationError::no_such_page(page_index));
  const auto found =
      link_on_page(document, (*s.numbered)[page_index], page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  if (!s.ordered) return std::unexpected(s.ordered.error());
  std::vector<pdf::CosObject> entries = page_annotation_refs(document, found->page);
  ObjectIdSet removed;
  if (const pdf::CosObjectId* ref = entries[annotation_index].as_reference()) removed.insert(*ref);
  removed.insert(found->link);
  // A link another page lists too stays there with its tag: only what this
  // entry was the last listing of is untagged.
  ObjectIdSet untagged;
  for (const pdf::CosObjectId& id : removed) {
    // These counts still include the entry being deleted, so 1 means that it is the last listing.
    // A link listed by two pages has 2 and keeps its tag.
    if (const auto listed = s.listed.find(id); listed == s.listed.end() || listed->second <= 1)
      untagged.insert(id);
  }
  // Runs before the entry is erased, so a failure here leaves the page's list untouched.
  if (auto cleaned = untag_annotations(document, untagged, "link", &s.tags); !cleaned)
    return std::unexpected(cleaned.error());
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(annotation_index));
  if (auto written = write_page_annots(document, found->page, std::move(entries), s.shared);
      !written)
    return written;
  // Only this page's list changed: a shared array was left to the others.
  const std::size_t at = s.slot(document, found->page);
  // Collected before reread_page, which refreshes the state. The slots are sorted so that a page
  // naming several removed ids is visited once.
  const std::vector<std::size_t> pages_before = [&] {
    std::vector<std::size_t> slots;
    for (const pdf::CosObjectId& id : removed) {
      if (const auto named = s.named_by.find(id); named != s.named_by.end()) {
        for (const auto& [slot, count] : named->second) slots.push_back(slot);
      }
    }
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    return slots;
  }();
  s.reread_page(document, at);
  // A Hide action naming the link would keep it, with its address, in the
  // file: the link's own id once no page lists it, from the actions of the
  // annotations the pages list by reference and of the document.
  ObjectIdSet gone;
  for (const pdf::CosObjectId& id : removed) {
    // After the reread, `listed` no longer holds an id whose last listing was this entry. An id
    // still in it is shown on some page, and Hide actions may go on naming it.
    if (!s.listed.contains(id)) gone.insert(id);
  }
  if (gone.empty()) return {};
  HideCleaning cleaning{gone, {}, {}};
  ObjectIdSet cleaned;
  for (const std::size_t slot : pages_before) {
    for (const pdf::CosObjectId& id : s.pages[slot].listed) {
      // An annotation listed by several of these pages is cleaned once.
      if (!cleaned.insert(id).second) continue;
      if (auto dropped = drop_hidden_targets_of(document, id, cleaning); !dropped) return dropped;
    }
  }
  // The document's own actions are gone through only if they name a removed link.
  if (std::none_of(gone.begin(), gone.end(),
                   [&](const pdf::CosObjectId& id) { return s.document_named.contains(id); })) {
    return {};
  }
  for (const auto& [id, count] : s.listed) cleaning.annotations.insert(id);
  return drop_hidden_targets_from_document(document, *s.ordered, cleaning);
}

std::expected<std::uint64_t, AnnotationError> remove_all_links(
    pdf::CosDocument& document, const std::optional<std::vector<std::uint64_t>>& pages) {
  // Page indexes as the tree numbers pages; every page is each page object once.
  const auto listed = pages ? list_pages_as_numbered(document) : list_pages_in_order(document);
  if (!listed) return std::unexpected(listed.error());
  // Read once, while the pages still hold their old lists, and used both for the lookups below and
  // for the writing at the end.
  const SharedAnnotArrays shared = shared_annot_arrays(document);
  // What each chosen page keeps, worked out first: the tags of every link
  // that goes are cleaned before any page changes.
  struct PageLinks {
    pdf::CosObjectId page;
    std::vector<pdf::CosObject> kept;
  };
  std::vector<PageLinks> changed;
  ObjectIdSet untagged;
  std::uint64_t removed = 0;
  // A page object the tree lists twice is cleared once, its links counted once.
  ObjectIdSet cleared;
  std::vector<std::uint64_t> chosen;
  if (pages) {
    for (const std::uint64_t index : *pages) {
      // An index past the last page is skipped without an error, and one given twice is caught
      // later by `cleared`.
      if (index < listed->size()) chosen.push_back(index);
    }
    std::sort(chosen.begin(), chosen.end());
  } else {
    for (std::uint64_t index = 0; index < listed->size(); ++index) chosen.push_back(index);
  }
  // What an Annots array keeps: pages that share one array are given the
  // same entries, so each shared array is read once, not once a page.
  struct Kept {
    // The number of entries before the links are taken out; the difference to `entries` is how
    // many links go.
    std::size_t listed = 0;
    std::vector<pdf::CosObject> entries;
  };
  auto keep = [&](pdf::CosObjectId page) {
    const std::vector<pdf::CosObject> entries = page_annotation_refs(document, page);
    Kept out{entries.size(), {}};
    ObjectIdSet kept_ids;
    std::size_t position = 0;
    // next_non_link_annotation moves `position` on past the links and returns each entry to keep,
    // in order. What it never returns is a link.
    while (auto entry = next_non_link_annotation(document, entries, position)) {
      if (const pdf::CosObjectId* ref = entry->as_reference()) kept_ids.insert(*ref);
      out.entries.push_back(std::move(*entry));
    }
    for (const pdf::CosObject& entry : entries) {
      // Links written directly in the list have no id and so nothing to untag; they still count as
      // removed.
      const pdf::CosObjectId* ref = entry.as_reference();
      if (ref != nullptr && !kept_ids.contains(*ref)) untagged.insert(*ref);
    }
    return out;
  };
  std::unordered_map<pdf::CosObjectId, Kept, pdf::CosObjectIdHash> kept_by_array;
  for (const std::uint64_t index : chosen) {
    const pdf::CosObjectId page = (*listed)[index];
    if (!cleared.insert(page).second) continue;
    const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    const pdf::CosObject* annots = dict != nullptr ? dict->get("Annots") : nullptr;
    const pdf::CosObjectId* array = annots != nullptr ? annots->as_reference() : nullptr;
    Kept own;
    // Points at this page's own result or at the one stored for its shared array. Later insertions
    // don't move the elements of an unordered_map, so the pointer holds.
    const Kept* kept = &own;
    if (array != nullptr && shared.contains(*array)) {
      auto [at, added] = kept_by_array.try_emplace(*array);
      if (added) at->second = keep(page);
      kept = &at->second;
    } else {
      own = keep(page);
    }
    // A page without links isn't rewritten.
    if (kept->entries.size() == kept->listed) continue;
    // Counted per page: two links in an array shared by three chosen pages add 2 for each page, 6
    // in all.
    removed += kept->listed - kept->entries.size();
    // A page's own entries can be moved out, but shared ones are copied because the next page with
    // the same array needs them.
    changed.push_back(PageLinks{page, kept == &own ? std::move(own.entries) : kept->entries});
  }
  // A link a page left alone lists too stays there, with its tag and what
  // its Hide actions name.
  if (pages) {
    const auto every = list_pages_in_order(document);
    if (!every) return std::unexpected(every.error());
    for (const pdf::CosObjectId& page : *every) {
      // Pages in `cleared` are losing their links, so their listings mustn't protect a tag.
      if (cleared.contains(page)) continue;
      for (const pdf::CosObject& entry : page_annotation_refs(document, page)) {
        if (const pdf::CosObjectId* ref = entry.as_reference()) untagged.erase(*ref);
      }
    }
  }
  // The order matters for failures: the tags are cleaned while the pages still list the links,
  // then the lists are written, and the Hide actions follow for the ids that are left in
  // `untagged`.
  if (auto cleaned = untag_annotations(document, untagged, "links"); !cleaned) return std::unexpected(cleaned.error());
  for (PageLinks& page : changed) {
    if (auto written = write_page_annots(document, page.page, std::move(page.kept), shared); !written) {
      return std::unexpected(written.error());
    }
  }
  if (auto dropped = drop_hidden_removed(document, untagged); !dropped) return std::unexpected(dropped.error());
  return removed;
}

std::expected<std::uint64_t, AnnotationError> create_web_links(
    pdf::CosDocument& document, const std::vector<WebLinkRequest>& requests,
    const LinkStyle& style) {
  const auto pages = list_pages_as_numbered(document);
  if (!pages) return std::unexpected(pages.error());
  // A first pass checks each page, address and area before any object is added, so a bad last
  // request doesn't leave the earlier links half made.
  for (const WebLinkRequest& request : requests) {
    if (request.page >= pages->size()) {
      return std::unexpected(AnnotationError::no_such_page(request.page));
    }
    if (auto address = checked_link_address(request.address); !address) {
      return std::unexpected(address.error());
    }
    for (const LinkArea& rect : request.rects) {
      if (auto checked = check_link_area(rect); !checked) return std::unexpected(checked.error());
    }
  }
  struct Group {
    pdf::CosObjectId page;
    std::vector<pdf::CosObject> links;
    // The areas and addresses linked: a page the tree lists twice is asked
    // for twice, and its object gets each link once.
    std::vector<std::pair<LinkArea, std::string_view>> made;
  };
  std::vector<Group> groups;
  // Maps a page to its index in `groups`, not to a pointer, because the vector may move its
  // elements as it grows.
  std::unordered_map<pdf::CosObjectId, std::size_t, pdf::CosObjectIdHash> group_of;
  std::uint64_t count = 0;
  for (const WebLinkRequest& request : requests) {
    const pdf::CosObjectId page = (*pages)[request.page];
    const LinkTarget target = LinkWebTarget{request.address};
    for (const LinkArea& rect : request.rects) {
      auto [slot, added] = group_of.try_emplace(page, groups.size());
      if (added) groups.push_back({page, {}, {}});
      // Taken after the push_back, which could have invalidated an earlier reference.
      Group& group = groups[slot->second];
      const std::pair<LinkArea, std::string_view> made{rect, request.address};
      // Area and address are compared as the request gives them. If the tree lists one page object
      // at indexes 0 and 4 and both are asked for the same link, the second is skipped and the
      // count is 1.
      if (std::find(group.made.begin(), group.made.end(), made) != group.made.end()) continue;
      const auto link = build_link_annotation(document, page, rect, target, style);
      if (!link) return std::unexpected(link.error());
      // The views in `made` point into the addresses of `requests`, which outlive this function's
      // groups.
      group.made.push_back(made);
      group.links.push_back(page_reference(*link));
      ++count;
    }
  }
  // Looking for shared arrays is skipped when no link was made.
  const SharedAnnotArrays shared = groups.empty() ? SharedAnnotArrays() : shared_annot_arrays(document);
  for (Group& group : groups) {
    // Each page's list is read and written once, with its new links after the existing entries in
    // the order of the requests.
    std::vector<pdf::CosObject> entries = page_annotation_refs(document, group.page);
    for (pdf::CosObject& link : group.links) entries.push_back(std::move(link));
    if (auto written = write_page_annots(document, group.page, std::move(entries), shared);
        !written) {
      return std::unexpected(written.error());
    }
  }
  return count;
}

}  // namespace varnosta::annot
