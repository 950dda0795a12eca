#include "funcoes/tarjar.hpp"

#include "annot/comment_styles.hpp"
#include "content/content_operation.hpp"
#include "pdf/filters.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <utility>

namespace tolvanesk::motor {

namespace annot = varnosta::annot;
namespace engine = varnosta::engine;
namespace content = varnosta::content;

std::vector<engine::EditAction> redaction_mark_actions(std::span<const RedactionHit> hits,
                                                       const annot::CommentRecord& style) {
  std::vector<engine::EditAction> out;
  out.reserve(hits.size());
  for (const RedactionHit& hit : hits) {
    annot::CommentRecord mark;
    mark.kind = annot::CommentKind::Redact;
    mark.colour = style.colour;
    mark.fill = style.fill;
    mark.border_colour = style.border_colour;
    mark.opacity = style.opacity;
    mark.fill_opacity = style.fill_opacity;
    mark.text_opacity = style.text_opacity;
    mark.width = style.width;
    mark.border_shape = style.border_shape;
    mark.page = hit.page;
    mark.quads = hit.areas;
    mark.author = "Tolvanesk";
    mark.overlay_style = annot::OverlayTextStyle{0, {1, 0, 0}, 1, 0, false};
    engine::EditAction action;
    action.value = engine::AddComment{std::move(mark)};
    out.push_back(std::move(action));
  }
  return out;
}

engine::RunBatch redaction_batch(
    std::span<const RedactionHit> hits, const annot::CommentRecord& style,
    std::shared_ptr<const varnosta::redact::EarlierShownPages> searched,
    std::shared_ptr<varnosta::redact::ParsedContents> parsed) {
  std::vector<engine::EditAction> actions = redaction_mark_actions(hits, style);
  for (engine::EditAction& action : actions) action.get_if<engine::AddComment>()->applied_in_batch = true;
  actions.emplace_back(engine::ApplyRedactions{std::nullopt, std::move(searched), std::move(parsed)});
  return engine::RunBatch("Tarjar", std::move(actions));
}

annot::CommentRecord redaction_mark_style() {
  annot::CommentRecord style;
  style.kind = annot::CommentKind::Redact;
  annot::default_annotation_style(style);
  return style;
}

std::vector<SearchMatch> drop_ignored_matches(std::vector<SearchMatch> matches, std::span<const std::string> ignore) {
  std::erase_if(matches, [&](const SearchMatch& m) { return std::find(ignore.begin(), ignore.end(), m.id) != ignore.end(); });
  return matches;
}

content::PageViewMapping page_view_mapping(const varnosta::render::PageInfo& p) {
  return content::PageViewMapping{p.x0, p.y0, p.x1, p.y1, p.width, p.height, static_cast<std::uint16_t>(p.rotation)};
}

std::vector<annot::Quad> match_rects_to_quads(const SearchMatch& match,
                                              std::span<const varnosta::render::PageInfo> pages) {
  std::vector<annot::Quad> quads;
  if (match.page >= pages.size()) return quads;
  const content::PageViewMapping mapping = page_view_mapping(pages[match.page]);
  for (const Rect& r : match.rectangles) quads.push_back(content::view_rect_to_page_quad(mapping, r));
  return quads;
}

annot::Quad whole_page_quad(const varnosta::render::PageInfo& p) {
  // A page's content reaches past its visible box where the file is cropped:
  // text outside the crop box, or beyond the media box, is still read by
  // every extractor. The mark reaches as far as a mark may on every side.
  constexpr double reach = 9'990'000;
  const double xa = std::min({p.x0, p.x1, static_cast<float>(-reach)});
  const double xb = std::max({p.x0, p.x1, static_cast<float>(reach)});
  const double ya = std::min({p.y0, p.y1, static_cast<float>(-reach)});
  const double yb = std::max({p.y0, p.y1, static_cast<float>(reach)});
  return annot::Quad{xa, yb, xb, yb, xa, ya, xb, ya};
}

namespace {

namespace pdf = varnosta::pdf;

// Whether a stream's data passes through one filter at most: its data is
// then read strictly here (decode_stream_checked), and data that decodes
// only in part, or otherwise by another reader, is not judged.
bool one_filter_at_most(const pdf::CosStream& stream) {
  const pdf::CosObject* filter = stream.dict.get("Filter");
  return filter == nullptr || filter->as_name() != nullptr ||
         (filter->as_array() != nullptr && filter->as_array()->size() <= 1);
}

// Whether a content stream does nothing but fill and stroke paths: every
// operation one of the path, colour and state operators below, with numbers
// and names for operands, and nothing passed over. Such a stream draws no
// glyph, whatever reads it.
bool draws_no_glyph(const pdf::CosStream& stream) {
  static constexpr std::array<std::string_view, 35> paths_only = {
      "q", "Q",  "cm", "w",  "J",  "j",  "M",   "d",  "ri",  "i",  "m", "l",
      "c", "v",  "y",  "h",  "re", "S",  "s",   "f",  "F",   "f*", "B", "B*",
      "b", "b*", "n",  "CS", "cs", "SC", "SCN", "sc", "scn", "G",  "g"};
  static constexpr std::array<std::string_view, 4> colours = {"RG", "rg", "K", "k"};
  if (!one_filter_at_most(stream)) return false;
  auto data = pdf::decode_stream_checked(stream);
  if (!data) return false;
  const varnosta::content::ParsedContent parsed = varnosta::content::parse_content(*data, {});
  if (parsed.skipped != 0) return false;
  // Every change of the graphics state is undone within the stream: what
  // is drawn after it (the annotations) starts as it would without it.
  std::uint64_t saved = 0;
  for (const varnosta::content::ContentOperation& op : parsed.operations) {
    if (op.inline_image) return false;
    if (op.op == "q") {
      ++saved;
    } else if (op.op == "Q") {
      if (saved == 0) return false;
      --saved;
    } else if (saved == 0) {
      return false;
    }
    if (std::find(paths_only.begin(), paths_only.end(), op.op) == paths_only.end() &&
        std::find(colours.begin(), colours.end(), op.op) == colours.end()) {
      return false;
    }
    // A fill or stroke in a pattern draws the pattern's cell, which may
    // show glyphs: only the device colour spaces are taken.
    const bool sets_space = op.op == "cs" || op.op == "CS";
    const bool sets_colour = op.op == "scn" || op.op == "SCN";
    for (const pdf::CosObject& operand : op.operands) {
      if (operand.as_integer() == nullptr && operand.as_real() == nullptr &&
          operand.as_name() == nullptr && operand.as_array() == nullptr) {
        return false;
      }
      if (operand.as_name() != nullptr) {
        if (sets_colour) return false;
        if (sets_space && !operand.is_name("DeviceGray") && !operand.is_name("DeviceRGB") &&
            !operand.is_name("DeviceCMYK")) {
          return false;
        }
      }
      if (const pdf::CosArray* dashes = operand.as_array()) {
        for (const pdf::CosObject& e : *dashes) {
          if (e.as_integer() == nullptr && e.as_real() == nullptr) return false;
        }
      }
    }
  }
  return saved == 0;
}

// A file read straight through one section of cross-reference data, with
// no repair: a file written whole, which every reader reads alike.
bool read_whole(const pdf::CosDocument& document) {
  return document.xref_links().size() == 1 && document.trailer().get("Prev") == nullptr &&
         document.notices().empty() && document.disputed().empty() &&
         !document.rebuilt_for_missing_prev();
}

bool holds_marked_content(std::span<const std::uint8_t> data) {
  constexpr std::string_view op = "BDC";
  return std::search(data.begin(), data.end(), op.begin(), op.end()) != data.end();
}

// Whether a page's contents, the streams given read one after another,
// close every marked-content sequence with properties (which may carry a
// replacement text) that they open, and nothing the page draws through its
// resources (forms, glyph procedures, patterns) opens one: a stream drawn
// after them then draws outside any such sequence, where no replacement
// text gathers what it draws. Each stream is read strictly, through one
// filter at most; the resources' streams other than images and font
// programs hold no "BDC" at all.
class MarkedContentClosed {
 public:
  explicit MarkedContentClosed(const pdf::CosDocument& document) : document_(document) {}

