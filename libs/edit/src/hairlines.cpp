/*
 * Finds strokes in PDF content that would come out thinner than a minimum width and rewrites the
 * stream so that they are drawn at a target width. The graphics state is followed operator by
 * operator in a HairlineState the caller passes in, so content split over several streams must be
 * scanned in order with the same one. Forms drawn on the way are noted with the state at their
 * use, and a copy table can point their Do at a copy that matches that state.
 */
#include "edit/object_edits.hpp"

#include "content/operands.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::edit {

std::optional<double> last_number_operand(std::span<const pdf::CosObject> operands) {
  if (operands.empty()) return std::nullopt;
  return content::operand_number(operands.back());
}

// Gives the factor for the direction the matrix shrinks most, where a stroke comes out thinnest.
// For a = 2, d = 0.5 and b = c = 0, det is 1, sum 2.5, difference 1.5, the largest value 2 and the
// result 0.5. A singular or non-finite matrix gives 0, which callers must rule out before
// dividing.
double hairline_scale(const content::Matrix& m) {
  const double det = m.a * m.d - m.b * m.c;
  if (!std::isfinite(det) || det == 0) return 0;
  // The singular values s1 >= s2 of [a b; c d] have s1 + s2 = |(a + d, b - c)|
  // and s1 - s2 = |(a - d, b + c)|; s2 is taken as |det| / s1, which keeps
  // its precision when the two are close.
  const double sum = std::hypot(m.a + m.d, m.b - m.c);
  const double difference = std::hypot(m.a - m.d, m.b + m.c);
  // A uniform scale, with or without a turn or a mirror: both are the root
  // of the determinant, taken so for its exact value.
  if (sum == 0 || difference == 0) return std::sqrt(std::abs(det));
  const double largest = (sum + difference) / 2;
  if (!std::isfinite(largest) || largest <= 0) return 0;
  return std::abs(det) / largest;
}

// Falls back to a thousandth when the entry is missing or no readable matrix, so 500 glyph units
// come to 0.5.
content::Matrix type3_font_matrix(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  if (const pdf::CosObject* fm = font.get("FontMatrix"); fm != nullptr) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *fm);
    if (resolved && resolved->as_array() != nullptr) {
      if (auto m = content::matrix_from_operands(*resolved->as_array())) return *m;
    }
  }
  return content::Matrix{0.001, 0, 0, 0.001, 0, 0};
}

// Makes the key for looking up a form's copy. The offsets e and f are left out, since moving a
// form does not change its line widths; uses that differ only in place share one key.
FormDrawing form_drawing(const FormUse& use) {
  const std::int64_t mode = use.text.render_mode;
  FormDrawing out{.name = use.name,
                  .a = use.ctm.a,
                  .b = use.ctm.b,
                  .c = use.ctm.c,
                  .d = use.ctm.d,
                  .line_width = use.line_width,
                  .stroked_text = mode == 1 || mode == 2 || mode == 5 || mode == 6};
  // The font's size and scaling only matter to the glyphs of a Type 3 font.
  if (use.text.type3_font) {
    out.type3_font = true;
    out.type3_id = use.text.type3_id;
    out.font_size = use.text.font_size;
    out.horizontal_scale = use.text.horizontal_scale;
  }
  return out;
}

