/*
 * Finds web addresses in page text and uses them to complete link edits whose address was left
 * blank. fill_web_addresses_from_text walks an action and its nested batches, and for each blank
 * request extracts the page text and replaces the request with one per address found.
 * find_web_addresses joins spans into lines, cuts them into words and computes each link's
 * rectangle, while web_address_in_word decides whether a word is an address. One extraction
 * session, opened on first need, is shared by the whole walk.
 */
#include "engine/web_addresses.hpp"

#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "engine/commit_batch.hpp"
#include "engine/edit_action.hpp"
#include "engine/session_document.hpp"
#include "pdf/document.hpp"
#include "pdf/value_helpers.hpp"
#include "render/extraction_session.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace varnosta::engine {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is folded, so prefix must be given in lower case.
bool starts_with_folded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The host of an address after its scheme: letters, digits, hyphens and
// dots, labels not empty, an optional port; nothing else counts as a web
// address.
bool sound_host(std::string_view rest, bool www_form) {
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view host = rest.substr(0, end);
  if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    // The order of these tests matters: std::stoul throws on an empty string or on non-digits, and
    // the limit of five digits keeps the number in range. Port 65535 passes and 65536 is refused.
    if (port.empty() || port.size() > 5 || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoul(std::string(port)) > 65535) {
      return false;
    }
    host = host.substr(0, colon);
  }
  if (host.empty() || host.front() == '.' || host.back() == '.' || host.front() == '-') return false;
  if (!std::ranges::all_of(host, host_char)) return false;
  if (host.find("..") != std::string_view::npos) return false;
  // "www." names a host only when a domain follows it (www.example.org).
  const auto dots = std::ranges::count(host, '.');
  if (www_form) return dots >= 2;
  return dots >= 1 || host == "localhost";
}

// Punctuation that ends a sentence or closes a bracket around an address
// rather than belonging to it.
bool trailing_punctuation(std::string_view address, char c) {
  switch (c) {
    case '.': case ',': case ';': case ':': case '!': case '?': case '\'': case '"': case '>':
      return true;
    case ')':
      // A closing bracket is dropped only while it outnumbers the opening ones. An address ending
      // in /a_(b) keeps its bracket, and one ending in /a) loses it. The caller passes the
      // shortened address each time, so the counts stay current.
      return std::ranges::count(address, '(') < std::ranges::count(address, ')');
    case ']':
      return std::ranges::count(address, '[') < std::ranges::count(address, ']');
    default:
      return false;
  }
}

using Box = std::array<double, 4>;  // x0 y0 x1 y1, default user space

// Rotation or a flipped axis can swap the corners during mapping, so minimum and maximum are taken
// again afterwards.
Box page_box(const render::PageViewMapping& mapping, const std::array<float, 4>& view) {
  const auto [ax, ay] = render::view_point_to_page(mapping, view[0], view[1]);
  const auto [bx, by] = render::view_point_to_page(mapping, view[2], view[3]);
  return {std::min<double>(ax, bx), std::min<double>(ay, by), std::max<double>(ax, bx), std::max<double>(ay, by)};
}

// Rectangles that merely touch have a width or height of 0 and count as not overlapping.
double overlap(const Box& a, const Box& b) {
  const double w = std::min(a[2], b[2]) - std::max(a[0], b[0]);
  const double h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
  return w > 0 && h > 0 ? w * h : 0;
}

double area(const Box& a) { return std::max(0.0, a[2] - a[0]) * std::max(0.0, a[3] - a[1]); }

