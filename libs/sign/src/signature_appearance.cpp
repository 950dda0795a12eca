/*
 * Chooses one font setup for the three label texts and draws signature marks with it on the
 * widgets of signed reports that are not document timestamps. The labels are settled once per
 * drawing pass in a MarkContext, which every mark of that pass then shares. Widgets are found by
 * field name through an index built from the document. A separate read-only query walks the same
 * widgets and tells whether one of them already has a layered appearance.
 */
#include "sign/signature_appearance.hpp"

#include "base/utf8.hpp"
#include "fonts/font_embedding.hpp"
#include "fonts/script_runs.hpp"
#include "fonts/text_lines.hpp"
#include "sign/layered_appearance.hpp"
#include "sign/marks.hpp"
#include "sign/readers.hpp"

#include <algorithm>
#include <optional>

namespace varnosta::sign {
namespace {

enum class LabelScript { None, Arab, Telu, Thai, Deva, Jpan, Hani };

bool in_script(LabelScript script, char32_t c) {
  const auto within = [c](char32_t low, char32_t high) { return c >= low && c <= high; };
  switch (script) {
    case LabelScript::Arab:
      return within(0x0600, 0x06FF) || within(0x0750, 0x077F) || within(0x08A0, 0x08FF) || within(0xFB50, 0xFDFF) ||
             within(0xFE70, 0xFEFF);
    case LabelScript::Telu: return within(0x0C00, 0x0C7F);
    case LabelScript::Thai: return within(0x0E00, 0x0E7F);
    case LabelScript::Deva: return within(0x0900, 0x097F) || within(0xA8E0, 0xA8FF);
    case LabelScript::Jpan: return within(0x3040, 0x30FF) || within(0x31F0, 0x31FF);
    case LabelScript::Hani: return within(0x3400, 0x4DBF) || within(0x4E00, 0x9FFF);
    case LabelScript::None: return false;
  }
  return false;
}

// The order of the scripts decides, not the order of the characters, because the script loop is
// the outer one. A label of Han characters followed by the kana U+307F gives Jpan, since Jpan is
// tried over all labels before Hani. The inner loop has no increment: decoding moves `at` forward.
LabelScript script_of(const std::array<std::string, 3>& labels) {
  for (const LabelScript script : {LabelScript::Arab, LabelScript::Telu, LabelScript::Thai, LabelScript::Deva,
                                   LabelScript::Jpan, LabelScript::Hani}) {
    for (const std::string& label : labels) {
      for (std::size_t at = 0; at < label.size();) {
        if (in_script(script, base::decode_utf8_lossy(label, at))) return script;
      }
    }
  }
  return LabelScript::None;
}

// One face has to serve all three labels, so a single label it can't show rules it out.
bool covers_all(std::span<const std::uint8_t> program, const std::array<std::string, 3>& labels) {
  return std::ranges::all_of(labels, [&](const std::string& label) { return fonts::font_covers_text(program, label); });
}

// Replaces all three labels, even if only one could not be shown, so that a mark never mixes
// languages.
void english_in_helvetica(MarkContext& context) {
  context.label_font = LabelFontKind::Standard;
  for (std::size_t i = 0; i < 3; ++i) context.labels[i] = std::string(default_labels[i]);
}

}  // namespace

void choose_label_font(const std::array<std::string, 3>& labels, MarkContext& context) {
  context.labels = labels;
  // Clears what an earlier choice may have left, as only the Face branch below fills these two
  // again.
  context.face.clear();
  context.face_is_arabic = false;
  if (std::ranges::all_of(labels, [](const std::string& l) { return !fonts::first_non_win_ansi_char_in_line(l); })) {
    context.label_font = LabelFontKind::Standard;
    return;
  }
  // Reached once some label has a character outside WinAnsi. Telu, Deva and Hani add no faces, so
  // they go straight to the default labels; Inter is tried only when no listed script is found, as
  // with Cyrillic U+0416.
  const LabelScript script = script_of(labels);
  if (script != LabelScript::None) {
    std::vector<fonts::BuiltinFace> faces;
    if (script == LabelScript::Arab) {
      if (auto face = fonts::find_bundled_script_face(fonts::ShapingScript::Arabic)) faces.push_back(std::move(*face));
    } else if (script == LabelScript::Thai) {
      if (auto face = fonts::find_bundled_script_face(fonts::ShapingScript::Thai)) faces.push_back(std::move(*face));
    } else if (script == LabelScript::Jpan) {
      faces = fonts::bundled_face_list(false);
    }
    for (const fonts::BuiltinFace& face : faces) {
      if (!covers_all(face.data, labels)) continue;
      context.label_font = LabelFontKind::Face;
      // The context takes its own copy of the bytes, since `faces` ends with this call.
      context.face.assign(face.data.begin(), face.data.end());
      context.face_is_arabic = script == LabelScript::Arab;
      return;
    }
    return english_in_helvetica(context);
  }
  const std::vector<fonts::BuiltinFace> inter = fonts::builtin_inter_faces(false);
  // Only the first Inter face is tested, and its bytes are not stored: the kind alone records the
  // choice.
  if (!inter.empty() && covers_all(inter.front().data, labels)) {
    context.label_font = LabelFontKind::Inter;
    return;
  }
  english_in_helvetica(context);
}

// Returns true if at least one mark was drawn. A report that is not eligible, or whose field has
// no widgets in the index, keeps its mark_drawn as it was.
bool draw_signature_appearance(pdf::CosDocument& document, std::vector<SignatureReport>& reports,
                               const std::array<std::string, 3>& labels) {
  const auto eligible = [](const SignatureReport& r) { return r.is_signed && !r.document_timestamp; };
  if (std::ranges::none_of(reports, eligible)) return false;
  const SignatureWidgetIndex index = build_signature_widget_index(document);
  MarkContext context;
  choose_label_font(labels, context);
  bool any = false;
  for (SignatureReport& report : reports) {
    if (!eligible(report)) continue;
    const std::vector<SignatureWidget>* widgets = string_map_get_sign(index, report.field_name);
    if (widgets == nullptr) continue;
    bool drawn = false;
    for (const SignatureWidget& widget : *widgets) {
      // The mark is drawn by object number, which a direct widget can't offer; one that the index
      // calls shared is left alone too.
      if (!widget.indirect || widget_is_shared(index, widget.object_id.number)) continue;
      if (!visible_widget_rect(document, *widget.dictionary)) continue;
      if (draw_signature_mark(document, widget.object_id.number, *widget.dictionary,
                              static_cast<std::uint8_t>(report.status), context)) {
        drawn = true;
      }
    }
    // One drawn widget is enough, even if others of the same field were skipped.
    report.mark_drawn = drawn;
    any = any || drawn;
  }
  return any;
}

// The eligibility and widget tests repeat those of draw_signature_appearance; change them in both
// places, or this answer will speak of other widgets than the ones drawn on.
bool wants_signature_marks(const pdf::CosDocument& document, const std::vector<SignatureReport>& reports) {
  const auto eligible = [](const SignatureReport& r) { return r.is_signed && !r.document_timestamp; };
  if (std::ranges::none_of(reports, eligible)) return false;
  const SignatureWidgetIndex index = build_signature_widget_index(document);
  FrameCheckCache frames;
  for (const SignatureReport& report : reports) {
    if (!eligible(report)) continue;
    const std::vector<SignatureWidget>* widgets = string_map_get_sign(index, report.field_name);
    if (widgets == nullptr) continue;
    for (const SignatureWidget& widget : *widgets) {
      if (!widget.indirect || widget_is_shared(index, widget.object_id.number)) continue;
      if (!visible_widget_rect(document, *widget.dictionary)) continue;
      const auto appearance = normal_appearance_ref(document, *widget.dictionary);
      if (appearance && read_layered_appearance(document, *appearance, frames)) return true;
    }
  }
  return false;
}

}  // namespace varnosta::sign
