/*
 * Works out which boxes the glyph procedures of a Type 3 font paint, and drops from a resource
 * dictionary the Type 3 fonts that no inspected content selects. For the boxes, each procedure is
 * parsed into pieces in glyph space, which the font matrix then maps and which are judged against
 * the advance box of each character code. For the pruning, the operations of the content, of
 * annotation appearances and of forms without resources of their own are gathered in one list,
 * from which the used font names are read. A procedure that cannot be decoded falls back to the
 * font's box, while an unreadable stream in the pruning is an error.
 */
#include "content/content_operation.hpp"
#include "content/matrix.hpp"
#include "cos_helpers.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/stream_decode.hpp"
#include "redact/cleanup.hpp"
#include "redact/interp.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace varnosta::redact {

namespace {

using content::ContentOperation;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

// Limit on the gathered list while pruning. Passing it is an error and not a cut, since a font
// selected in the part left out would look unused.
constexpr std::uint64_t max_operations = 2000000;
constexpr std::uint64_t soft_mask_cap = 268435456;
// What the reading of one font's glyph procedures may decode, apart from
// the operation's budget, so that it never costs the operation a refusal.
constexpr std::uint64_t glyph_procedure_cap = 1048576;
// Shared by all procedures of one font and equal to four times the cap of a single one.
constexpr std::uint64_t glyph_procedures_allowance = 4194304;
constexpr std::size_t max_glyph_operations = 100000;
// How far, in units of the font size, a box that only bounds a glyph's
// painting (its d1 box, the font's box for a painting not bounded here) may
// reach beyond the advance box and still leave the glyph judged by that box
// alone: such a box is as wide as the writer made it, not where the ink is.
constexpr double bound_overhang = 0.25;

using content::Matrix;
using content::Rect;

std::optional<std::string> last_name(const ContentOperation& op) {
  if (op.operands.empty()) return std::nullopt;
  if (const auto* n = op.operands.back().as_name()) return n->bytes;
  return std::nullopt;
}

// A box, in glyph space, of what one glyph procedure paints: `painted` for
// a painted path, picture or form, where the ink is; not for a box that
// only bounds the painting (the d1 box, the font's box).
struct PaintedPiece {
  Rect box;
  // A piece built from a box alone counts as ink, so a box that only bounds the painting must pass
  // false.
  bool painted = true;
};

// The pieces of what one glyph procedure paints: each painted path,
// picture or form, the d1 box, and the font's box for a painting not
// bounded here (a shading, text, an unknown operator's painting is not
// guessed: only those named).
// `draws` tells whether the procedure draws a named XObject.
std::vector<PaintedPiece> painted_pieces(const pdf::CosDocument& document, std::span<const ContentOperation> operations,
                                         const CosDictionary& xobjects, const std::optional<Rect>& font_box,
                                         bool& draws, bool& shows_text) {
  std::vector<PaintedPiece> pieces;
  std::vector<Matrix> saved;
  Matrix ctm;
  double line_width = 1;
  std::optional<Rect> path;
  // Points are mapped as they are added, so the path box is already in glyph space when a painting
  // operator comes, and a stroke only has to widen it.
  const auto add_point = [&](double x, double y) {
    const Rect p = content::transform_rect(ctm, Rect{x, y, x, y});
    path = path ? joined_rects(*path, p) : p;
  };
  const auto numbers = [](const ContentOperation& op) {
    std::vector<double> out;
    for (const auto& o : op.operands) {
      // Operands that are not numbers are dropped, which is why callers check the size before they
      // index.
      if (auto v = detail::number_of(o)) out.push_back(*v);
    }
    return out;
  };
  for (const ContentOperation& op : operations) {
    const std::string& o = op.op;
    if (o == "q") {
      saved.push_back(ctm);
    } else if (o == "Q") {
      // A Q without a matching q leaves the matrix as it is.
      if (!saved.empty()) {
        ctm = saved.back();
        saved.pop_back();
      }
    } else if (o == "cm") {
      // The operand matrix comes first, so new coordinates pass through it and then through the
      // matrix in force. Unreadable operands change nothing.
      if (auto m = content::matrix_from_operands(op.operands)) ctm = content::concat_matrix(*m, ctm);
    } else if (o == "w") {
      if (auto v = detail::last_operand_number(op.operands)) line_width = std::fabs(*v);
    } else if (o == "m" || o == "l" || o == "c" || o == "v" || o == "y") {
      const std::vector<double> v = numbers(op);
      // Control points of curves are joined like end points. A Bézier curve stays within the hull
      // of its control points, so the box may be too large but does not cut the curve.
      for (std::size_t i = 0; i + 1 < v.size(); i += 2) add_point(v[i], v[i + 1]);
    } else if (o == "re") {
      const std::vector<double> v = numbers(op);
      if (v.size() == 4) {
        // All four corners are needed once the matrix rotates. Turned by 45 degrees, the corners
        // (0,0) and (1,1) of a unit square land on one vertical line and would give a box without
        // width.
        add_point(v[0], v[1]);
        add_point(v[0] + v[2], v[1] + v[3]);
        add_point(v[0] + v[2], v[1]);
        add_point(v[0], v[1] + v[3]);
      }
    } else if (o == "S" || o == "s" || o == "f" || o == "F" || o == "f*" || o == "B" || o == "B*" || o == "b" ||
               o == "b*") {
      if (path) {
        Rect r = *path;
        // A stroke reaches half the line width beyond the path. With width 2 and a scale of 10
        // each side grows by 1 * 10 * 1.5 = 15. The factor 1.5 covers rotation: at 45 degrees the
        // largest matrix entry is only about 0.71 of the scale, and 0.71 * 1.5 is still above 1.
        if (o != "f" && o != "F" && o != "f*") {
          const double half = line_width / 2 * std::max({std::fabs(ctm.a), std::fabs(ctm.b), std::fabs(ctm.c),
                                                         std::fabs(ctm.d)}) * 1.5;
          r = Rect{r.x0 - half, r.y0 - half, r.x1 + half, r.y1 + half};
        }
        pieces.push_back({r});
      }
      path.reset();
    } else if (o == "n") {
      path.reset();
    } else if (o == "BI") {
      // An inline image fills the unit square of the current matrix, so under a scale of 10 its
      // box is 10 by 10.
      pieces.push_back({content::transform_rect(ctm, Rect{0, 0, 1, 1})});
    } else if (o == "Do") {
      Rect unit{0, 0, 1, 1};
      Matrix m = ctm;
      if (auto name = last_name(op)) {
        // Set before the lookup, so a name that does not resolve still marks the procedure as
        // dependent on its resources.
        draws = true;
        pdf::SharedObject holder;
        const CosDictionary* x = pdf::resolve_to_dictionary(document, xobjects.get(*name), holder);
        if (x != nullptr && pdf::dict_get_name(*x, "Subtype") == "Form") {
          const auto bbox = read_normalized_rect(document, x->get("BBox"));
          const auto matrix = read_form_matrix(document, *x);
          if (bbox && matrix) {
            // A form paints within its BBox, which goes through the form's own matrix and then the
            // current one. Other XObjects keep the unit square, as images do.
            unit = *bbox;
            m = content::concat_matrix(*matrix, ctm);
          } else if (font_box) {
            pieces.push_back({*font_box, false});
            continue;
          }
        }
      }
      pieces.push_back({content::transform_rect(m, unit)});
    } else if (o == "d1") {
      const std::vector<double> v = numbers(op);
      // The first two of the six operands are the advance and the last four the box. Its corners
      // may come in either order, hence min and max.
      if (v.size() == 6) {
        pieces.push_back({Rect{std::min(v[2], v[4]), std::min(v[3], v[5]), std::max(v[2], v[4]),
                               std::max(v[3], v[5])},
                          false});
      }
    } else if (o == "sh" || o == "Tj" || o == "TJ" || o == "'" || o == "\"") {
      shows_text = shows_text || o != "sh";
      if (font_box) pieces.push_back({*font_box, false});
    }
  }
  return pieces;
}

// A stream without resources of its own looks names up in those of whatever uses it, so only such
// streams can refer to the dictionary being pruned.
bool has_own_resources(const pdf::CosDocument& document, const pdf::CosStream& stream) {
  return detail::resolve_resources_dict(document, stream.dict.get("Resources")).has_value();
}

}  // namespace