// Puts the corners in ascending order, which overlap and area rely on.
Box normalised(const annot::LinkArea& r) {
  return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

// Most of the address's box lies inside one of the rectangles.
bool mostly_inside(const Box& box, const std::vector<Box>& rects) {
  const double a = area(box);
  // A box without area would pass the test below against any rectangle, because 0 >= 0 holds.
  if (!(a > 0)) return false;
  // Each rectangle is judged alone. A box of 100 by 10 has area 1000 and needs an overlap of at
  // least 500 with a single rectangle; 400 in each of two is not enough.
  return std::ranges::any_of(rects, [&](const Box& r) { return overlap(box, r) >= a / 2; });
}

// The rectangles of the page's Link annotations.
std::vector<Box> link_boxes(const pdf::CosDocument& document, std::uint64_t page_index) {
  std::vector<Box> out;
  // The page readers number so, as the session's page list does.
  const auto page = annot::page_id_by_index(document, page_index);
  if (!page) return out;
  for (const pdf::CosObject& entry : annot::page_annotation_refs(document, *page)) {
    const pdf::SharedObject object = pdf::resolve_object(document, entry);
    const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
    if (dict == nullptr || pdf::dict_get_name(*dict, "Subtype") != std::optional<std::string_view>("Link")) continue;
    const pdf::CosObject* at = dict->get("Rect");
    if (at == nullptr) continue;
    const pdf::SharedObject rect = pdf::resolve_object(document, *at);
    const pdf::CosArray* items = rect ? rect->as_array() : nullptr;
    if (items == nullptr || items->size() != 4) continue;
    std::array<double, 4> n{};
    bool ok = true;
    // One entry that is missing a finite number rejects the whole rectangle, so no NaN or infinity
    // reaches the overlap arithmetic.
    for (std::size_t i = 0; i < 4 && ok; ++i) {
      const std::optional<double> v = pdf::resolved_is_number(document, (*items)[i]);
      ok = v && std::isfinite(*v);
      if (ok) n[i] = *v;
    }
    if (ok) out.push_back(normalised(n));
  }
  return out;
}

// Rebuilds the request list in order: requests with an address are moved over unchanged, and a
// blank one is replaced by whatever its page yields, which may be nothing.
std::expected<void, EngineError> fill_requests(const SessionDocument& document, CreateWebLinks& edit,
                                               std::optional<render::ExtractionSession>& session) {
  // With no blank address there is nothing to look up, so the edit stays untouched and no session
  // is opened.
  if (std::ranges::none_of(edit.requests, [](const annot::WebLinkRequest& r) { return r.address.find_first_not_of(" \t\r\n\f") == std::string::npos; })) {
    return {};
  }
  if (!session) {
    // The source bytes serve only when there are no committed ones.
    const pdf::SharedBuffer bytes = document.committed_bytes ? document.committed_bytes : document.source;
    session.emplace(bytes, clone_text_extractor(document.extractor));
  }
  std::vector<annot::WebLinkRequest> filled;
  for (annot::WebLinkRequest& request : edit.requests) {
    if (request.address.find_first_not_of(" \t\r\n\f") != std::string::npos) {
      filled.push_back(std::move(request));
      continue;
    }
    // A page past the end goes on as it is: the links edit names it.
    if (request.page >= document.report.pages.size()) {
      filled.push_back(std::move(request));
      continue;
    }
    auto text = session->extract_page_text(request.page);
    // A page whose text can't be extracted, or that has none, adds no links; the blank request is
    // dropped without an error.
    if (!text || !*text) continue;
    const render::PageInfo& info = document.report.pages[request.page];
    const render::PageViewMapping mapping{info.x0, info.y0, info.x1, info.y1, info.width, info.height,
                                          static_cast<std::uint16_t>(info.rotation)};
    std::vector<Box> chosen;
    for (const annot::LinkArea& r : request.rects) chosen.push_back(normalised(r));
    const std::vector<Box> existing =
        document.document ? link_boxes(*document.document, request.page) : std::vector<Box>{};
    for (annot::WebLinkRequest& found : find_web_addresses(**text, mapping, request.page)) {
      // find_web_addresses gives every request exactly one rectangle, so front() is valid.
      const Box box = normalised(found.rects.front());
      // No chosen rectangles means the whole page is wanted. Otherwise an address must lie mostly
      // inside one of them.
      if (!chosen.empty() && !mostly_inside(box, chosen)) continue;
      // An address that an existing link already covers gets no second link.
      if (mostly_inside(box, existing)) continue;
      filled.push_back(std::move(found));
    }
  }
  edit.requests = std::move(filled);
  return {};
}

std::expected<void, EngineError> fill_action(const SessionDocument& document, EditAction& action,
                                             std::optional<render::ExtractionSession>& session, int depth) {
  if (auto* edit = action.get_if<CreateWebLinks>()) return fill_requests(document, *edit, session);
  // Batches at depths 0 to 15 are opened and one at depth 16 is left as it is, which bounds the
  // recursion.
  if (auto* batch = action.get_if<RunBatch>(); batch != nullptr && depth < 16) {
    for (EditAction& inner : batch->actions) {
      if (auto r = fill_action(document, inner, session, depth + 1); !r) return r;
    }
  }
  return {};
}

}  // namespace

