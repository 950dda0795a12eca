/*
 * Opens font programs from memory and answers questions about their glyphs: names, character
 * lookups, advances and outlines in thousandths of an em. Bare CFF data is handled by the
 * project's own reader, while Type 1 and sfnt fonts go through a FreeType face, so the query
 * methods first test which of the two is present. An opener fills an Impl completely and then
 * wraps it in a shared const ProgramBlob. Later calls may still change the face's charmap, its
 * glyph slot or the lazy tables, which is why face queries take the Impl's mutex and the lazy
 * tables are built once.
 */
#include "tovrin-interpret/font_program.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_FONT_FORMATS_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <cmath>
#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "font/cff.hpp"
#include "tovrin-interpret/glyph_names.hpp"

#include <algorithm>
namespace tovrin::interpret {

FontData FontData::owned(std::vector<std::uint8_t> bytes) {
  auto holder = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  FontData d;
  // The span must be taken before the holder is moved away. It stays valid because only the shared
  // pointer moves; the vector it points to stays where it is.
  d.bytes_ = *holder;
  d.owner_ = std::move(holder);
  return d;
}

// The owner is whatever keeps the bytes alive. Copies of the FontData share it, so the span stays
// readable as long as one copy exists.
FontData FontData::borrowed(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> owner) {
  FontData d;
  d.bytes_ = bytes;
  d.owner_ = std::move(owner);
  return d;
}

namespace {

// Reads a big-endian number of up to four bytes: 01 02 gives 258. It does no bounds check, so
// callers must first make sure that at + width lies within the data.
std::uint32_t be(std::span<const std::uint8_t> d, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | d[at + i];
  return v;
}

struct TableRecord {
  std::uint32_t tag;
  std::size_t offset;
  std::size_t length;
};

// The table directory of face `index` (a collection's face by its offset).
std::vector<TableRecord> table_directory(std::span<const std::uint8_t> d, std::uint32_t index) {
  std::vector<TableRecord> out;
  std::size_t start = 0;
  if (d.size() >= 12 && be(d, 0, 4) == 0x74746366) {  // 'ttcf'
    const std::uint32_t count = be(d, 8, 4);
    // Offsets follow the 12-byte collection header at four bytes each, so face 2 needs at least 12
    // + 4 * 3 = 24 bytes. An index past the count returns an empty directory, which callers see as
    // missing tables.
    if (index >= count || d.size() < 12 + 4 * (std::size_t{index} + 1)) return out;
    start = be(d, 12 + 4 * std::size_t{index}, 4);
  }
  if (start > d.size() || d.size() - start < 12) return out;
  const std::uint32_t tables = be(d, start + 4, 2);
  for (std::uint32_t i = 0; i < tables; ++i) {
    const std::size_t at = start + 12 + 16 * std::size_t{i};
    // A truncated directory keeps the records that were complete. The offset and length in a
    // record are copied unchecked, so users of a record have to test them against the data.
    if (at + 16 > d.size()) break;
    out.push_back({be(d, at, 4), be(d, at + 8, 4), be(d, at + 12, 4)});
  }
  return out;
}

const TableRecord* find_table(const std::vector<TableRecord>& dir, std::uint32_t tag) {
  for (const TableRecord& r : dir) {
    if (r.tag == tag) return &r;
  }
  return nullptr;
}

constexpr std::uint32_t tag_of(const char (&t)[5]) {
  return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
         (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint8_t(t[3]);
}

// A copy with a usable indexToLocFormat, when head holds another value and
// the loca table's length tells which format fits.
std::optional<std::vector<std::uint8_t>> repaired_loca_format(std::span<const std::uint8_t> d, std::uint32_t index) {
  // The repair needs three tables: head holds the format field at byte 50, maxp the glyph count at
  // byte 4, and loca the length that decides.
  const auto dir = table_directory(d, index);
  const TableRecord* head = find_table(dir, tag_of("head"));
  const TableRecord* maxp = find_table(dir, tag_of("maxp"));
  const TableRecord* loca = find_table(dir, tag_of("loca"));
  if (!head || !maxp || !loca || head->offset > d.size() || d.size() - head->offset < 52) return std::nullopt;
  const std::uint32_t format = be(d, head->offset + 50, 2);
  if (format == 0 || format == 1 || maxp->length < 6 || maxp->offset > d.size() || d.size() - maxp->offset < 6) {
    return std::nullopt;
  }
  const std::uint64_t n = be(d, maxp->offset + 4, 2);
  const std::uint64_t length = loca->length;
  std::uint16_t fixed = 0;
  // There is one more offset than there are glyphs, at four bytes each in the long format and two
  // in the short. For 100 glyphs, 404 bytes or more select format 1, 202 to 403 select format 0,
  // and less cannot be repaired.
  if (length >= 4 * n + 4) {
    fixed = 1;
  } else if (length < 2 * n + 2) {
    return std::nullopt;
  }
  // The caller's bytes are const and may be shared, so the two format bytes are patched in a full
  // copy.
  std::vector<std::uint8_t> copy(d.begin(), d.end());
  copy[head->offset + 50] = 0;
  copy[head->offset + 51] = static_cast<std::uint8_t>(fixed);
  return copy;
}

// Accepts the 16.16 forms and also the bare integers 1, 2 and 3. For example 0x00020000 and
// 0x00025000 pass, while 0x00024000 does not. The opener refuses a font whose version fails here.
bool post_version_known(std::uint32_t v) {
  if (v == 1 || v == 2 || v == 3) return true;
  const std::uint32_t major = v >> 16;
  const std::uint32_t minor_top = (v >> 12) & 0xF;
  if (major == 1 || major == 3) return minor_top == 0;
  if (major == 2) return minor_top == 0 || minor_top == 5;
  return false;
}

// Names from a post table: version 1 the standard Macintosh order, 2.0 its
// index array and own strings (the last glyph of a name keeps it); other
// versions none.
std::unordered_map<std::string, std::uint32_t> post_names(std::span<const std::uint8_t> t) {
  std::unordered_map<std::string, std::uint32_t> out;
  if (t.size() < 32) return out;
  std::uint32_t v = be(t, 0, 4);
  // Bare integers are shifted up to the 16.16 form, 2 becoming 0x00020000, so that one test on
  // major and minor parts serves both spellings.
  if (v == 1 || v == 2 || v == 3) v <<= 16;
  const std::uint32_t major = v >> 16;
  const std::uint32_t minor_top = (v >> 12) & 0xF;
  if (major == 1 && minor_top == 0) {
    for (std::uint32_t i = 0; i < 258; ++i) out[std::string(*mac_glyph_name(i))] = i;
    return out;
  }
  if (major != 2 || minor_top != 0 || t.size() < 34) return out;
  const std::size_t count = be(t, 32, 2);
  if (t.size() < 34 + 2 * count) return out;
  std::vector<std::optional<std::string>> custom;
  for (std::size_t at = 34 + 2 * count; at < t.size();) {
    const std::size_t n = t[at];
    // Each string is a length byte followed by that many characters. A string that would run past
    // the table ends the list, and the ones read before it stay usable.
    if (t.size() - at - 1 < n) break;
    std::string s(reinterpret_cast<const char*>(t.data() + at + 1), n);
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // A name that is not ASCII still takes its place as an empty entry. Dropping it would shift
    // the later strings, and the glyph indices below would pick the wrong names.
    custom.push_back(ascii ? std::optional<std::string>(std::move(s)) : std::nullopt);
    at += 1 + n;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t index = be(t, 34 + 2 * std::size_t{i}, 2);
    // Indices below 258 refer to the standard names and the rest count into the table's own
    // strings, so 260 means custom string 2. An index past the strings leaves that glyph unnamed.
    if (index < 258) {
      out[std::string(*mac_glyph_name(index))] = i;
    } else if (index - 258 < custom.size() && custom[index - 258]) {
      out[*custom[index - 258]] = i;
    }
  }
  return out;
}

}  // namespace

// The state behind a ProgramBlob. Either cff_program is set and there is no face, or face and
// library are set. The openers write the plain fields before the object is shared, so these can be
// read without the lock; the mutable ones are filled later from const methods.
struct ProgramBlob::Impl {
  ProgramFormat format = ProgramFormat::Cff;
  FontData data;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  bool hinted = false;
  double scale = 1;  // font units to thousandths of an em
  FontBlob cff;
  mutable std::mutex lock;
  mutable std::once_flag names_once;
  mutable std::unordered_map<std::string, std::uint32_t> names;
  std::optional<std::unordered_map<std::string, std::uint32_t>> sfnt_names;
  int adobe_charmap = -1;
  // The glyphs of the program's own encoding, read once from its charmap:
  // text showing asks for one at every glyph. 0: none.
  mutable std::atomic<bool> builtin_read{false};
  mutable std::array<std::uint32_t, 256> builtin_glyphs{};
  // Bare CFF: our own reader over `data`; no FreeType face.
  std::optional<cff::Program> cff_program;

