/*
 * Works out how much width each styled character takes, from its font, the line it came from and
 * the style values laid over that line. A run is measured character by character, then characters
 * the font can't encode alone are tried again as parts of a ligature. Both steps end in
 * styled_text_width, which picks size, spacing and scale and needs the advance of a space, taken
 * through a cache if the context has one. A font that isn't found gives width 0, not an error.
 */
#include "edit/styled_layout.hpp"

#include "base/utf8.hpp"
#include "edit/text_measure.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace varnosta::edit {

namespace {

// Subset fonts carry a tag before their name: "ABCDEF+Foo" gives "Foo", and a name without a plus
// comes back whole.
std::string_view after_last_plus(std::string_view name) {
  const std::size_t plus = name.rfind('+');
  return plus == std::string_view::npos ? name : name.substr(plus + 1);
}

}  // namespace

const TextLine& StyledMeasureContext::line_of(std::uint64_t source) const {
  // A source past the end of the lines takes the default line, which must be set in that case.
  if (source < lines.size()) return lines[source];
  return *default_line;
}

const StyleRange* StyledMeasureContext::range_of(std::uint64_t source) const {
  auto it = ranges.find(source);
  return it == ranges.end() ? nullptr : &it->second;
}

// Nothing is returned when the font can't encode a space, which differs from a space of width 0.
// The widths are summed because the encoded text is split into codes first.
std::optional<double> font_space_width(const fonts::PdfFont& font) {
  const auto encoded = fonts::encode_text_for_font(font, " ");
  if (!encoded) return std::nullopt;
  double width = 0;
  for (const auto& code : fonts::split_char_codes(font, *encoded)) width += fonts::font_code_width(font, code.code);
  return width;
}

// Tries the font itself, then other fonts of the same family in the resources, then 0.33. A subset
// often lacks the space that another subset of the family has: "ABCDEF+Foo" can borrow it from
// "GHIJKL+Foo".
double space_advance_for_font(const pdf::CosDocument& document, const pdf::CosDictionary& font_entries,
                              const fonts::PdfFont& font, std::uint64_t* fonts_read) {
  if (auto own = font_space_width(font)) return *own;
  if (font_entries.empty()) return 0.33;
  const std::string_view family = after_last_plus(font.name);
  for (const auto& entry : font_entries.entries()) {
    pdf::SharedObject holder;
    const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, &entry.value, holder);
    if (dict == nullptr) continue;
    const fonts::PdfFont sister = fonts::load_pdf_font(document, *dict);
    // Counted before the family test, since a font's name is known only once it has been loaded.
    if (fonts_read != nullptr) ++*fonts_read;
    if (after_last_plus(sister.name) != family) continue;
    if (auto width = font_space_width(sister)) return *width;
  }
  return 0.33;
}

// The key is the resource name alone, so one cache must serve only one set of font resources. The
// 0.33 default is stored too, which spares a second fruitless search through the fonts.
double cached_space_advance(SpaceAdvanceCache& cache, std::string_view resource, const fonts::PdfFont& font) {
  if (auto it = cache.advances.find(std::string(resource)); it != cache.advances.end()) return it->second;
  double advance = 0.33;
  if (cache.document != nullptr && cache.font_entries != nullptr) {
    advance = space_advance_for_font(*cache.document, *cache.font_entries, font, &cache.fonts_read);
  } else if (auto own = font_space_width(font)) {
    advance = *own;
  }
  cache.advances.emplace(std::string(resource), advance);
  return advance;
}

// The length of a unit step along the baseline after the text matrix and then the page matrix.
// With a of 2 in the first, 0.5 in the second and no skew it is 1, and rotation doesn't change it.
// A collapsed or non-finite result gives way to the line's own scale.
double baseline_scale(const TextLine& line) {
  const content::Matrix& t = line.text_matrix;
  const content::Matrix& m = line.ctm;
  const double c = std::hypot(m.a * t.a + m.c * t.b, m.b * t.a + m.d * t.b);
  return std::isfinite(c) && c > 1e-9 ? c : line.scale;
}

namespace {

double styled_text_width(const StyledMeasureContext& context, const StyledChar& c,
                         std::string_view text);

}  // namespace

double styled_char_width(const StyledMeasureContext& context, const StyledChar& c) {
  std::string text;
  base::append_utf8(text, c.code);
  return styled_text_width(context, c, text);
}