std::optional<WordAddress> web_address_in_word(std::string_view word) {
  std::size_t start = 0;
  while (start < word.size() && std::string_view("(<[\"'").find(word[start]) != std::string_view::npos) ++start;
  std::string_view rest = word.substr(start);
  std::string prefix;
  std::size_t scheme = 0;
  bool www_form = true;
  if (starts_with_folded(rest, "https://")) {
    scheme = 8;
    www_form = false;
  } else if (starts_with_folded(rest, "http://")) {
    scheme = 7;
    www_form = false;
  } else if (starts_with_folded(rest, "www.")) {
    prefix = "http://";
  } else {
    return std::nullopt;
  }
  while (!rest.empty() && trailing_punctuation(rest, rest.back())) rest.remove_suffix(1);
  if (rest.size() <= scheme || !sound_host(rest.substr(scheme), www_form)) return std::nullopt;
  // "www." must be followed by a name of its own.
  if (scheme == 0 && rest.size() <= 4) return std::nullopt;
  for (char c : rest) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and a path with
    // UTF-8 letters would be refused.
    if (static_cast<unsigned char>(c) < 0x21) return std::nullopt;
  }
  return WordAddress{prefix + std::string(rest), start, rest.size()};
}

// Works line by line, so an address split over several spans of a line is found whole, but one
// that runs on to the next line is not joined. The page limit is tested in both loops, since a
// single line can reach it.
std::vector<annot::WebLinkRequest> find_web_addresses(const render::ExtractedPageText& text,
                                                      const render::PageViewMapping& mapping,
                                                      std::uint64_t page) {
  std::vector<annot::WebLinkRequest> out;
  const std::size_t n = text.spans.size();
  std::size_t i = 0;
  while (i < n && out.size() < web_addresses_per_page_limit) {
    // One line: the spans that share its id, in order.
    std::size_t end = i + 1;
    const std::uint32_t line = i < text.line_ids.size() ? text.line_ids[i] : 0;
    while (end < n && (end < text.line_ids.size() ? text.line_ids[end] : 0) == line) ++end;
    std::string joined;
    std::vector<std::int64_t> owner;  // the span of each byte; -1 for an inserted space
    for (std::size_t k = i; k < end; ++k) {
      // No space goes in before a line's first span. joined and owner must grow together, because
      // owner is indexed by byte position in joined.
      if (k > i && k < text.space_before.size() && text.space_before[k] != 0) {
        joined.push_back(' ');
        owner.push_back(-1);
      }
      joined += text.spans[k].text;
      owner.insert(owner.end(), text.spans[k].text.size(), static_cast<std::int64_t>(k));
    }
    std::size_t at = 0;
    while (at < joined.size() && out.size() < web_addresses_per_page_limit) {
      const std::size_t word_start = joined.find_first_not_of(" \t\r\n\f\v", at);
      if (word_start == std::string::npos) break;
      std::size_t word_end = joined.find_first_of(" \t\r\n\f\v", word_start);
      if (word_end == std::string::npos) word_end = joined.size();
      // Moved on before any test, so that the continue statements below can't loop on the same
      // word.
      at = word_end;
      const std::optional<WordAddress> found =
          web_address_in_word(std::string_view(joined).substr(word_start, word_end - word_start));
      if (!found) continue;
      // Starts inside out, so the first span's box replaces it entirely. If no span contributes,
      // it stays inverted and is dropped below.
      Box box{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
              std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
      std::int64_t last = -1;
      for (std::size_t b = word_start + found->start; b < word_start + found->start + found->length; ++b) {
        const std::int64_t s = owner[b];
        // Neighbouring bytes usually share a span; its box needs to be merged just once.
        if (s < 0 || s == last) continue;
        last = s;
        // A span has one box for all its text, so the link covers whole spans even where the
        // address fills part of one.
        const Box g = page_box(mapping, text.spans[static_cast<std::size_t>(s)].box);
        box = {std::min(box[0], g[0]), std::min(box[1], g[1]), std::max(box[2], g[2]), std::max(box[3], g[3])};
      }
      if (!(box[2] > box[0]) || !(box[3] > box[1])) continue;
      out.push_back(annot::WebLinkRequest{{{box[0], box[1], box[2], box[3]}}, page, found->address});
    }
    i = end;
  }
  return out;
}

// The session lives for this one call and is shared by all nested edits, so the document is opened
// for extraction at most once.
std::expected<void, EngineError> fill_web_addresses_from_text(const SessionDocument& document, EditAction& action) {
  std::optional<render::ExtractionSession> session;
  return fill_action(document, action, session, 0);
}

}  // namespace varnosta::engine