  // The face goes before the library that made it. The data member is destroyed after this body
  // has run, so the bytes outlive the face that reads from them.
  ~Impl() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  // Returns the name table, building it on first use. An sfnt font has its table from the opener.
  // For the others call_once lets one thread fill the map while the rest wait, after which it is
  // read without a lock.
  const std::unordered_map<std::string, std::uint32_t>& name_map() const {
    if (sfnt_names) return *sfnt_names;
    if (cff_program) {
      std::call_once(names_once, [&] {
        // CID-keyed data's charset holds CIDs, not string ids: no names.
        if (cff_program->cid_keyed()) return;
        for (const auto& [glyph, sid] : cff_program->charset()) {
          if (auto name = cff_program->string_of_sid(sid)) names.emplace(std::move(*name), glyph);  // the first glyph keeps a name
        }
      });
      return names;
    }
    std::call_once(names_once, [&] {
      const std::lock_guard guard(lock);
      if (!FT_HAS_GLYPH_NAMES(face)) return;
      char buffer[256];
      for (FT_Long g = 0; g < face->num_glyphs; ++g) {
        if (FT_Get_Glyph_Name(face, static_cast<FT_UInt>(g), buffer, sizeof buffer) != 0 || buffer[0] == 0) continue;
        names.emplace(buffer, static_cast<std::uint32_t>(g));  // the first glyph keeps a name
      }
    });
    return names;
  }
};

namespace {

// Starts a FreeType library and a face for one font. The face reads directly from the bytes
// without copying them, so the Impl keeps its own FontData. On failure the unique_ptr releases
// whatever was already opened.
std::unique_ptr<ProgramBlob::Impl> open_face(const FontData& data, std::uint32_t index) {
  auto impl = std::make_unique<ProgramBlob::Impl>();
  impl->data = data;
  if (FT_Init_FreeType(&impl->library) != 0) return nullptr;
  const auto bytes = data.bytes();
  // FT_Long can be 32 bits wide, so a larger size would not survive the casts below.
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return nullptr;
  if (FT_New_Memory_Face(impl->library, bytes.data(), static_cast<FT_Long>(bytes.size()), static_cast<FT_Long>(index),
                         &impl->face) != 0) {
    impl->face = nullptr;
    return nullptr;
  }
  const FT_UShort upem = impl->face->units_per_EM;
  // Converts font units to thousandths: 2048 units per em give 0.48828125, so an advance of 1024
  // becomes 500. Zero units per em falls back to a factor of 1 instead of dividing by zero.
  impl->scale = upem == 0 ? 1.0 : 1000.0 / upem;
  return impl;
}

std::optional<std::vector<std::uint8_t>> sfnt_table(FT_Face face, FT_ULong tag) {
  FT_ULong length = 0;
  // A null buffer with length 0 asks only for the table's size; the second call then fills a
  // buffer of that size.
  if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0) return std::nullopt;
  std::vector<std::uint8_t> out(length);
  if (length > 0 && FT_Load_Sfnt_Table(face, tag, 0, out.data(), &length) != 0) return std::nullopt;
  return out;
}

std::string_view driver_of(FT_Face face) {
  const char* name = FT_Get_Font_Format(face);
  return name ? std::string_view(name) : std::string_view{};
}

}  // namespace

FontBlob open_cff_program(const FontData& data) {
  auto program = cff::Program::parse(data.bytes());
  if (!program) return nullptr;
  auto impl = std::make_unique<ProgramBlob::Impl>();
  impl->format = ProgramFormat::Cff;
  // The parsed program holds a view of the bytes, so the blob must keep a FontData that shares
  // their owner.
  impl->data = data;
  impl->cff_program = std::move(program);
  return std::make_shared<const ProgramBlob>(std::move(impl));
}

FontBlob open_type1_program(const FontData& data) {
  auto impl = open_face(data, 0);
  if (!impl || driver_of(impl->face) != "Type 1") return nullptr;
  impl->format = ProgramFormat::Type1;
  for (int i = 0; i < impl->face->num_charmaps; ++i) {
    const FT_CharMap m = impl->face->charmaps[i];
    // If several charmaps qualify, the last one is remembered. With none, the index stays -1 and
    // builtin_encoding_glyph returns none.
    if (m->platform_id == 7 && m->encoding_id != 3) impl->adobe_charmap = i;
  }
  return std::make_shared<const ProgramBlob>(std::move(impl));
}

FontBlob open_opentype_program(const FontData& data, std::uint32_t face_index) {
  auto impl = open_face(data, face_index);
  if (!impl || !FT_IS_SFNT(impl->face)) return nullptr;
  if (auto copy = repaired_loca_format(data.bytes(), face_index)) {
    // Reopening replaces the first face, which is freed along with its library. The new Impl holds
    // the repaired copy, so data() returns those bytes and not the ones passed in.
    impl = open_face(FontData::owned(std::move(*copy)), face_index);
    if (!impl || !FT_IS_SFNT(impl->face)) return nullptr;
  }
  impl->format = ProgramFormat::Sfnt;
  if (auto post = sfnt_table(impl->face, TTAG_post); post && post->size() >= 4) {
    if (!post_version_known(be(*post, 0, 4))) return nullptr;
    impl->sfnt_names = post_names(*post);
  } else {
    // An empty map is stored instead of leaving the optional unset. Lookups therefore find no
    // names and do not fall through to FreeType's.
    impl->sfnt_names.emplace();
  }
  // A CFF table inside the font is opened as a blob of its own that owns its extracted bytes. If
  // it cannot be parsed, cff_table() is null and the outer font stays usable.
  if (auto cff = sfnt_table(impl->face, TTAG_CFF)) impl->cff = open_cff_program(FontData::owned(std::move(*cff)));
  // Fonts that FreeType marks as tricky need their instructions run to get proper shapes. At 1000
  // pixels per em the hinted coordinates are already thousandths of an em, in 26.6 fixed point.
  if (FT_IS_TRICKY(impl->face) && FT_Set_Pixel_Sizes(impl->face, 1000, 1000) == 0) impl->hinted = true;
  return std::make_shared<const ProgramBlob>(std::move(impl));
}

ProgramBlob::ProgramBlob(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ProgramBlob::~ProgramBlob() = default;

ProgramFormat ProgramBlob::format() const { return impl_->format; }
const FontData& ProgramBlob::data() const { return impl_->data; }
std::uint32_t ProgramBlob::glyph_count() const {
  if (impl_->cff_program) return impl_->cff_program->glyph_count();
  return static_cast<std::uint32_t>(std::max<FT_Long>(0, impl_->face->num_glyphs)); }
const FontBlob& ProgramBlob::cff_table() const { return impl_->cff; }

std::optional<std::uint32_t> ProgramBlob::glyph_by_name(std::string_view name) const {
  const auto& names = impl_->name_map();
  const auto it = names.find(std::string(name));
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// The name map runs from name to glyph, so for sfnt fonts this searches all of it. If several
// names share a glyph, the one met first in the unordered map is returned.
std::optional<std::string> ProgramBlob::glyph_name(std::uint32_t glyph) const {
  if (impl_->sfnt_names) {
    for (const auto& [name, g] : *impl_->sfnt_names) {
      if (g == glyph) return name;
    }
    return std::nullopt;
  }
  if (const auto& cff = impl_->cff_program) {
    if (cff->cid_keyed()) return std::nullopt;
    const auto sid = cff->sid_of_glyph(glyph);
    if (!sid) return std::nullopt;
    return cff->string_of_sid(*sid);
  }
  const std::lock_guard guard(impl_->lock);
  char buffer[256];
  if (!FT_HAS_GLYPH_NAMES(impl_->face) || FT_Get_Glyph_Name(impl_->face, glyph, buffer, sizeof buffer) != 0) {
    return std::nullopt;
  }
  return std::string(buffer);
}

bool ProgramBlob::has_cmap() const { return impl_->format == ProgramFormat::Sfnt && impl_->face->num_charmaps > 0; }

std::optional<std::uint32_t> ProgramBlob::glyph_by_unicode(char32_t value) const {
  if (!has_cmap()) return std::nullopt;
  // Setting a charmap changes the shared face, so the lock must cover the whole loop. It is taken
  // after has_cmap() has passed. Charmaps are tried in the face's order, and the first one that
  // gives a nonzero glyph wins.
  const std::lock_guard guard(impl_->lock);
  for (int i = 0; i < impl_->face->num_charmaps; ++i) {
    if (FT_Set_Charmap(impl_->face, impl_->face->charmaps[i]) != 0) continue;
    if (const FT_UInt g = FT_Get_Char_Index(impl_->face, value); g != 0) return g;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ProgramBlob::builtin_encoding_glyph(std::uint8_t code) const {
  if (impl_->cff_program) return impl_->cff_program->encoding_glyph(code);
  if (impl_->adobe_charmap < 0) return std::nullopt;
  // The first check needs no lock: the acquire load pairs with the release store below, so a
  // thread that sees true also sees the filled array. The second check, under the lock, stops two
  // threads from filling it twice.
  if (!impl_->builtin_read.load(std::memory_order_acquire)) {
    const std::lock_guard guard(impl_->lock);
    if (!impl_->builtin_read.load(std::memory_order_relaxed)) {
      if (FT_Set_Charmap(impl_->face, impl_->face->charmaps[impl_->adobe_charmap]) == 0) {
        for (std::uint32_t c = 0; c < 256; ++c) impl_->builtin_glyphs[c] = FT_Get_Char_Index(impl_->face, c);
      }
      // The flag is set even if the charmap could not be selected. The array then stays all zero,
      // every code gives none, and the attempt is not repeated.
      impl_->builtin_read.store(true, std::memory_order_release);
    }
  }
  const std::uint32_t g = impl_->builtin_glyphs[code];
  if (g == 0) return std::nullopt;
  return g;
}

std::optional<double> ProgramBlob::advance(std::uint32_t glyph) const {
  if (impl_->cff_program) return impl_->cff_program->advance(glyph);
  const std::lock_guard guard(impl_->lock);
  // The mutex is not recursive. This call is possible under the guard because glyph_count() does
  // not lock; adding a lock there would deadlock here and in outline().
  if (glyph >= glyph_count()) return std::nullopt;
  FT_Fixed a = 0;
  if (FT_Get_Advance(impl_->face, glyph, FT_LOAD_NO_SCALE, &a) != 0) return std::nullopt;
  return static_cast<double>(a) * impl_->scale;
}

namespace {

// Receives FreeType's outline callbacks and builds an InterpPath in scaled coordinates. It tracks
// the current point because FreeType passes only the new points. Each callback returns 0, since
// any other value would stop the walk.
struct Decomposer {
  InterpPath path;
  double scale;
  Point current{};
  bool open = false;

  Point at(const FT_Vector* v) const { return {v->x * scale, v->y * scale}; }

  static int move(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    // FreeType sends no close event, so the next move closes the contour before it, and outline()
    // closes the last one.
    if (d->open) d->path.close();
    d->current = d->at(to);
    d->path.move_to(d->current);
    d->open = true;
    return 0;
  }
  static int line(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    d->current = d->at(to);
    d->path.line_to(d->current);
    return 0;
  }
  static int conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    const Point q = d->at(control);
    const Point p = d->at(to);
    // Raises a quadratic curve to the same curve as a cubic: each control point lies two thirds of
    // the way from its end point to q. With x going from 0 to 90 and q at 30, the controls are at
    // 20 and 50.
    const Point c1{d->current.x + 2.0 / 3.0 * (q.x - d->current.x), d->current.y + 2.0 / 3.0 * (q.y - d->current.y)};
    const Point c2{p.x + 2.0 / 3.0 * (q.x - p.x), p.y + 2.0 / 3.0 * (q.y - p.y)};
    d->path.cubic_to(c1, c2, p);
    d->current = p;
    return 0;
  }
  static int cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    d->current = d->at(to);
    d->path.cubic_to(d->at(c1), d->at(c2), d->current);
    return 0;
  }
};

}  // namespace

// Loads the glyph into the face's single slot and converts it there, so the lock is held until the
// walk is over. An unknown glyph, a failed load or a bitmap glyph gives an empty path.
InterpPath ProgramBlob::outline(std::uint32_t glyph) const {
  if (impl_->cff_program) return impl_->cff_program->outline(glyph);
  const std::lock_guard guard(impl_->lock);
  if (glyph >= glyph_count()) return {};
  const FT_Int32 flags = impl_->hinted ? FT_LOAD_DEFAULT : (FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
  if (FT_Load_Glyph(impl_->face, glyph, flags) != 0 || impl_->face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    return {};
  }
  Decomposer d;
  // Hinted outlines are in 1/64 pixel at 1000 pixels per em, so dividing by 64 gives thousandths.
  // Unhinted ones are in font units and use the face's scale.
  d.scale = impl_->hinted ? 1.0 / 64.0 : impl_->scale;
  FT_Outline_Funcs funcs{};
  funcs.move_to = &Decomposer::move;
  funcs.line_to = &Decomposer::line;
  funcs.conic_to = &Decomposer::conic;
  funcs.cubic_to = &Decomposer::cubic;
  if (FT_Outline_Decompose(&impl_->face->glyph->outline, &funcs, &d) != 0) return {};
  if (d.open) d.path.close();
  return std::move(d.path);
}

bool ProgramBlob::cid_keyed() const { return impl_->cff_program && impl_->cff_program->cid_keyed(); }

std::optional<std::uint32_t> ProgramBlob::glyph_by_sid(std::uint32_t sid) const {
  if (!impl_->cff_program) return std::nullopt;
  return impl_->cff_program->glyph_of_sid(sid);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> ProgramBlob::charset() const {
  if (!impl_->cff_program) return {};
  return impl_->cff_program->charset();
}

std::optional<std::uint32_t> ProgramBlob::subfont_of(std::uint32_t glyph) const {
  if (!impl_->cff_program) return std::nullopt;
  return impl_->cff_program->subfont_of(glyph);
}

}  // namespace tovrin::interpret