// Scans one stream and returns content only if something changed. `state` is read and updated, and
// `forms` is added to, not cleared. With null `resources` names resolve to nothing, so fonts,
// forms and ExtGState widths are passed over.
HairlineResult scan_content_hairlines(std::span<const std::uint8_t> bytes, HairlineState& state,
                                      const HairlineWidths& widths, const pdf::CosDictionary* resources,
                                      const pdf::CosDocument& document, std::vector<FormUse>& forms,
                                      const FormCopyTable* copies) {
  HairlineResult result;
  const content::ParsedContent parsed = content::parse_content(bytes, {});
  // What the reader passed over would be lost by writing the operations
  // back, so such a stream is left as it is (its forms are still listed).
  const bool whole = parsed.skipped == 0 && parsed.uncertain_inline_images == 0;
  pdf::SharedObject xobject_holder, extgstate_holder;
  const pdf::CosDictionary* xobjects =
      resources != nullptr ? pdf::resolve_to_dictionary(document, resources->get("XObject"), xobject_holder) : nullptr;
  const pdf::CosDictionary* extgstates =
      resources != nullptr ? pdf::resolve_to_dictionary(document, resources->get("ExtGState"), extgstate_holder)
                           : nullptr;
  pdf::SharedObject font_holder;
  const pdf::CosDictionary* fonts =
      resources != nullptr ? pdf::resolve_to_dictionary(document, resources->get("Font"), font_holder) : nullptr;
  std::vector<content::ContentOperation> out;
  out.reserve(parsed.operations.size());
  // Where the open path began in `out`; kNoPath while none is open (a plain index keeps g++ quiet).
  constexpr std::size_t kNoPath = static_cast<std::size_t>(-1);
  std::size_t path_start = kNoPath;
  // True while a path left open by an earlier stream goes on here and this stream has had no m or
  // re yet.
  bool inherited_path = state.path_open;
  bool changed = false;
  for (const content::ContentOperation& op : parsed.operations) {
    const std::string& o = op.op;
    if (o == "q") {
      // At the limit the oldest entry goes, so inner Q operators still find their match; the
      // outermost ones later meet an empty stack and change nothing.
      if (state.saved.size() >= hairline_save_limit) state.saved.erase(state.saved.begin());
      state.saved.push_back({state.ctm, state.line_width, state.text});
    } else if (o == "Q") {
      if (!state.saved.empty()) {
        const SavedHairlineState& saved = state.saved.back();
        state.ctm = saved.ctm;
        state.line_width = saved.line_width;
        state.text = saved.text;
        state.saved.pop_back();
      }
    } else if (o == "Tr") {
      if (auto mode = last_number_operand(op.operands); mode && std::isfinite(*mode)) {
        // Clamped before the cast, as converting a huge double to an integer is undefined. The
        // ends -1 and 8 lie outside the modes 0 to 7, so 99 becomes 8 and counts as not stroked.
        state.text.render_mode = static_cast<std::int64_t>(std::clamp(*mode, -1.0, 8.0));
      }
    } else if (o == "Tf") {
      // Cleared first, so a font that cannot be found counts as an ordinary one and no earlier
      // Type 3 id stays behind.
      state.text.type3_font = false;
      state.text.type3_id.reset();
      if (auto size = last_number_operand(op.operands); size && std::isfinite(*size)) state.text.font_size = *size;
      if (fonts != nullptr && op.operands.size() >= 2 && op.operands[op.operands.size() - 2].as_name() != nullptr) {
        if (const pdf::CosObject* entry = fonts->get(op.operands[op.operands.size() - 2].as_name()->bytes)) {
          pdf::SharedObject holder;
          const pdf::CosDictionary* font = pdf::resolve_to_dictionary(document, entry, holder);
          state.text.type3_font = font != nullptr && pdf::dict_get_name(*font, "Subtype") == "Type3";
          if (state.text.type3_font) {
            state.text.font_matrix = type3_font_matrix(document, *font);
            if (entry->as_reference() != nullptr) state.text.type3_id = *entry->as_reference();
          }
        }
      }
    } else if (o == "Tz") {
      if (auto scale = last_number_operand(op.operands); scale && std::isfinite(*scale)) {
        state.text.horizontal_scale = *scale / 100;
      }
    } else if (o == "BT") {
      state.text_matrix = content::Matrix{};
    } else if (o == "Tm") {
      if (auto m = content::last_operands_as_matrix(op.operands)) state.text_matrix = *m;
    } else if (o == "Tj" || o == "TJ" || o == "'" || o == "\"") {
      // A Type 3 glyph is drawn under its FontMatrix, then the size and
      // horizontal scaling, the text matrix and the CTM (moves along the
      // line only translate, so the text matrix's linear part is Tm's).
      if (state.text.type3_font && state.text.type3_id && state.glyph_uses != nullptr) {
        const HairlineTextState& t = state.text;
        // With a FontMatrix of 0.001, size 10, Tz 50 and identity matrices, the glyph scales are
        // 0.005 across and 0.01 up, and hairline_scale gives 0.005.
        const content::Matrix sized{t.font_size * t.horizontal_scale, 0, 0, t.font_size, 0, 0};
        const content::Matrix glyph = content::concat_matrix(
            content::concat_matrix(content::concat_matrix(t.font_matrix, sized), state.text_matrix), state.ctm);
        if (const double scale = hairline_scale(glyph); scale > 0) {
          auto [at, inserted] = state.glyph_uses->emplace(*t.type3_id, glyph);
          // One matrix is kept per font, that of its smallest use, since a line wide enough there
          // is wide enough at the larger ones.
          if (!inserted && scale < hairline_scale(at->second)) at->second = glyph;
        }
      }
      // Text drawn with its outlines stroked (modes 1, 2, 5 and 6) is
      // stroked at the line width in user space, as paths are; a Type 3
      // font's glyphs draw themselves and are left to their procedures.
      const std::int64_t mode = state.text.render_mode;
      const bool stroked = mode == 1 || mode == 2 || mode == 5 || mode == 6;
      const double scale = hairline_scale(state.ctm);
      if (stroked && !state.text.type3_font && scale > 0 &&
          (state.line_width <= 0 || widths.min_width > state.line_width * scale)) {
        // Unlike in a path, a w may stand inside a text object, so it goes right before the show
        // operator; the second one puts the stream's own width back.
        out.push_back(content::new_content_operation("w", {pdf::CosObject::real(widths.target_width / scale)}));
        out.push_back(op);
        out.push_back(content::new_content_operation("w", {pdf::CosObject::real(state.line_width)}));
        ++result.fixed;
        changed = true;
        continue;
      }
    } else if (o == "cm") {
      if (auto m = content::last_operands_as_matrix(op.operands)) state.ctm = content::concat_matrix(*m, state.ctm);
    } else if (o == "w") {
      if (auto w = last_number_operand(op.operands)) state.line_width = *w;
    } else if (o == "gs") {
      if (extgstates != nullptr && !op.operands.empty() && op.operands.back().as_name() != nullptr) {
        if (const pdf::CosObject* entry = extgstates->get(op.operands.back().as_name()->bytes)) {
          pdf::SharedObject holder;
          const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, entry, holder);
          if (dict != nullptr) {
            if (const pdf::CosObject* lw = dict->get("LW")) {
              pdf::SharedObject lw_holder;
              const pdf::CosObject* value = lw;
              if (lw->as_reference() != nullptr) {
                lw_holder = pdf::resolve_object(document, *lw);
                value = lw_holder.get();
              }
              if (value != nullptr) {
                if (auto n = content::operand_number(*value); n && std::isfinite(*n)) state.line_width = *n;
              }
            }
          }
        }
      }
    } else if (o == "m" || o == "re") {
      // Only the first m or re of a path sets the start; later subpaths keep it, because the w has
      // to go before the whole path.
      if (!state.path_open) {
        state.path_open = true;
        path_start = out.size();
      }
      inherited_path = false;
    } else if (o == "f" || o == "F" || o == "f*" || o == "n") {
      state.path_open = false;
      path_start = kNoPath;
      inherited_path = false;
    } else if (o == "S" || o == "s" || o == "B" || o == "b" || o == "B*" || o == "b*") {
      const double scale = hairline_scale(state.ctm);
      // A width of 0 or less is a hairline at any usable scale. Width 0.1 at scale 0.5 gives 0.05,
      // too thin for a minimum of 0.25; a target of 0.25 is then written as 0.5 w.
      const bool hairline = scale > 0 && (state.line_width <= 0 || widths.min_width > state.line_width * scale);
      // A path begun in an earlier stream has no start in `out` to put the w before, so its
      // painting is left as it is.
      const bool left_alone = inherited_path && path_start == kNoPath;
      if (hairline && !left_alone) {
        const std::size_t at = path_start == kNoPath ? out.size() : path_start;
        // PDF allows no w between building a path and painting it, hence the insertion at the
        // path's start. It shifts what follows, and path_start is reset below so the old index is
        // not used again.
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at),
                   content::new_content_operation("w", {pdf::CosObject::real(widths.target_width / scale)}));
        out.push_back(op);
        out.push_back(content::new_content_operation("w", {pdf::CosObject::real(state.line_width)}));
        ++result.fixed;
        changed = true;
        state.path_open = false;
        path_start = kNoPath;
        inherited_path = false;
        continue;
      }
      state.path_open = false;
      path_start = kNoPath;
      inherited_path = false;
    } else if (o == "Do") {
      if (xobjects != nullptr && !op.operands.empty() && op.operands.back().as_name() != nullptr) {
        const std::string name = op.operands.back().as_name()->bytes;
        const pdf::CosObject* entry = xobjects->get(name);
        if (entry != nullptr && entry->as_reference() != nullptr) {
          const pdf::SharedObject x = pdf::resolve_object(document, *entry);
          if (x && x->as_stream() != nullptr && pdf::dict_get_name(x->as_stream()->dict, "Subtype") == "Form") {
            // The use is listed under its original name even if the Do is redirected, and it must
            // be added first, as the lookup below builds its key from forms.back().
            forms.push_back({name, *entry->as_reference(), state.ctm, state.line_width, state.text});
            if (copies != nullptr && copies->redirect) {
              if (auto it = copies->copies.find(form_drawing(forms.back())); it != copies->copies.end()) {
                content::ContentOperation redirected = op;
                redirected.operands.back() = pdf::new_name_object(it->second);
                out.push_back(std::move(redirected));
                // A redirect makes the content count as changed but adds nothing to `fixed`, which
                // counts strokes only.
                changed = true;
                continue;
              }
            }
          }
        }
      }
    }
    out.push_back(op);
  }
  // The count of fixes is dropped along with the content, but `state` and `forms` have been
  // updated by now and stay so.
  if (!whole) return HairlineResult{};
  if (changed) result.content = content::write_content(out);
  return result;
}

}  // namespace varnosta::edit
