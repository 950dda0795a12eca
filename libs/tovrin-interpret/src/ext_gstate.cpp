/*
 * Applies the entries of a PDF graphics state parameter dictionary to the current graphics state
 * of an interpreter context. The apply function walks the dictionary's keys and handles them one
 * at a time. Branches such as those for line width, dash and font check their whole value before
 * they write, so a bad value is reported through the callback and leaves the old setting in place.
 * Keys without a branch are passed over with no report. The helpers turn numbers and names into
 * enum values, clean up dash arrays and build transfer functions.
 */
#include "tovrin-interpret/ext_gstate.hpp"

#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/text.hpp"
#include "tovrin-interpret/xobject.hpp"

#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <array>
#include <cmath>

namespace tovrin::interpret {

using syntax::SyntaxArray;
using syntax::SyntaxArrayIter;
using syntax::SyntaxDict;
using syntax::SyntaxName;
using syntax::SyntaxObject;

// The position in the table is cast straight to the enum, so the order here must match the order
// of InterpBlendMode. Names are compared exactly: "Multiply" is found at index 1, while "multiply"
// gives none.
std::optional<InterpBlendMode> blend_mode_from_name(std::string_view name) {
  static constexpr std::array<std::string_view, 16> names = {
      "Normal",    "Multiply",  "Screen",     "Overlay",    "Darken", "Lighten", "ColorDodge", "ColorBurn",
      "HardLight", "SoftLight", "Difference", "Exclusion",  "Hue",    "Saturation", "Color", "Luminosity"};
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k] == name) return static_cast<InterpBlendMode>(k);
  }
  return std::nullopt;
}

// One negative or non-finite entry discards the whole array, and so does an array of nothing but
// zeros. Otherwise a zero becomes a tiny 0.01 dash: [0 3] yields [0.01 3], while [0 0] yields an
// empty result.
syntax::SmallVector<float, 4> read_dash_array(const SyntaxArray& array) {
  const std::vector<float> values = syntax::syntax_array_collect_numbers(array);
  syntax::SmallVector<float, 4> dash;
  bool any_nonzero = false;
  for (float v : values) {
    if (!std::isfinite(v) || v < 0) return {};
    if (v != 0) any_nonzero = true;
  }
  if (!any_nonzero) return {};
  for (float v : values) dash.push_back(v == 0 ? 0.01F : v);
  return dash;
}

namespace {

// Values outside the known ones fall back to Butt instead of failing, so 7 is treated like 0; the
// join below falls back to Miter in the same way.
LineCap cap_of(std::int64_t v) {
  return v == 1 ? LineCap::Round : v == 2 ? LineCap::ProjectingSquare : LineCap::Butt;
}
LineJoin join_of(std::int64_t v) { return v == 1 ? LineJoin::Round : v == 2 ? LineJoin::Bevel : LineJoin::Miter; }

std::optional<std::int64_t> integer_of(const SyntaxDict& dict, std::string_view key) {
  auto n = syntax::syntax_dict_get_numeric(dict, key);
  if (!n) return std::nullopt;
  return syntax::syntax_number_to_i64(*n);
}

// The transfer setting of a value: a name clears it, an array of four
// functions or one function sets it; none when nothing changes.
std::optional<std::shared_ptr<const InterpTransferFunction>> read_transfer(const SyntaxObject& value) {
  // This is an engaged optional that holds a null pointer. The caller stores it and so clears the
  // transfer, whereas nullopt makes the caller keep the old one.
  if (value.as_name()) return std::shared_ptr<const InterpTransferFunction>();
  auto transfer = std::make_shared<InterpTransferFunction>();
  if (const SyntaxArray* array = value.as_array()) {
    SyntaxArrayIter iter(*array);
    for (int k = 0; k < 4; ++k) {
      syntax::TypedTarget<SyntaxObject> element;
      // All four functions must build. A short array or one bad element drops the partly filled
      // transfer, and elements after the fourth are not read.
      if (!syntax::syntax_array_next_into(iter, element) || !element.value) return std::nullopt;
      auto f = build_function_fresh(*element.value);
      if (!f) return std::nullopt;
      transfer->functions.push_back(std::move(*f));
    }
    return transfer;
  }
  auto f = build_function_fresh(value);
  if (!f) return std::nullopt;
  transfer->functions.push_back(std::move(*f));
  return transfer;
}

}  // namespace