std::vector<double> styled_run_advances(const StyledMeasureContext& context,
                                        std::span<const StyledChar> run) {
  std::vector<double> out;
  out.reserve(run.size());
  for (const StyledChar& c : run) out.push_back(styled_char_width(context, c));
  if (run.empty() || context.fonts == nullptr) return out;
  // The first character's font stands for the whole run, so a run must not mix font resources.
  const auto font_it = context.fonts->find(run.front().font_resource);
  if (font_it == context.fonts->end() || !font_it->second) return out;
  const fonts::PdfFont& font = *font_it->second;
  std::string text;
  std::vector<std::size_t> offsets;
  for (const StyledChar& c : run) {
    // The byte where each character starts, with the end of the text as a last entry, so a
    // ligature can be matched to whole characters.
    offsets.push_back(text.size());
    base::append_utf8(text, c.code);
  }
  offsets.push_back(text.size());
  std::optional<std::map<std::string, std::uint32_t>> ligatures;
  for (std::size_t i = 0; i < run.size(); ++i) {
    std::string one;
    base::append_utf8(one, run[i].code);
    if (fonts::encode_text_for_font(font, one)) continue;
    // Looked up once at most, and only if some character can't be encoded by itself.
    if (!ligatures) ligatures = fonts::ligature_codes(font, text);
    std::size_t longest = 0;
    for (const auto& [shown, code] : *ligatures) {
      // The longest match wins, so "ffi" is preferred to "ff".
      if (shown.size() > longest && text.compare(offsets[i], shown.size(), shown) == 0)
        longest = shown.size();
    }
    const auto end = std::find(offsets.begin() + static_cast<std::ptrdiff_t>(i), offsets.end(),
                               offsets[i] + longest);
    // With no match, or one that ends inside a character, the width from the first pass stays.
    if (longest == 0 || end == offsets.end()) continue;
    const auto next = static_cast<std::size_t>(end - offsets.begin());
    // The first character carries the whole ligature and the rest get 0, so the run's sum stays
    // right: "fi" becomes its width and 0. The style is that of the first character.
    out[i] = styled_text_width(context, run[i], std::string_view(text).substr(offsets[i], longest));
    for (std::size_t k = i + 1; k < next; ++k) out[k] = 0;
    // The loop's own increment then lands on the first character after the ligature.
    i = next - 1;
  }
  return out;
}

namespace {

double styled_text_width(const StyledMeasureContext& context, const StyledChar& c,
                         std::string_view text) {
  if (context.fonts == nullptr) return 0;
  const auto font_it = context.fonts->find(c.font_resource);
  if (font_it == context.fonts->end() || !font_it->second) return 0;
  const fonts::PdfFont& font = *font_it->second;
  const TextLine& line = context.line_of(c.source);
  const StyleRange* range = context.range_of(c.source);
  const StyledTextRequest* request = context.request;
  // Kept above zero because size and spacing are divided by it.
  const double scale = std::max(line.scale, 1e-6);

  // The nearest setting wins: the range for this source, then the request, then the paragraph
  // size, then the line itself.
  double size = line.font_size;
  if (range != nullptr && range->font_size) {
    size = *range->font_size;
  } else if (request != nullptr && request->font_size) {
    size = *request->font_size;
  } else if (context.paragraph_size) {
    size = *context.paragraph_size;
  }
  const double space = context.spaces != nullptr ? cached_space_advance(*context.spaces, c.font_resource, font)
                                                 : font_space_width(font).value_or(0.33);
  double tc = line.style.char_spacing;
  if (range != nullptr && range->char_spacing) {
    // Spacing that is set anew is divided by the scale because the result is multiplied by the
    // baseline scale at the end: 2 at scale 2 is measured as 1. The line's own value is used
    // undivided.
    tc = *range->char_spacing / scale;
  } else if (request != nullptr && request->char_spacing) {
    tc = *request->char_spacing / scale;
  }
  // A justified paragraph is measured without the line's word spacing.
  const double tw = context.justified ? 0 : line.style.word_spacing;
  const double w = encode_and_measure_text(font, text, std::max(size, 0.1) / scale, space, tc, tw);
  double h = line.style.horizontal_scale;
  if (range != nullptr && range->horizontal_scale) {
    // From percent to a factor held between 0.1 and 10: 150 gives 1.5, and 5 gives 0.1.
    h = std::min(std::max(*range->horizontal_scale / 100, 0.1), 10.0);
  } else if (request != nullptr && request->horizontal_scale) {
    h = std::min(std::max(*request->horizontal_scale / 100, 0.1), 10.0);
  }
  double fit = 1;
  // A source without an entry keeps the factor 1.
  if (auto it = context.fit_scales.find(c.source); it != context.fit_scales.end()) fit = it->second;
  return w * h * baseline_scale(line) * fit;
}

}  // namespace

}  // namespace varnosta::edit