// Returns null when the font matrix, the glyph names or the procedures cannot be read, and also
// when there is nothing to report. The caller's resources may be null and serve only a font that
// has none.
SharedType3Paint type3_paint_away(const pdf::CosDocument& document, const CosDictionary& font,
                                  const fonts::PdfFont& measured, const CosDictionary* using_resources) {
  pdf::SharedObject matrix_holder;
  const CosObject* matrix_value = font.get("FontMatrix");
  if (matrix_value == nullptr) return nullptr;
  matrix_holder = pdf::resolve_object(document, *matrix_value);
  const auto* matrix_array = matrix_holder->as_array();
  if (matrix_array == nullptr) return nullptr;
  const auto font_matrix = content::matrix_from_operands(std::span(matrix_array->begin(), matrix_array->end()));
  if (!font_matrix) return nullptr;
  auto names = glyph_name_table(document, font);
  if (!names) return nullptr;
  const CosDictionary procs = detail::read_resolved_dict_entry(document, font, "CharProcs");
  if (procs.empty()) return nullptr;
  std::optional<Rect> font_box = read_normalized_rect(document, font.get("FontBBox"));
  // A FontBBox shrunk to a point, such as four zeros, says nothing about the glyphs and is treated
  // as absent.
  if (font_box && font_box->x0 == font_box->x1 && font_box->y0 == font_box->y1) font_box.reset();
  CosDictionary xobjects;
  const bool own_resources = !is_type3_without_resources(document, font);
  if (auto resources = detail::resolve_resources_dict(document, font.get("Resources"))) {
    xobjects = detail::read_resolved_dict_entry(document, *resources, "XObject");
  } else if (!own_resources && using_resources != nullptr) {
    xobjects = detail::read_resolved_dict_entry(document, *using_resources, "XObject");
  }
  bool draws = false;
  bool any_shows_text = false;
  pdf::DecodeBudget budget = pdf::new_decode_budget(glyph_procedures_allowance, 256);
  auto paint = std::make_shared<Type3Paint>();
  paint->font_matrix = *font_matrix;
  if (own_resources) {
    if (auto resources = detail::resolve_resources_dict(document, font.get("Resources"))) paint->resources = *resources;
  } else if (using_resources != nullptr) {
    // Without resources of its own a glyph procedure names those of the
    // page or form that shows the glyph.
    paint->resources = *using_resources;
  }
  std::optional<Rect> reach;
  // Keyed by glyph name because several codes may share one. The procedure is then decoded and
  // charged to the budget once, and an empty result is remembered too.
  std::map<std::string, std::vector<PaintedPiece>> by_name;
  std::map<std::string, std::shared_ptr<const pdf::ByteBuffer>> text_by_name;
  for (std::uint32_t code = 0; code < 256; ++code) {
    const std::optional<std::string>& name = (*names)[code];
    if (!name) continue;
    auto known = by_name.find(*name);
    if (known == by_name.end()) {
      std::vector<PaintedPiece> pieces;
      pdf::SharedObject object;
      if (const CosObject* entry = procs.get(*name)) object = pdf::resolve_object(document, *entry);
      if (const auto* stream = object ? object->as_stream() : nullptr) {
        if (auto decoded = pdf::decode_stream_capped(budget, document, *stream, glyph_procedure_cap)) {
          content::ParsedContent parsed =
              content::parse_content(decoded->data, {decoded->data.size()}, max_glyph_operations);
          bool shows_text = false;
          std::vector<PaintedPiece> painted =
              painted_pieces(document, parsed.operations, xobjects, font_box, draws, shows_text);
          any_shows_text = any_shows_text || shows_text;
          // Text is kept only where its resources are known and the procedure was parsed to the
          // end.
          if (shows_text && (own_resources || using_resources != nullptr) && !parsed.truncated) {
            text_by_name.emplace(*name, std::make_shared<const pdf::ByteBuffer>(decoded->data));
          }
          // What follows the cut is unknown, so the font's box is added as a bound to the pieces
          // already found.
          if (parsed.truncated && font_box) painted.push_back({*font_box, false});
          for (const PaintedPiece& piece : painted) {
            // From here on boxes are in units of the font size: with a font matrix of 0.001, a
            // glyph 750 wide becomes 0.75 wide.
            pieces.push_back({content::transform_rect(*font_matrix, piece.box), piece.painted});
          }
        } else if (font_box) {
          pieces.push_back({content::transform_rect(*font_matrix, *font_box), false});
        }
      }
      known = by_name.emplace(*name, std::move(pieces)).first;
    }
    // Width belongs to the code and not to the name, so shared pieces are judged anew for each
    // code.
    const double w0 = fonts::font_code_width(measured, code);
    // A negative width puts the box left of the origin: -0.5 gives x from -0.5 to 0.
    const Rect advance{std::min(0.0, w0), measured.descent, std::max(0.0, w0), measured.ascent};
    // For a width of 0.6 the allowed x range is -0.25 to 0.85. A bounding box that ends at 0.8 is
    // dropped, while one that ends at 0.9 is kept whole.
    const Rect allowed{advance.x0 - bound_overhang, advance.y0 - bound_overhang, advance.x1 + bound_overhang,
                       advance.y1 + bound_overhang};
    std::vector<Rect> judged;
    for (const PaintedPiece& piece : known->second) {
      const Rect& box = piece.box;
      // A box with an infinite or undefined edge cannot be compared and would spoil the joined
      // reach.
      if (!std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1) || !std::isfinite(box.y1)) {
        continue;
      }
      // Ink is judged where it lies, within the advance box or beyond it:
      // a mark over part of it takes the glyph as a mark over its box would.
      // A painting without area leaves no ink.
      if (piece.painted && !(box.x1 > box.x0 && box.y1 > box.y0)) continue;
      // A box that only bounds the painting counts where it reaches far
      // beyond the advance box.
      if (!piece.painted && box.x0 >= allowed.x0 && box.x1 <= allowed.x1 && box.y0 >= allowed.y0 &&
          box.y1 <= allowed.y1) {
        continue;
      }
      judged.push_back(box);
      reach = reach ? joined_rects(*reach, box) : box;
    }
    // A code without an entry has no box beyond its advance box to be judged by.
    if (!judged.empty()) paint->pieces.emplace(code, std::move(judged));
    if (const auto text = text_by_name.find(*name); text != text_by_name.end())
      paint->text_procedures.emplace(code, text->second);
  }
  // The same font may paint differently under other resources when its procedures name XObjects or
  // fonts they do not bring along. Such a font is reported even without a single box.
  paint->inherits_resources = (draws || any_shows_text) && !own_resources;
  if (!reach && !paint->inherits_resources && paint->text_procedures.empty()) return nullptr;
  // With no judged box this is a default Rect, so a result can carry text procedures or the
  // inherited flag without a meaningful reach.
  paint->reach = reach.value_or(Rect{});
  return paint;
}