  bool page(const std::vector<const pdf::CosStream*>& streams, const pdf::CosDictionary& page) {
    pdf::ByteBuffer all;
    for (const pdf::CosStream* stream : streams) {
      if (!one_filter_at_most(*stream)) return false;
      auto data = pdf::decode_stream_checked(*stream);
      if (!data) return false;
      all.insert(all.end(), data->begin(), data->end());
      all.push_back('\n');
    }
    const pdf::CosObject* resources = page.get("Resources");
    if (resources == nullptr || !resources_clear(*resources, 0)) return false;
    // A reader may look up a name the page's resources lack in those of
    // the page's parents.
    pdf::SharedObject holder;
    const pdf::CosDictionary* node =
        pdf::resolve_to_dictionary(document_, page.get("Parent"), holder);
    for (int up = 0; node != nullptr; ++up) {
      if (up > 64) return false;
      if (const pdf::CosObject* inherited = node->get("Resources");
          inherited != nullptr && !resources_clear(*inherited, 0)) {
        return false;
      }
      pdf::SharedObject parent;
      node = pdf::resolve_to_dictionary(document_, node->get("Parent"), parent);
      holder = std::move(parent);
    }
    if (!holds_marked_content(all)) return true;
    const varnosta::content::ParsedContent parsed = varnosta::content::parse_content(all, {});
    if (parsed.skipped != 0) return false;
    std::uint64_t depth = 0;
    for (const varnosta::content::ContentOperation& op : parsed.operations) {
      if (op.op == "BMC" || op.op == "BDC") {
        ++depth;
      } else if (op.op == "EMC") {
        if (depth == 0) return false;
        --depth;
      }
    }
    return depth == 0;
  }