void apply_ext_gstate(const SyntaxDict& dict, InterpContext& context, const syntax::SyntaxResources& resources,
                      const std::function<void(std::string_view)>& skipped) {
  auto skip = [&](std::string_view key) {
    if (skipped) skipped(key);
  };
  for (const SyntaxName& name : syntax::syntax_dict_keys(dict)) {
    const std::string_view key = name.text();
    // The state is asked for again at every key, not once before the loop, because the font and
    // soft mask branches hand the context to other code.
    InterpGraphicsState& gs = context.state();
    if (key == "LW") {
      auto v = syntax::syntax_dict_get_typed<float>(dict, key);
      if (!v) {
        skip(key);
        continue;
      }
      // Zero, negative and non-finite widths are all stored as 0.
      gs.stroke.line_width = std::isfinite(*v) && *v > 0 ? *v : 0;
    } else if (key == "LC" || key == "LJ") {
      auto v = integer_of(dict, key);
      if (!v) {
        skip(key);
        continue;
      }
      if (key == "LC") {
        gs.stroke.cap = cap_of(*v);
      } else {
        gs.stroke.join = join_of(*v);
      }
    } else if (key == "ML") {
      auto v = syntax::syntax_dict_get_typed<float>(dict, key);
      if (!v) {
        skip(key);
        continue;
      }
      gs.stroke.miter_limit = *v;
    } else if (key == "D") {
      auto value = syntax::syntax_dict_get_typed<SyntaxArray>(dict, key);
      std::optional<SyntaxArray> dash;
      std::optional<float> phase;
      if (value) {
        SyntaxArrayIter iter(*value);
        // The value is a pair of a dash array and a phase, for example [[3 2] 1]. The iterator
        // moves on as it reads, so the array has to be taken before the phase, and both must be
        // present before either is stored.
        dash = syntax::syntax_array_next_typed<SyntaxArray>(iter);
        if (dash) phase = syntax::syntax_array_next_typed<float>(iter);
      }
      if (!dash || !phase) {
        skip(key);
        continue;
      }
      gs.stroke.dash = read_dash_array(*dash);
      gs.stroke.dash_phase = *phase;
    } else if (key == "CA" || key == "ca") {
      auto v = syntax::syntax_dict_get_typed<float>(dict, key);
      if (!v) {
        skip(key);
        continue;
      }
      (key == "CA" ? gs.stroke_alpha : gs.fill_alpha) = *v;
    } else if (key == "BM") {
      auto value = syntax::syntax_dict_get_typed<SyntaxObject>(dict, key);
      InterpBlendMode mode = InterpBlendMode::Normal;
      if (value && value->as_name()) {
        // An unknown name selects Normal. This branch writes a mode for whatever value it finds
        // and reports nothing.
        mode = blend_mode_from_name(value->as_name()->text()).value_or(InterpBlendMode::Normal);
      } else if (value && value->as_array()) {
        SyntaxArrayIter iter(*value->as_array());
        while (auto n = syntax::syntax_array_next_typed<SyntaxName>(iter)) {
          // The first known name in the array wins: [Foo Multiply Screen] selects Multiply.
          if (auto known = blend_mode_from_name(n->text())) {
            mode = *known;
            break;
          }
        }
      }
      gs.blend_mode = mode;
    } else if (key == "TR" || key == "TR2") {
      // TR2 takes precedence whichever of the two keys is being visited, so key order does not
      // matter. With both present, the TR2 value is simply applied twice.
      const bool has_tr2 = syntax::syntax_dict_lookup(dict, "TR2").has_value();
      auto value = syntax::syntax_dict_get_typed<SyntaxObject>(dict, has_tr2 ? "TR2" : "TR");
      auto transfer = value ? read_transfer(*value) : std::nullopt;
      if (!transfer) {
        skip(key);
        continue;
      }
      gs.transfer = std::move(*transfer);
    } else if (key == "Font") {
      auto value = syntax::syntax_dict_get_typed<SyntaxArray>(dict, key);
      std::optional<SyntaxDict> font;
      std::optional<float> size;
      if (value) {
        SyntaxArrayIter iter(*value);
        font = syntax::syntax_array_next_typed<SyntaxDict>(iter);
        if (font) size = syntax::syntax_array_next_typed<float>(iter);
      }
      if (!font || !size) {
        skip(key);
        continue;
      }
      const InterpFontServices* fonts = context.settings().font_services.get();
      FontHandle loaded = fonts ? fonts->load_font(*font) : load_font(context, *font);
      // Only a null handle from the font service is reported here. It is still stored, so the
      // previous font does not stay selected.
      if (fonts && !loaded) context.report(InterpWarning::FontNotLoaded);
      // Loading may have used the context, so the state is fetched again instead of writing
      // through the reference taken before the call.
      InterpGraphicsState& after = context.state();
      after.font = std::move(loaded);
      after.font_is_default = false;
      after.font_size = *size;
    } else if (key == "SMask") {
      auto value = syntax::syntax_dict_get_typed<SyntaxObject>(dict, key);
      if (value && value->as_name()) {
        if (*value->as_name() == "None") {
          gs.soft_mask = nullptr;
        } else {
          skip(key);
        }
      } else if (value && value->as_dict()) {
        // The mask is read completely before the state is asked for, so the result goes to the
        // state that is current after the read.
        auto mask = read_soft_mask(*value->as_dict(), context, resources);
        context.state().soft_mask = std::move(mask);
      } else if (value && value->as_stream()) {
        context.state().soft_mask = nullptr;
      } else {
        gs.soft_mask = nullptr;
        skip(key);
      }
    }
  }
}

}  // namespace tovrin::interpret
