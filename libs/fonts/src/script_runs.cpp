/*
 * Picks the bundled faces for scripts and fallback slots, and splits and shapes text with them.
 * The settings and the parsed script faces live together in one shared FaceCells object; readers
 * take a reference to it under the lock and then work without the lock. Changing a setting swaps
 * in a new object, so parsed faces never outlive the settings they came from in the slot. Shaping
 * gets its face from that cache, and text is first cut into Thai and other runs. The family
 * lookups compare names reduced to lower-case ASCII letters and digits.
 */
#include "fonts/script_runs.hpp"

#include "base/utf8.hpp"
#include "builtin_faces.hpp"

#include <algorithm>
#include <array>
#include <mutex>

namespace varnosta::fonts {
namespace {

// The three script face cells, and where they and the Japanese fallback
// slot take their faces from.
struct FaceCells {
  ScriptFaceProvider provider;
  JapaneseFaceProvider japanese;
  // Whether the lookups not given to a provider answer from the build's
  // font checkout.
  bool checkout = true;
  // One flag and one face per ShapingScript value, used as the index; a further script needs both
  // arrays to grow.
  std::array<std::once_flag, 3> once;
  std::array<std::shared_ptr<const ScriptFace>, 3> faces;
};

std::mutex& cells_lock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<FaceCells>& cells_slot() {
  static std::shared_ptr<FaceCells> cells = std::make_shared<FaceCells>();
  return cells;
}

std::shared_ptr<FaceCells> current_cells() {
  std::lock_guard lock(cells_lock());
  return cells_slot();
}

bool is_thai(char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; }

// Glyph 0 counts as missing, and so does a face that is absent or has no usable cmap. The cmap is
// picked anew on each call.
bool face_has_glyph(ShapingScript script, char32_t c) {
  const auto face = script_face(script);
  if (!face) return false;
  const auto cmap = face->font.sfnt().unicode_cmap();
  return cmap && cmap->glyph(c) != 0;
}

}  // namespace

Tag shaping_script_tag(ShapingScript script) {
  switch (script) {
    case ShapingScript::Arabic:
      return tag_of("Arab");
    case ShapingScript::Hebrew:
      return tag_of("Hebr");
    // Thai leaves the switch so that the last return also covers a value outside the enumeration.
    case ShapingScript::Thai:
      break;
  }
  return tag_of("Thai");
}

namespace {

// Replaces the cells with fresh ones, changed by the caller from a copy of
// the current settings.
template <class Change>
void renew_cells(Change change) {
  // A once_flag cannot be reset, so a new object is the way to have the faces loaded again. The
  // lock is held from the copy to the swap, so two changes cannot lose each other's setting.
  // Callers still holding the old object keep it alive and finish with it.
  std::lock_guard lock(cells_lock());
  auto cells = std::make_shared<FaceCells>();
  cells->provider = cells_slot()->provider;
  cells->japanese = cells_slot()->japanese;
  cells->checkout = cells_slot()->checkout;
  change(*cells);
  cells_slot() = std::move(cells);
}

// A provider's answer is final: when it returns nothing, the checkout is not tried.
std::optional<BuiltinFace> script_face_record(const FaceCells& cells, ShapingScript script) {
  if (cells.provider) return cells.provider(script);
  if (cells.checkout) return checkout_script_face(script);
  return std::nullopt;
}

}  // namespace

void set_script_face_provider_for_testing(ScriptFaceProvider provider) {
  renew_cells([&](FaceCells& cells) { cells.provider = std::move(provider); });
}

void set_japanese_face_provider_for_testing(JapaneseFaceProvider provider) {
  renew_cells([&](FaceCells& cells) { cells.japanese = std::move(provider); });
}

void set_font_checkout_for_testing(bool present) {
  renew_cells([&](FaceCells& cells) { cells.checkout = present; });
}

bool build_has_font_checkout() { return !checkout_family_faces().empty(); }

std::string_view bundled_font_licences() { return checkout_licences(); }

std::optional<BuiltinFace> find_bundled_japanese_face() {
  const auto cells = current_cells();
  if (cells->japanese) return cells->japanese();
  if (cells->checkout) return checkout_fallback_slots()[2];
  return std::nullopt;
}

std::optional<BuiltinFace> find_bundled_script_face(ShapingScript script) {
  return script_face_record(*current_cells(), script);
}

// Parses a script's face on first use and shares it afterwards. A missing record or a failed parse
// also completes the call_once, so the null result stays until the cells are renewed. A provider
// runs inside the call_once and must not ask for the same script's face here, or it would wait on
// itself.
std::shared_ptr<const ScriptFace> script_face(ShapingScript script) {
  const auto cells = current_cells();
  const auto index = static_cast<std::size_t>(script);
  if (index >= cells->faces.size()) return nullptr;
  std::call_once(cells->once[index], [&] {
    const auto record = script_face_record(*cells, script);
    if (!record) return;
    auto font = ParsedFont::parse(record->data);
    if (!font) return;
    const std::uint16_t upem = font->sfnt().units_per_em();
    cells->faces[index] = std::make_shared<const ScriptFace>(ScriptFace{std::move(*font), upem});
  });
  return cells->faces[index];
}

bool arabic_face_has_glyph(char32_t c) { return face_has_glyph(ShapingScript::Arabic, c); }
bool hebrew_face_has_glyph(char32_t c) { return face_has_glyph(ShapingScript::Hebrew, c); }
bool thai_face_has_glyph(char32_t c) { return face_has_glyph(ShapingScript::Thai, c); }

// Shapes one run and groups neighbouring glyphs with the same cluster value, keeping the shaper's
// glyph order. Failure 0 means no face, failure 1 a character the face has no glyph for; in both
// cases no clusters are returned.
std::expected<std::vector<ShapedCluster>, ScriptShapingFailure> shape_with_bundled_face(
    std::string_view text, bool right_to_left, ShapingScript script) {
  const auto face = script_face(script);
  if (!face) return std::unexpected(ScriptShapingFailure{0});
  ShapeRequest request;
  request.right_to_left = right_to_left;
  request.script = shaping_script_tag(script);
  request.cluster_level = script == ShapingScript::Arabic ? 2 : 0;
  const std::vector<RawShapedGlyph> glyphs = face->font.shape(text, request);
  // Scales font units to parts of an em: with 1000 units, an advance of 500 becomes 0.5. A face
  // that gives 0 units is left unscaled, which avoids a division by zero.
  const double scale = face->units_per_em == 0 ? 1.0 : 1.0 / face->units_per_em;
  std::vector<std::uint32_t> boundaries;
  boundaries.reserve(glyphs.size());
  for (const RawShapedGlyph& g : glyphs) boundaries.push_back(g.cluster);
  // A cluster value is the byte offset where its text starts, and the text ends at the next higher
  // value. Right-to-left glyphs can come with falling values, so the next one is looked up in a
  // sorted copy: values 4, 2, 0 over six bytes give the texts [4,6), [2,4) and [0,2).
  std::sort(boundaries.begin(), boundaries.end());
  boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
  std::vector<ShapedCluster> clusters;
  std::optional<std::uint32_t> current;
  for (const RawShapedGlyph& g : glyphs) {
    if (g.glyph == 0) return std::unexpected(ScriptShapingFailure{1});
    if (!current || *current != g.cluster) {
      current = g.cluster;
      const auto next = std::upper_bound(boundaries.begin(), boundaries.end(), g.cluster);
      const std::size_t start = std::min<std::size_t>(g.cluster, text.size());
      const std::size_t end = next == boundaries.end() ? text.size()
                                                       : std::min<std::size_t>(*next, text.size());
      ShapedCluster cluster;
      cluster.text = std::string(text.substr(start, end > start ? end - start : 0));
      cluster.script = script;
      clusters.push_back(std::move(cluster));
    }
    ShapedCluster& cluster = clusters.back();
    // The glyph's place is measured from its cluster's start, so the advance so far is added
    // before this glyph's own advance.
    cluster.glyphs.push_back(
        {g.glyph, cluster.advance + g.x_offset * scale, g.y_offset * scale});
    cluster.advance += g.x_advance * scale;
  }
  return clusters;
}

// Cuts the text wherever Thai begins or ends and shapes the Thai parts only. Two Latin letters,
// two Thai letters of three bytes each and one more Latin letter give the runs [0,2), [2,8) and
// [8,9). Empty text gives no runs, and one failed Thai run fails the whole call.
std::expected<std::vector<ShapedRun>, ScriptShapingFailure> shape_text_runs(std::string_view text) {
  std::vector<ShapedRun> runs;
  std::size_t start = 0;
  std::size_t pos = 0;
  bool thai = false;
  const auto finish = [&](std::size_t end) -> std::optional<ScriptShapingFailure> {
    if (end <= start) return std::nullopt;
    const std::string_view run = text.substr(start, end - start);
    if (!thai) {
      runs.emplace_back(PlainRun{std::string(run)});
      return std::nullopt;
    }
    auto clusters = shape_with_bundled_face(run, false, ShapingScript::Thai);
    if (!clusters) return clusters.error();
    runs.emplace_back(std::move(*clusters));
    return std::nullopt;
  };
  while (pos < text.size()) {
    const std::size_t at = pos;
    // Decoding moves pos past the character, so the start of the character has to be saved first
    // for the cut.
    const bool here = is_thai(base::decode_utf8_lossy(text, pos));
    if (at == 0) {
      thai = here;
    } else if (here != thai) {
      if (auto failure = finish(at)) return std::unexpected(*failure);
      start = at;
      thai = here;
    }
  }
  if (auto failure = finish(text.size())) return std::unexpected(*failure);
  return runs;
}

std::vector<BuiltinFace> builtin_inter_faces(bool semibold) {
  const std::vector<std::string> scripts = {"Latn", "Cyrl", "Grek"};
  if (semibold) return {BuiltinFace{"Inter", "SemiBold", scripts, inter_semibold_data()}};
  return {BuiltinFace{"Inter", "Regular", scripts, inter_regular_data()}};
}

std::vector<BuiltinFace> bundled_face_list(bool later_slots_only) {
  // The four slots: the Hebrew face, the face of symbols and the other
  // scripts, the Japanese face and the second symbols face.
  const auto cells = current_cells();
  const auto checkout = cells->checkout ? checkout_fallback_slots() : std::array<std::optional<BuiltinFace>, 4>{};
  const std::array<std::optional<BuiltinFace>, 4> slots = {
      script_face_record(*cells, ShapingScript::Hebrew), checkout[1], find_bundled_japanese_face(), checkout[3]};
  std::vector<BuiltinFace> faces;
  // Slot order is the order of preference. Starting at 2 leaves out the Hebrew face and the first
  // symbols face.
  for (std::size_t i = later_slots_only ? 2 : 0; i < slots.size(); ++i) {
    if (!slots[i]) continue;
    const BuiltinFace& face = *slots[i];
    // Two slots may hold the same face. Data is compared by address and size, not byte by byte, so
    // equal bytes stored twice count as two faces.
    const bool taken = std::any_of(faces.begin(), faces.end(), [&](const BuiltinFace& f) {
      return f.family == face.family && f.style == face.style && f.data.data() == face.data.data() &&
             f.data.size() == face.data.size();
    });
    if (!taken) faces.push_back(face);
  }
  return faces;
}

std::optional<BuiltinFace> first_bundled_face() {
  auto faces = bundled_face_list(true);
  if (faces.empty()) return std::nullopt;
  return faces.front();
}

std::vector<BuiltinFace> bundled_faces_for_family(std::string_view family) {
  std::vector<BuiltinFace> found;
  if (!current_cells()->checkout) return found;
  const std::string key = normalize_font_name(family);
  if (key.empty()) return found;
  // A family name finds all of its faces; the name with a style (NotoSans-Bold)
  // finds that face; Regular and Book are the plain name's style.
  for (BuiltinFace& face : checkout_family_faces()) {
    const std::string family_key = font_name_key(face.family);
    const std::string style_key = font_name_key(face.style);
    const bool plain = style_key == "regular" || style_key == "book";
    // For example, "ABCDEF+NotoSans-Bold" becomes "notosansbold", which equals family "notosans"
    // plus style "bold". A key of "notosansnormal" finds the Regular or Book face.
    if (key == family_key || key == family_key + style_key || (plain && key == family_key + "normal")) {
      found.push_back(std::move(face));
    }
  }
  return found;
}

std::vector<BuiltinFace> builtin_face_list() {
  if (!current_cells()->checkout) return {};
  return checkout_extraction_faces();
}

// Everything but ASCII letters and digits is dropped, so "Noto Sans" and "Noto-Sans" give the same
// key, and a name wholly in another script gives an empty one.
std::string font_name_key(std::string_view text) {
  std::string key;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      key.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      key.push_back(c);
    }
  }
  return key;
}

std::string normalize_font_name(std::string_view name) {
  // A PDF subset font carries a tag and a plus sign before its name; whatever stands up to the
  // last plus is cut off.
  const std::size_t plus = name.rfind('+');
  if (plus != std::string_view::npos) name.remove_prefix(plus + 1);
  return font_name_key(name);
}

std::string replace_ascii_char(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

}  // namespace varnosta::fonts
