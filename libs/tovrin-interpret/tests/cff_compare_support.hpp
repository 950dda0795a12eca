/*
 * Compares the outlines and advances of a CFF program with those FreeType reads from the given
 * bytes. FreeTypeFace turns a glyph into an InterpPath, closed_contours brings both paths to one
 * form, and outline_difference names the first mismatch. compare_cff_with_freetype drives these
 * over all glyphs and gathers the differences as text, so a caller must check both the returned
 * count and the list.
 */
#pragma once

// FreeType as the oracle for our CFF outlines: the same bytes opened by its
// CFF driver, glyphs loaded unscaled and unhinted, compared with ours to a
// font unit.
#include "tovrin-interpret/font_program.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tovrin::interpret::testing {

// Owns the library, the face and a copy of the font bytes; copying is deleted because two
// destructors would release the same handles. Check ok() before outline() or advance(), which pass
// the face on without testing it.
class FreeTypeFace {
 public:
  explicit FreeTypeFace(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {
    if (FT_Init_FreeType(&library_) != 0) return;
    if (FT_New_Memory_Face(library_, bytes_.data(), static_cast<FT_Long>(bytes_.size()), 0, &face_) != 0) face_ = nullptr;
  }
  ~FreeTypeFace() {
    // The face goes first: FT_Done_FreeType destroys the faces of its library, so the opposite
    // order would release this one twice.
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;

  bool ok() const { return face_ != nullptr; }
  std::uint32_t glyph_count() const { return face_ ? static_cast<std::uint32_t>(face_->num_glyphs) : 0; }
  // The fallback of 1000 keeps callers from dividing by zero.
  double units_per_em() const { return face_ && face_->units_per_EM ? face_->units_per_EM : 1000.0; }

  // The outline in font units; none when FreeType cannot load the glyph.
  std::optional<InterpPath> outline(std::uint32_t glyph) const {
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return std::nullopt;
    if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
    InterpPath path;
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
      auto* p = static_cast<InterpPath*>(user);
      // FreeType reports no end of contour, so the next move closes the previous one, and the last
      // is closed after the decomposition.
      if (!p->empty() && !p->ends_with_close()) p->close();
      p->move_to({double(to->x), double(to->y)});
      return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
      static_cast<InterpPath*>(user)->line_to({double(to->x), double(to->y)});
      return 0;
    };
    // CFF outlines hold only lines and cubics. A nonzero return stops the decomposition, and
    // outline() then gives nothing.
    funcs.conic_to = [](const FT_Vector*, const FT_Vector*, void*) { return 1; };
    funcs.cubic_to = [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* user) {
      static_cast<InterpPath*>(user)->cubic_to({double(a->x), double(a->y)}, {double(b->x), double(b->y)},
                                               {double(to->x), double(to->y)});
      return 0;
    };
    if (FT_Outline_Decompose(&face_->glyph->outline, &funcs, &path) != 0) return std::nullopt;
    if (!path.empty() && !path.ends_with_close()) path.close();
    return path;
  }

  std::optional<double> advance(std::uint32_t glyph) const {
    FT_Fixed a = 0;
    // With FT_LOAD_NO_SCALE the advance comes in whole font units, not in 16.16 fixed point.
    if (FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &a) != 0) return std::nullopt;
    return static_cast<double>(a);
  }