 private:
  bool resources_clear(const pdf::CosObject& value, int depth) {
    // As deep as resources nest in any file worth the shortcut.
    constexpr int deepest = 64;
    if (depth > deepest) return false;
    if (const pdf::CosObjectId* ref = value.as_reference()) {
      if (!seen_.insert(*ref).second) return true;
      auto object = pdf::get_object_by_id(document_, ref->number, ref->generation);
      if (!object) return false;
      return !*object || resources_clear(**object, depth + 1);
    }
    if (const pdf::CosArray* array = value.as_array()) {
      return std::all_of(array->begin(), array->end(),
                         [&](const pdf::CosObject& e) { return resources_clear(e, depth + 1); });
    }
    const pdf::CosDictionary* dict = value.dictionary_or_stream_dict();
    if (dict == nullptr) return true;
    for (const pdf::DictEntry& e : dict->entries()) {
      // A font program is no content; the page's parent is not its
      // resources.
      if (e.key.starts_with("FontFile") || e.key == "Parent" || e.key == "P") continue;
      if (!resources_clear(e.value, depth + 1)) return false;
    }
    if (const pdf::CosStream* stream = value.as_stream()) {
      const pdf::CosObject* subtype = dict->get("Subtype");
      if (subtype != nullptr && subtype->is_name("Image")) return true;
      if (!one_filter_at_most(*stream)) return false;
      auto data = pdf::decode_stream_checked(*stream);
      if (!data || holds_marked_content(*data)) return false;
    }
    return true;
  }

  const pdf::CosDocument& document_;
  std::set<pdf::CosObjectId> seen_;
};

// The comparison of two documents object by object. Each pair of indirect
// objects met is compared once, after the objects holding it: a pair met
// again counts as alike (the graphs are alike where no pair differs), so
// that the references back from a page to its parent end the walk, and a
// long chain of objects is walked without growing the stack.
class AlikeWalk {
 public:
  AlikeWalk(const pdf::CosDocument& written, const pdf::CosDocument& checked)
      : written_(written), checked_(checked) {}

  bool run() {
    // The trailer entries that describe the file's layout or name it, not
    // what its pages show.
    static constexpr std::array<std::string_view, 11> layout = {
        "Size", "Prev",  "XRefStm", "ID",     "Info",       "Type",
        "W",    "Index", "Length",  "Filter", "DecodeParms"};
    const pdf::CosDictionary& a = written_.trailer();
    const pdf::CosDictionary& b = checked_.trailer();
    const auto kept = [&](const pdf::CosDictionary& d) {
      std::set<std::string> keys;
      for (const pdf::DictEntry& e : d.entries()) {
        if (std::find(layout.begin(), layout.end(), e.key) == layout.end()) keys.insert(e.key);
      }
      return keys;
    };
    const std::set<std::string> keys = kept(a);
    if (keys != kept(b) || !keys.contains("Root")) return false;
    for (const std::string& k : keys) {
      if (!same(*a.get(k), *b.get(k))) return false;
    }
    while (!pending_.empty()) {
      const auto [ra, rb] = pending_.back();
      pending_.pop_back();
      auto oa = pdf::get_object_by_id(written_, ra.number, ra.generation);
      auto ob = pdf::get_object_by_id(checked_, rb.number, rb.generation);
      if (!oa || !ob || !*oa || !*ob || !same(**oa, **ob)) return false;
    }
    return true;
  }

 private:
  bool same(const pdf::CosObject& a, const pdf::CosObject& b) {
    if (a.kind() != b.kind()) return false;
    if (const pdf::CosObjectId* ra = a.as_reference()) {
      const pdf::CosObjectId rb = *b.as_reference();
      if (met_.emplace(*ra, rb).second) pending_.emplace_back(*ra, rb);
      return true;
    }
    if (const pdf::CosArray* xa = a.as_array()) {
      const pdf::CosArray& xb = *b.as_array();
      if (xa->size() != xb.size()) return false;
      for (std::size_t i = 0; i < xa->size(); ++i) {
        if (!same((*xa)[i], xb[i])) return false;
      }
      return true;
    }
    if (const pdf::CosDictionary* da = a.as_dictionary())
      return same_dict(*da, *b.as_dictionary(), false);
    if (const pdf::CosStream* sa = a.as_stream()) {
      const pdf::CosStream& sb = *b.as_stream();
      if (!sa->data.valid_range() || !sb.data.valid_range()) return false;
      const auto xa = sa->data.bytes();
      const auto xb = sb.data.bytes();
      return std::equal(xa.begin(), xa.end(), xb.begin(), xb.end()) &&
             same_dict(sa->dict, sb.dict, true);
    }
    return pdf::object_eq(a, b);
  }