// Accepts a reference or a direct dictionary. A font that does not resolve gives false, so pruning
// keeps it.
bool is_type3_font(const pdf::CosDocument& document, const CosObject& font) {
  pdf::SharedObject holder;
  const CosDictionary* dict = pdf::resolve_to_dictionary(document, &font, holder);
  return dict != nullptr && pdf::dict_get_name(*dict, "Subtype") == "Type3";
}

// Changes the resources only at the very end, after every step that can fail, so an error leaves
// them as they were. A null page skips the annotations.
std::expected<void, RedactionError> prune_page_type3_fonts(const pdf::CosDocument& document,
                                                           pdf::DecodeBudget& budget,
                                                           CosDictionary& resources,
                                                           const std::vector<pdf::ByteBuffer>& content,
                                                           const CosDictionary* page) {
  CosDictionary fonts = detail::read_resolved_dict_entry(document, resources, "Font");
  if (fonts.empty()) return {};
  bool found = false;
  for (const auto& entry : fonts.entries()) {
    if (is_type3_font(document, entry.value)) {
      found = true;
      break;
    }
  }
  // Without a Type 3 font there is nothing to prune; the content itself was
  // read by the walk that rewrote it, and what it draws away from the marks
  // is not this pass's to refuse.
  if (!found) return {};
  auto read = read_content_with_inherited_forms(document, budget, resources, content);
  if (!read) return std::unexpected(read.error());
  std::vector<ContentOperation> operations = std::move(*read);
  if (page != nullptr) {
    std::vector<CosObjectId> streams;
    if (const CosObject* annots = page->get("Annots")) {
      pdf::SharedObject list = pdf::resolve_object(document, *annots);
      if (const auto* array = list->as_array()) {
        for (const auto& a : *array) {
          for (const auto& id : annotation_appearance_streams(document, a)) streams.push_back(id);
        }
      }
    }
    std::set<CosObjectId> visited;
    std::vector<pdf::CosStream> collected;
    for (const auto& id : streams) {
      // Annotations may share an appearance stream, which is read only once.
      if (!visited.insert(id).second) continue;
      pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
      const auto* stream = object ? object->as_stream() : nullptr;
      if (stream == nullptr || has_own_resources(document, *stream)) continue;
      collected.push_back(*stream);
    }
    for (const auto& stream : collected) {
      auto decoded = pdf::decode_stream_budgeted(budget, document, stream);
      if (!decoded) return std::unexpected(RedactionError::from_pdf(decoded.error()));
      auto ops = read_content_with_inherited_forms(document, budget, resources, {*decoded});
      if (!ops) return std::unexpected(ops.error());
      if (operations.size() + ops->size() > max_operations) {
        return std::unexpected(RedactionError("redaction could not fully inspect annotation appearances"));
      }
      for (auto& op : *ops) operations.push_back(std::move(op));
    }
  }
  const CosDictionary xobjects = detail::read_resolved_dict_entry(document, resources, "XObject");
  const CosDictionary ext_gstates = detail::read_resolved_dict_entry(document, resources, "ExtGState");
  std::set<CosObjectId> visited_forms;
  // The list grows while it is walked, so forms named inside appended content are followed too. An
  // index is used because appending may move the elements, and for the same reason op must not be
  // used after the append below.
  for (std::size_t i = 0; i < operations.size(); ++i) {
    std::optional<CosObjectId> candidate;
    const ContentOperation& op = operations[i];
    auto name = last_name(op);
    if (!name) continue;
    if (op.op == "Do") {
      const CosObject* entry = xobjects.get(*name);
      const auto* ref = entry != nullptr ? entry->as_reference() : nullptr;
      if (ref == nullptr) continue;
      pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
      const auto* stream = object ? object->as_stream() : nullptr;
      if (stream == nullptr || pdf::dict_get_name(stream->dict, "Subtype") != "Form") continue;
      candidate = *ref;
    } else if (op.op == "gs") {
      pdf::SharedObject holder;
      const CosDictionary* g = pdf::resolve_to_dictionary(document, ext_gstates.get(*name), holder);
      if (g == nullptr) continue;
      pdf::SharedObject mask_holder;
      // An SMask that is a name, such as None, is not a dictionary and brings no content.
      const CosDictionary* mask = pdf::resolve_to_dictionary(document, g->get("SMask"), mask_holder);
      if (mask == nullptr) continue;
      const CosObject* group = mask->get("G");
      if (group == nullptr || group->as_reference() == nullptr) continue;
      candidate = *group->as_reference();
    }
    // Each form is expanded once, which also ends the walk when forms refer to each other in a
    // circle.
    if (!candidate || !visited_forms.insert(*candidate).second) continue;
    pdf::SharedObject object = pdf::get_object(document, candidate->number, candidate->generation);
    const auto* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr || has_own_resources(document, *stream)) continue;
    auto decoded = pdf::decode_stream_capped(budget, document, *stream, soft_mask_cap);
    if (!decoded) return std::unexpected(RedactionError::from_pdf(decoded.error()));
    content::ParsedContent parsed = content::parse_content(decoded->data, {decoded->data.size()});
    // Skipped content might select a font, so a partial reading is refused and not used as proof
    // that a font is unused.
    if (parsed.skipped != 0 || operations.size() + parsed.operations.size() > max_operations) {
      return std::unexpected(RedactionError("redaction could not fully inspect soft mask content"));
    }
    for (auto& o : parsed.operations) operations.push_back(std::move(o));
  }
  std::set<std::string, std::less<>> used;
  for (const auto& op : operations) {
    if (op.op == "Tf" && op.operands.size() >= 2) {
      // Tf takes the font name and then the size, so the name is the last operand but one.
      if (const auto* n = op.operands[op.operands.size() - 2].as_name()) used.insert(n->bytes);
    } else if (op.op == "gs") {
      auto name = last_name(op);
      if (!name) continue;
      pdf::SharedObject holder;
      const CosDictionary* g = pdf::resolve_to_dictionary(document, ext_gstates.get(*name), holder);
      if (g == nullptr || g->get("Font") == nullptr) continue;
      pdf::SharedObject font_array = pdf::resolve_object(document, *g->get("Font"));
      const auto* array = font_array->as_array();
      if (array == nullptr || array->empty() || (*array)[0].as_reference() == nullptr) continue;
      // A graphics state names its font by reference and not by resource key, so every key with
      // that reference counts as used. If F1 and F2 both point to the target, both stay.
      const CosObjectId target = *(*array)[0].as_reference();
      for (const auto& entry : fonts.entries()) {
        if (const auto* ref = entry.value.as_reference(); ref != nullptr && *ref == target) {
          used.insert(entry.key);
        }
      }
    }
  }
  CosDictionary kept;
  bool removed = false;
  for (const auto& entry : fonts.entries()) {
    if (is_type3_font(document, entry.value) && !used.contains(entry.key)) {
      removed = true;
    } else {
      pdf::dict_set(kept, entry.key, entry.value);
    }
  }
  // Without a removal the resources stay untouched, including a Font entry that is a reference.
  if (!removed) return {};
  if (kept.empty()) {
    pdf::dict_remove(resources, "Font");
  } else {
    // The new dictionary replaces the entry itself, so a Font object that other resources refer to
    // is not altered.
    pdf::dict_set(resources, "Font", CosObject::dictionary(std::move(kept)));
  }
  return {};
}

}  // namespace varnosta::redact
