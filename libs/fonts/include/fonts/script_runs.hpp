#pragma once

#include "fonts/parsed_font.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The faces built into the engine, the script faces a build may include,
// and the shaping of Thai runs with them.
namespace varnosta::fonts {

enum class ShapingScript : std::uint8_t { Arabic = 0, Hebrew = 1, Thai = 2 };
// "Arab", "Hebr", "Thai"
Tag shaping_script_tag(ShapingScript script);

// A glyph's origin in em units from the start of its cluster, y upward.
struct ShapedGlyph {
  std::uint32_t glyph = 0;
  double x = 0;
  double y = 0;
};

struct ShapedCluster {
  std::vector<ShapedGlyph> glyphs;
  std::string text;
  double advance = 0;
  ShapingScript script = ShapingScript::Thai;
};

// Text to be drawn with another font.
struct PlainRun {
  std::string text;
};
using ShapedRun = std::variant<PlainRun, std::vector<ShapedCluster>>;

// Why shaping with a script face, or reading its outlines, failed: 0 the
// build has no face for the script, 1 a glyph the face cannot show, 2 (or
// more) the outlines are over their budget.
struct ScriptShapingFailure {
  std::uint8_t kind = 0;
  friend bool operator==(const ScriptShapingFailure&, const ScriptShapingFailure&) = default;
};

struct BuiltinFace {
  std::string family;
  std::string style;
  std::vector<std::string> scripts;
  std::span<const std::uint8_t> data;
};

// A script face: its bytes parsed for shaping and outlines.
struct ScriptFace {
  ParsedFont font;
  std::uint16_t units_per_em = 0;
};

std::expected<std::vector<ShapedRun>, ScriptShapingFailure> shape_text_runs(std::string_view text);
std::expected<std::vector<ShapedCluster>, ScriptShapingFailure> shape_with_bundled_face(
    std::string_view text, bool right_to_left, ShapingScript script);

// The script face of a cell, filled on first use; nothing in a build
// without one.
std::shared_ptr<const ScriptFace> script_face(ShapingScript script);
// The face record a build includes for a script: Noto Sans Arabic, Hebrew
// and Thai from the font checkout; nothing in a build without one.
std::optional<BuiltinFace> find_bundled_script_face(ShapingScript script);

bool arabic_face_has_glyph(char32_t c);
bool hebrew_face_has_glyph(char32_t c);
bool thai_face_has_glyph(char32_t c);

// Inter SemiBold with the flag, else Inter Regular.
std::vector<BuiltinFace> builtin_inter_faces(bool semibold);
// The fallback faces a build includes, in slot order without repeats: the
// Hebrew face (Noto Sans Hebrew), DejaVu Sans for symbols and the other
// scripts, the Japanese face (Noto Sans CJK JP) and Noto Sans Symbols 2;
// only the last two (the CJK slots) with the flag. None in a build without
// a font checkout.
std::vector<BuiltinFace> bundled_face_list(bool later_slots_only);
// The Japanese fallback face a build includes.
std::optional<BuiltinFace> find_bundled_japanese_face();
std::optional<BuiltinFace> first_bundled_face();
// The checkout's faces of a family (Noto Sans, Noto Serif, DejaVu Sans, the
// script and CJK faces), found by `normalize_font_name` of the name: the
// family name gives all its faces, the name with a style that face.
std::vector<BuiltinFace> bundled_faces_for_family(std::string_view family);
// The faces that text extraction draws Japanese fonts a document does not
// embed with, before `first_bundled_face`.
std::vector<BuiltinFace> builtin_face_list();
// Whether the build was made with a font checkout, and the licences of its
// faces (empty without one).
bool build_has_font_checkout();
std::string_view bundled_font_licences();

// The family key of a font name: after its last "+", ASCII letters and
// digits lower-cased.
std::string normalize_font_name(std::string_view name);
std::string font_name_key(std::string_view text);
std::string replace_ascii_char(std::string_view text, char from, char to);

// Tests give the script faces from font files of their own. Setting a
// provider empties the face cells, so that they are filled again from it:
// call it only while no other thread shapes. An empty function restores the
// build's own answer (the checkout's face, or none).
using ScriptFaceProvider = std::function<std::optional<BuiltinFace>(ShapingScript)>;
void set_script_face_provider_for_testing(ScriptFaceProvider provider);
// The same seam for the Japanese fallback slot; the script faces stay.
using JapaneseFaceProvider = std::function<std::optional<BuiltinFace>()>;
void set_japanese_face_provider_for_testing(JapaneseFaceProvider provider);
// Tests of what a build without the font checkout answers: with false, every
// lookup that no provider answers finds nothing. The same rules as above.
void set_font_checkout_for_testing(bool present);

}  // namespace varnosta::fonts