  bool same_dict(const pdf::CosDictionary& a, const pdf::CosDictionary& b, bool stream) {
    const auto counted = [&](const pdf::CosDictionary& d) {
      std::size_t n = 0;
      for (const pdf::DictEntry& e : d.entries()) n += stream && e.key == "Length" ? 0 : 1;
      return n;
    };
    if (counted(a) != counted(b)) return false;
    const pdf::CosObject* type = a.get("Type");
    const bool page = !stream && type != nullptr && type->is_name("Page");
    for (const pdf::DictEntry& e : a.entries()) {
      if (stream && e.key == "Length") continue;
      const pdf::CosObject* other = b.get(e.key);
      if (other == nullptr) return false;
      if (page && e.key == "Contents") {
        if (!same_contents(e.value, *other, a)) return false;
      } else if (!same(e.value, *other)) {
        return false;
      }
    }
    return true;
  }

  // A page's /Contents: the same streams, then in `written` only streams
  // that draw no glyph, after streams that leave no marked content open
  // (nor do the resources of `page`).
  bool same_contents(const pdf::CosObject& a, const pdf::CosObject& b,
                     const pdf::CosDictionary& page) {
    const pdf::CosArray* xa = a.as_array();
    const pdf::CosArray* xb = b.as_array();
    if (xa == nullptr || xb == nullptr || xa->size() <= xb->size()) return same(a, b);
    std::vector<pdf::SharedObject> held;
    std::vector<const pdf::CosStream*> before;
    for (std::size_t i = 0; i < xb->size(); ++i) {
      if (!same((*xa)[i], (*xb)[i])) return false;
      const pdf::CosObjectId* ref = (*xa)[i].as_reference();
      if (ref == nullptr) return false;
      auto stream = pdf::get_object_by_id(written_, ref->number, ref->generation);
      if (!stream || !*stream || (*stream)->as_stream() == nullptr) return false;
      before.push_back((*stream)->as_stream());
      held.push_back(std::move(*stream));
    }
    if (!closed_.page(before, page)) return false;
    for (std::size_t i = xb->size(); i < xa->size(); ++i) {
      const pdf::CosObjectId* ref = (*xa)[i].as_reference();
      if (ref == nullptr) return false;
      auto extra = pdf::get_object_by_id(written_, ref->number, ref->generation);
      if (!extra || !*extra || (*extra)->as_stream() == nullptr ||
          !draws_no_glyph(*(*extra)->as_stream())) {
        return false;
      }
    }
    return true;
  }

  const pdf::CosDocument& written_;
  const pdf::CosDocument& checked_;
  MarkedContentClosed closed_{written_};
  std::set<std::pair<pdf::CosObjectId, pdf::CosObjectId>> met_;
  std::vector<std::pair<pdf::CosObjectId, pdf::CosObjectId>> pending_;
};

}  // namespace

bool pages_read_alike(const pdf::CosDocument& written, const pdf::CosDocument& checked) {
  return read_whole(written) && read_whole(checked) && AlikeWalk(written, checked).run();
}

Json audit_redaction(std::span<const engine::CoveredTextFinding> findings,
                     std::span<const varnosta::render::PageInfo> pages) {
  Json out = Json::array();
  for (const engine::CoveredTextFinding& f : findings) {
    Rect view{static_cast<float>(f.area[0]), static_cast<float>(f.area[1]), static_cast<float>(f.area[2]),
              static_cast<float>(f.area[3])};
    if (f.page < pages.size()) {
      const content::PageViewMapping mapping = page_view_mapping(pages[f.page]);
      const auto [ax, ay] = content::page_point_to_view(mapping, view[0], view[1]);
      const auto [bx, by] = content::page_point_to_view(mapping, view[2], view[3]);
      view = {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    }
    out.push_back(Json{{"pagina", f.page + 1},
                       {"retangulo", rect_to_json_rounded(view)},
                       {"texto", f.text},
                       {"tipo", f.redaction ? "marca-nao-aplicada" : "texto-coberto"}});
  }
  return out;
}

}  // namespace tolvanesk::motor
