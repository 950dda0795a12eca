/*
 * Keeps one font's bytes and serves them through two libraries: FreeType draws glyph outlines into
 * a pen, and HarfBuzz shapes text into positioned glyphs. Both are opened on first use rather than
 * while parsing, so a parsed font may still prove to have no working outline reader. FreeType's
 * objects are used under a lock, while the HarfBuzz font is built once and then shared by shaping
 * calls that each bring their own buffer. The check for a bare CFF table stands apart and opens a
 * FreeType library of its own for the length of the call.
 */
#include "fonts/parsed_font.hpp"

#include "fonts/glyph_outline.hpp"
#include "cff_open.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <limits>
#include <mutex>

namespace varnosta::fonts {

struct ParsedFont::Impl {
  // Neither library copies the data: the FreeType face and the HarfBuzz blob both point into this
  // vector. It has to outlive them, which holds because the destructor body releases the handles
  // before any member is destroyed.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  SfntFont sfnt;

  // The outline reader: FreeType keeps per-face state while it loads a
  // glyph, so every use holds the lock.
  std::mutex freetype_lock;
  // Set before the first attempt, so a failed open is remembered as a null face and not tried
  // again on later calls.
  bool freetype_tried = false;
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  // The shaping face, made once and read-only afterwards.
  std::once_flag harfbuzz_once;
  hb_blob_t* blob = nullptr;
  hb_face_t* hb_face = nullptr;
  hb_font_t* hb_font = nullptr;

  Impl(std::shared_ptr<const std::vector<std::uint8_t>> b, SfntFont s)
      : bytes(std::move(b)), sfnt(std::move(s)) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  // Dependants go first. FT_Done_FreeType also discards the faces still open in its library, so
  // the face must be released before it. The HarfBuzz objects are reference counted, and each call
  // here drops the one reference taken when the object was made.
  ~Impl() {
    if (hb_font != nullptr) hb_font_destroy(hb_font);
    if (hb_face != nullptr) hb_face_destroy(hb_face);
    if (blob != nullptr) hb_blob_destroy(blob);
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }

  // Under freetype_lock.
  FT_Face freetype_face() {
    if (!freetype_tried) {
      freetype_tried = true;
      if (FT_Init_FreeType(&library) == 0) {
        if (FT_New_Memory_Face(library, bytes->data(), static_cast<FT_Long>(bytes->size()), 0,
                               &face) != 0) {
          // Null marks the failure for callers and keeps the destructor from releasing a face that
          // was never opened. The library stays open until then.
          face = nullptr;
        }
      } else {
        library = nullptr;
      }
    }
    return face;
  }

