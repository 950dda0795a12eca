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
// The face record a build includes for a script; nothing in this build.
std::optional<BuiltinFace> find_bundled_script_face(ShapingScript script);

bool arabic_face_has_glyph(char32_t c);
bool hebrew_face_has_glyph(char32_t c);
bool thai_face_has_glyph(char32_t c);

// Inter SemiBold with the flag, else Inter Regular.
std::vector<BuiltinFace> builtin_inter_faces(bool semibold);
// The fallback faces a build includes, in slot order without repeats: the
// Hebrew face, an unused slot, the Japanese face, an unused slot; only the
// last two (the CJK slots) with the flag. None in this build.
std::vector<BuiltinFace> bundled_face_list(bool later_slots_only);
// The Japanese fallback face a build includes: none in this build.
std::optional<BuiltinFace> find_bundled_japanese_face();
std::optional<BuiltinFace> first_bundled_face();
std::vector<BuiltinFace> bundled_faces_for_family(std::string_view family);

// The family key of a font name: after its last "+", ASCII letters and
// digits lower-cased.
std::string normalize_font_name(std::string_view name);
std::string font_name_key(std::string_view text);
std::string replace_ascii_char(std::string_view text, char from, char to);

// Test builds give the script faces from font files of their own; this
// build's product has none. Setting a provider empties the face cells, so
// that they are filled again from it: call it only while no other thread
// shapes. An empty function restores the build's own answer (no face).
using ScriptFaceProvider = std::function<std::optional<BuiltinFace>(ShapingScript)>;
void set_script_face_provider_for_testing(ScriptFaceProvider provider);
// The same seam for the Japanese fallback slot; the script faces stay.
using JapaneseFaceProvider = std::function<std::optional<BuiltinFace>()>;
void set_japanese_face_provider_for_testing(JapaneseFaceProvider provider);

}  // namespace varnosta::fonts