 private:
  // FreeType reads from this buffer without copying it, so it must live until the face is done.
  std::vector<std::uint8_t> bytes_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Each contour made to end on its start (a closing line added where it
// does not), contours without segments dropped, points scaled.
inline InterpPath closed_contours(const InterpPath& path, double scale = 1) {
  InterpPath out;
  Point start{}, current{};
  bool segments = false;
  std::size_t contour = 0;
  auto end_contour = [&] {
    if (!segments) {
      // Cuts back to the index of this contour's move, which removes a move that drew nothing.
      out.elements.resize(contour);
      return;
    }
    if (current.x != start.x || current.y != start.y) out.line_to(start);
    out.close();
  };
  bool open = false;
  for (const PathElement& e : path.elements) {
    if (e.verb == PathVerb::MoveTo || e.verb == PathVerb::Close) {
      // A move also ends a contour that was never closed; after a close, open is false, so it is
      // not ended twice.
      if (open) end_contour();
      open = false;
      if (e.verb == PathVerb::Close) continue;
      contour = out.size();
      start = current = {e.points[0].x * scale, e.points[0].y * scale};
      out.move_to(start);
      open = true;
      segments = false;
      continue;
    }
    PathElement scaled = e;
    for (std::size_t k = 0; k < path_element_points(e.verb); ++k) {
      scaled.points[k] = {e.points[k].x * scale, e.points[k].y * scale};
    }
    current = scaled.points[path_element_points(e.verb) - 1];
    out.elements.push_back(scaled);
    segments = true;
  }
  if (open) end_contour();
  return out;
}

// Empty when the two agree to `tolerance`; else what differs first.
inline std::string outline_difference(const InterpPath& ours, const InterpPath& theirs, double tolerance) {
  const InterpPath a = closed_contours(ours);
  const InterpPath b = closed_contours(theirs);
  // Equal sizes are settled first, since the loop indexes both paths by the same position.
  if (a.size() != b.size()) return "elements " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    const PathElement& x = a.elements[i];
    const PathElement& y = b.elements[i];
    if (x.verb != y.verb) return "verb of element " + std::to_string(i);
    for (std::size_t k = 0; k < path_element_points(x.verb); ++k) {
      if (std::fabs(x.points[k].x - y.points[k].x) > tolerance || std::fabs(x.points[k].y - y.points[k].y) > tolerance) {
        return "element " + std::to_string(i) + ": (" + std::to_string(x.points[k].x) + ", " +
               std::to_string(x.points[k].y) + ") vs (" + std::to_string(y.points[k].x) + ", " +
               std::to_string(y.points[k].y) + ")";
      }
    }
  }
  return {};
}

// Every glyph of a CFF program: our outline (in thousandths) and advance
// against FreeType's on `oracle_bytes` (the program itself, or the OpenType
// font holding it). Returns the glyphs compared; differences go to `bad`.
inline std::uint32_t compare_cff_with_freetype(const ProgramBlob& ours, std::span<const std::uint8_t> oracle_bytes,
                                               std::vector<std::string>& bad) {
  const FreeTypeFace face(oracle_bytes);
  if (!face.ok()) {
    bad.push_back("FreeType does not open it");
    return 0;
  }
  if (face.glyph_count() != ours.glyph_count()) {
    bad.push_back("glyph count " + std::to_string(ours.glyph_count()) + " vs " + std::to_string(face.glyph_count()));
    return 0;
  }
  const double scale = 1000.0 / face.units_per_em();
  std::uint32_t compared = 0;
  for (std::uint32_t g = 0; g < ours.glyph_count(); ++g) {
    const auto theirs = face.outline(g);
    // A glyph FreeType cannot load is neither counted nor reported; it shows only as a lower
    // return value.
    if (!theirs) continue;
    ++compared;
    // One font unit in thousandths, plus a little for rounding: at 2048 units per em, about 0.488.
    // The second pass through closed_contours changes nothing.
    const std::string d = outline_difference(ours.outline(g), closed_contours(*theirs, scale), scale * 1.0001);
    if (!d.empty()) bad.push_back("glyph " + std::to_string(g) + ": " + d);
    const auto a = ours.advance(g);
    const auto b = face.advance(g);
    // Advances are compared only where both sides have one.
    if (a && b && std::fabs(*a - *b * scale) > scale * 1.0001) {
      bad.push_back("advance of glyph " + std::to_string(g) + ": " + std::to_string(*a) + " vs " + std::to_string(*b * scale));
    }
  }
  return compared;
}

}  // namespace tovrin::interpret::testing