  // Needs no lock from the caller: threads that arrive during the first call wait in call_once
  // until the font is complete, and later ones only read the pointer.
  hb_font_t* harfbuzz_font() {
    std::call_once(harfbuzz_once, [this] {
      // The read-only mode makes the blob refer to the bytes in place, and there is no destroy
      // callback because this object owns them. The narrowing to unsigned keeps the value since
      // parse limits the size.
      blob = hb_blob_create(reinterpret_cast<const char*>(bytes->data()),
                            static_cast<unsigned>(bytes->size()), HB_MEMORY_MODE_READONLY, nullptr,
                            nullptr);
      hb_face = hb_face_create(blob, 0);
      hb_font = hb_font_create(hb_face);
      // The font is shared between threads without a lock, so nothing may change its settings
      // after this point.
      hb_font_make_immutable(hb_font);
    });
    return hb_font;
  }
};

std::expected<ParsedFont, std::string> ParsedFont::parse(std::span<const std::uint8_t> bytes) {
  // A span says nothing about lifetime, so the bytes are copied here. The other overload shares
  // the caller's vector without a copy.
  return parse(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
}

std::expected<ParsedFont, std::string> ParsedFont::parse(
    std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  if (!bytes) return std::unexpected(std::string("the font data is too short"));
  // Half the unsigned range, 2147483647 bytes where unsigned has 32 bits, lets the size pass
  // through the casts to unsigned and FT_Long made when the libraries open the data.
  if (bytes->size() > std::numeric_limits<unsigned>::max() / 2) {
    return std::unexpected(std::string("the font data is too large"));
  }
  auto sfnt = SfntFont::parse(*bytes);
  if (!sfnt) return std::unexpected(sfnt.error());
  // Moving the shared pointer leaves the vector's storage where it is, so the address of the data
  // that was just parsed does not change.
  return ParsedFont(std::make_shared<Impl>(std::move(bytes), std::move(*sfnt)));
}

const SfntFont& ParsedFont::sfnt() const { return impl_->sfnt; }
// The span is borrowed and stays valid only while something still holds the vector.
std::span<const std::uint8_t> ParsedFont::bytes() const { return *impl_->bytes; }

bool ParsedFont::outline_reader_opens() const {
  // The question itself may open the face and so write to the shared state, which is why even this
  // const query takes the lock.
  std::lock_guard lock(impl_->freetype_lock);
  return impl_->freetype_face() != nullptr;
}

namespace {

// FreeType ends every closed contour with a line back to its first point;
// the pen closes contours itself, so that line is held back and dropped
// when the contour ends there.
struct Decomposer {
  OutlinePen& pen;
  FT_Vector start{};
  bool pending = false;

  // Emits the held line when its contour goes on after all. Callbacks that add a segment call this
  // first, so a line that touches the start point midway is kept and stays in order.
  void flush() {
    if (pending) pen.line_to(static_cast<double>(start.x), static_cast<double>(start.y));
    pending = false;
  }
};

// A new contour means the previous one has ended, so its held closing line is dropped. For a
// triangle (0,0), (10,0), (10,10) the line back to (0,0) is held and then discarded, and the pen
// sees one move and two lines. The callbacks return 0 because any other value stops the
// decomposition.
int move_to(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  d->pending = false;
  d->start = *to;
  d->pen.move_to(static_cast<double>(to->x), static_cast<double>(to->y));
  return 0;
}
int line_to(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  d->flush();
  if (to->x == d->start.x && to->y == d->start.y) {
    d->pending = true;
  } else {
    d->pen.line_to(static_cast<double>(to->x), static_cast<double>(to->y));
  }
  return 0;
}
int conic_to(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  d->flush();
  d->pen.quad_to(static_cast<double>(c->x), static_cast<double>(c->y), static_cast<double>(to->x),
                 static_cast<double>(to->y));
  return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  d->flush();
  d->pen.cubic_to(static_cast<double>(c1->x), static_cast<double>(c1->y),
                  static_cast<double>(c2->x), static_cast<double>(c2->y),
                  static_cast<double>(to->x), static_cast<double>(to->y));
  return 0;
}

}  // namespace

OutlineResult ParsedFont::draw_outline(std::uint32_t glyph, OutlinePen& pen) const {
  std::lock_guard lock(impl_->freetype_lock);
  FT_Face face = impl_->freetype_face();
  // Widening num_glyphs to 64 bits avoids comparing a signed count with an unsigned index.
  if (face == nullptr || glyph >= static_cast<std::uint64_t>(face->num_glyphs)) {
    return OutlineResult::NoOutline;
  }
  // Without scaling the coordinates stay in whole font units and no size has to be set on the face
  // first.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
    return OutlineResult::NoOutline;
  }
  // A glyph that loads but has no points, such as a space, is reported the same way as a missing
  // one.
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0) {
    return OutlineResult::NoOutline;
  }
  // Zeroed shift and delta pass the coordinates through unchanged.
  FT_Outline_Funcs funcs{};
  funcs.move_to = move_to;
  funcs.line_to = line_to;
  funcs.conic_to = conic_to;
  funcs.cubic_to = cubic_to;
  Decomposer decomposer{pen};
  // No further callback follows the last contour, so its held line is simply never emitted. A
  // failure can come after the pen has already received calls.
  if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &decomposer) != 0) {
    return OutlineResult::NoOutline;
  }
  return OutlineResult::Drawn;
}

std::vector<RawShapedGlyph> ParsedFont::shape(std::string_view text,
                                              const ShapeRequest& request) const {
  hb_font_t* font = impl_->harfbuzz_font();
  hb_buffer_t* buffer = hb_buffer_create();
  // With UTF-8 input the cluster values that come back are byte offsets into the text.
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0,
                     static_cast<int>(text.size()));
  hb_buffer_set_cluster_level(buffer, static_cast<hb_buffer_cluster_level_t>(request.cluster_level));
  if (request.script) {
    const Tag& t = *request.script;
    hb_buffer_set_direction(buffer, request.right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, hb_script_from_iso15924_tag(HB_TAG(t[0], t[1], t[2], t[3])));
  } else {
    hb_buffer_set_direction(buffer, request.right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // Guessing fills only what is still unset, so the direction set just above stands while script
    // and language come from the text.
    hb_buffer_guess_segment_properties(buffer);
  }
  hb_shape(font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  std::vector<RawShapedGlyph> glyphs;
  glyphs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    // After shaping, the codepoint field holds a glyph index and no longer a character. The arrays
    // belong to the buffer, so they are copied out before it is destroyed.
    glyphs.push_back({infos[i].codepoint, infos[i].cluster, positions[i].x_advance,
                      positions[i].y_advance, positions[i].x_offset, positions[i].y_offset});
  }
  hb_buffer_destroy(buffer);
  return glyphs;
}

bool cff_table_opens(std::span<const std::uint8_t> cff) {
  if (cff.empty() || cff.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max())) {
    return false;
  }
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face = nullptr;
  // The result is kept in a variable so that both handles can be released before returning, the
  // face ahead of its library.
  const bool opens =
      FT_New_Memory_Face(library, cff.data(), static_cast<FT_Long>(cff.size()), 0, &face) == 0;
  if (face != nullptr) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return opens;
}

}  // namespace varnosta::fonts
