/*
 * Picks a font program for a query, mostly for Chinese, Japanese and Korean text. The resolver
 * built at the end sends standard fonts straight to the fallback, tries a built-in face for
 * Japanese, then searches the system fonts, and uses the fallback again when those give nothing. A
 * search walks fixed paths below each directory, loads files whole, and lets FreeType score the
 * faces inside one file. Files and search results, misses included, stay in a cache guarded by two
 * mutexes, taken in the order results, then files.
 */
#include "text/system_fonts.hpp"

#include "fonts/script_runs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace varnosta::render::text {

namespace ti = tovrin::interpret;
using tovrin::cmap::Collection;

// The function-local static is built on the first call, and C++ makes concurrent first callers
// wait for it. The reference stays valid until static destruction.
const BuiltinFaces& builtin_faces() {
  // The engine's faces, copied once into programs the interpreter can hold.
  static const BuiltinFaces faces = [] {
    BuiltinFaces out;
    std::vector<std::pair<const std::uint8_t*, ti::FontProgram>> made;
    // Entries whose data starts at the same address share one program, so a font listed under
    // several families or styles is copied once.
    const auto program = [&](const fonts::BuiltinFace& face) {
      for (const auto& [data, bytes] : made) {
        if (data == face.data.data()) return bytes;
      }
      auto bytes = std::make_shared<const std::vector<std::uint8_t>>(face.data.begin(), face.data.end());
      made.emplace_back(face.data.data(), bytes);
      return ti::FontProgram(bytes);
    };
    for (const fonts::BuiltinFace& face : fonts::builtin_face_list()) {
      out.faces.push_back({face.family, face.style, program(face)});
    }
    // Goes through the same lambda, so a fallback that is also in the list shares its bytes.
    if (auto face = fonts::first_bundled_face()) out.first_fallback = BuiltinFace{face->family, face->style, program(*face)};
    return out;
  }();
  return faces;
}

std::vector<std::string> system_font_directories() { return {"/usr/share/fonts", "/usr/local/share/fonts"}; }

// Order is preference: the search stops at the first file that yields a usable face. GB1 and CNS1
// share one list, and the test character and family tags tell their faces apart within a file.
std::vector<std::string> system_font_relative_paths(Collection collection) {
  switch (collection) {
    case Collection::AdobeJapan1:
      return {"truetype/fonts-japanese-gothic.ttf", "ipa-gothic/ipag.ttf", "truetype/takao-gothic/TakaoGothic.ttf",
              "truetype/vlgothic/VL-Gothic-Regular.ttf"};
    case Collection::AdobeGB1:
    case Collection::AdobeCNS1:
      return {"truetype/wqy/wqy-microhei.ttc",
              "wenquanyi/wqy-microhei/wqy-microhei.ttc",
              "wqy-microhei/wqy-microhei.ttc",
              "truetype/wqy/wqy-zenhei.ttc",
              "wenquanyi/wqy-zenhei/wqy-zenhei.ttc",
              "wqy-zenhei/wqy-zenhei.ttc",
              "truetype/droid/DroidSansFallbackFull.ttf",
              "google-droid-sans-fonts/DroidSansFallbackFull.ttf",
              "truetype/arphic/uming.ttc",
              "arphic-uming/uming.ttc"};
    case Collection::AdobeKorea1:
      return {"truetype/nanum/NanumGothic.ttf", "nanum/NanumGothic.ttf", "truetype/baekmuk/gulim.ttf",
              "truetype/unfonts-core/UnDotum.ttf"};
    default: return {};
  }
}

namespace {

// Guards the helpers below, whose default branches answer for Korean: a collection that skipped
// this check would be treated as Korean.
bool served(Collection c) {
  return c == Collection::AdobeJapan1 || c == Collection::AdobeGB1 || c == Collection::AdobeCNS1 ||
         c == Collection::AdobeKorea1;
}

// A face with no glyph for this character is passed over, whatever its names say.
char32_t test_character(Collection c) {
  switch (c) {
    case Collection::AdobeJapan1: return U'\u7269';
    case Collection::AdobeGB1: return U'\u6B22';
    case Collection::AdobeCNS1: return U'\u8AAA';
    default: return U'\uD55C';
  }
}

std::vector<std::string_view> family_tags(Collection c) {
  switch (c) {
    case Collection::AdobeJapan1: return {"JP", "Japanese"};
    case Collection::AdobeGB1: return {"SC", "GB"};
    case Collection::AdobeCNS1: return {"TC", "HK", "CNS"};
    default: return {"KR", "Korean"};
  }
}

// Changes A to Z alone, independent of locale, so the UTF-8 bytes of decoded names pass through
// intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// U+7269 takes the three-byte branch and becomes E7 89 A9. Surrogates are not checked here;
// decode_name replaces unpaired ones before calling.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A name record's text: UTF-16BE for the Unicode and Windows platforms,
// else its bytes with ASCII kept (the tags and style words are ASCII).
std::string decode_name(const FT_SfntName& name) {
  std::string out;
  if (name.platform_id == TT_PLATFORM_APPLE_UNICODE || name.platform_id == TT_PLATFORM_MICROSOFT) {
    // An odd last byte is dropped, since a unit needs two.
    for (FT_UInt k = 0; k + 1 < name.string_len; k += 2) {
      char32_t c = (char32_t{name.string[k]} << 8) | name.string[k + 1];
      if (c >= 0xD800 && c <= 0xDBFF && k + 3 < name.string_len) {
        const char32_t low = (char32_t{name.string[k + 2]} << 8) | name.string[k + 3];
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // The pair D842 DFB7 gives 0x10000 + (0x42 << 10) + 0x3B7 = U+20BB7. The extra step of
          // two below, added to the loop's own, moves past all four bytes.
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          k += 2;
        } else {
          // The index is not advanced here, so the unit after an unpaired high surrogate is still
          // decoded by itself.
          c = 0xFFFD;
        }
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      append_utf8(out, c);
    }
  } else {
    for (FT_UInt k = 0; k < name.string_len; ++k) {
      const unsigned char b = name.string[k];
      if (b < 0x80) {
        out += static_cast<char>(b);
      } else {
        append_utf8(out, 0xFFFD);
      }
    }
  }
  return out;
}

// Every name record with the id, decoded, joined with single spaces.
std::string joined_names(FT_Face face, FT_UShort id) {
  std::string out;
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    // Unreadable records are skipped, so one bad entry does not lose the other names.
    if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != id) continue;
    if (!out.empty()) out += ' ';
    out += decode_name(name);
  }
  return out;
}

// Matches whole words, case included: "Noto Sans CJK JP" has the tag JP, while "NotoSansJP" does
// not.
bool has_tag_word(std::string_view family, const std::vector<std::string_view>& tags) {
  std::size_t k = 0;
  while (k < family.size()) {
    while (k < family.size() && std::isspace(static_cast<unsigned char>(family[k]))) ++k;
    std::size_t end = k;
    while (end < family.size() && !std::isspace(static_cast<unsigned char>(family[end]))) ++end;
    const std::string_view word = family.substr(k, end - k);
    if (!word.empty() && std::find(tags.begin(), tags.end(), word) != tags.end()) return true;
    k = end;
  }
  return false;
}

// Possible scores are 1, 3, 5 and 7. A matching family tag outweighs a matching weight: the right
// region in the wrong weight scores 5, the wrong region in the right weight 3.
int face_score(FT_Face face, Collection collection, bool wants_bold) {
  const int tag = has_tag_word(joined_names(face, TT_NAME_ID_FONT_FAMILY), family_tags(collection)) ? 5 : 1;
  const std::string style = ascii_lower(joined_names(face, TT_NAME_ID_FONT_SUBFAMILY));
  const bool bold_like = contains(style, "bold") || contains(style, "semibold") || contains(style, "heavy");
  bool weight = false;
  // A missing style counts as regular. "Regular" earns the weight points when bold is not wanted,
  // "Bold" when it is, and "Light" in neither case.
  if (style.empty() || contains(style, "regular") || contains(style, "normal") || contains(style, "medium")) {
    weight = bold_like == wants_bold;
  } else {
    weight = bold_like && wants_bold;
  }
  return tag + (weight ? 2 : 0);
}

// Owns the FreeType handle, which is null when initialisation failed. Copying is deleted because
// two owners would release the same library twice.
struct FreeTypeLibrary {
  FT_Library library = nullptr;
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  ~FreeTypeLibrary() {
    if (library) FT_Done_FreeType(library);
  }
  FreeTypeLibrary(const FreeTypeLibrary&) = delete;
  FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
};

// The whole file when it is a regular file within the limit, else none.
ti::FontProgram read_font_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > system_font_file_limit) {
    return nullptr;
  }
  // Non-blocking, so a path swapped for a pipe since it was measured cannot
  // hold the search; the open file is measured again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  // Closes the descriptor on every way out, including an exception from growing the buffer.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > system_font_file_limit) {
    return nullptr;
  }
  // One byte past the limit tells a file that grew since it was measured.
  const std::size_t cap = static_cast<std::size_t>(system_font_file_limit) + 1;
  // The spare byte lets a file of unchanged size reach end of file without growing the buffer:
  // 1000 bytes get a buffer of 1001, and the next read returns 0.
  std::vector<std::uint8_t> bytes(std::min<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, cap));
  std::size_t filled = 0;
  while (true) {
    // Room must be made before reading, because a read of zero bytes returns 0 and would pass for
    // end of file. A full buffer at the cap already proves the file too large, and the check after
    // the loop rejects it.
    if (filled == bytes.size()) {
      if (bytes.size() >= cap) break;
      bytes.resize(std::min(cap, bytes.size() * 2));
    }
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return nullptr;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > system_font_file_limit || filled == 0) return nullptr;
  bytes.resize(filled);
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// Words in the font name decide between mincho and gothic, with "min" tested first; the query's
// serif flag counts when no word matches or the name is absent. None is returned when no built-in
// face has bytes, which lets the resolver go on to the system fonts.
std::optional<ti::ResolvedFontProgram> builtin_japanese_face(const ti::FontQuery& query, bool wants_bold,
                                                              const BuiltinFaces& builtin) {
  const std::string name = ascii_lower(query.base_font.value_or(""));
  bool mincho = false;
  if (contains(name, "min")) {
    mincho = true;
  } else if (contains(name, "goth") || contains(name, "kakugo") || contains(name, "kozgo") || contains(name, "kaku") ||
             contains(name, "maru")) {
    mincho = false;
  } else {
    mincho = query.serif;
  }
  const auto find = [&](std::string_view family, std::string_view style) -> const BuiltinFace* {
    for (const BuiltinFace& f : builtin.faces) {
      if (f.family == family && f.style == style) return &f;
    }
    return nullptr;
  };
  const BuiltinFace* face = nullptr;
  if (mincho) {
    // Regular is requested even for bold text, so wants_bold has no effect on mincho.
    face = find("BIZ UDMincho", "Regular");
    if (!face && builtin.first_fallback) face = &*builtin.first_fallback;
  } else {
    face = find("BIZ UDPGothic", wants_bold ? "Bold" : "Regular");
    if (!face && !builtin.faces.empty()) face = &builtin.faces.front();
  }
  if (!face || !face->bytes || face->bytes->empty()) return std::nullopt;
  return ti::ResolvedFontProgram{face->bytes, 0};
}

// Read again at each call, so the value is not cached. Just the exact text "0" switches the search
// off; unset or any other value leaves it on.
bool system_fonts_switched_off() {
  const char* value = std::getenv("VARNOSTA_SYSTEM_FONTS");
  return value != nullptr && std::string_view(value) == "0";
}

}  // namespace

// Returns the index of the best face in the file, or none when no face has the test character.
// Each call has its own FreeType library, so threads share no FreeType state here. FreeType reads
// `data` in place, so the bytes must outlive each open face.
std::optional<std::uint32_t> best_system_face(const std::vector<std::uint8_t>& data, Collection collection,
                                               bool wants_bold) {
  FreeTypeLibrary ft;
  if (!ft.library || data.empty()) return std::nullopt;
  std::optional<std::uint32_t> best;
  int best_score = 0;
  for (std::uint32_t j = 0; j < system_font_face_limit; ++j) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(ft.library, data.data(), static_cast<FT_Long>(data.size()), static_cast<FT_Long>(j),
                           &face) != 0) {
      // An index that fails to open does not end the loop, as the face count is still unknown; the
      // face limit bounds the attempts.
      continue;
    }
    const FT_Long faces = face->num_faces;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0 &&
        FT_Get_Char_Index(face, static_cast<FT_ULong>(test_character(collection))) != 0) {
      const int score = face_score(face, collection, wants_bold);
      // The strict comparison keeps the lowest index on a tie.
      if (!best || score > best_score) {
        best = j;
        best_score = score;
      }
    }
    // Reached for rejected faces too, so each opened face is released before the next and before
    // the library.
    FT_Done_Face(face);
    // The file holds no more faces: the later indices cannot open.
    if (faces > 0 && static_cast<FT_Long>(j) + 1 >= faces) break;
  }
  return best;
}

SystemFontCaches::SystemFontCaches() : SystemFontCaches(system_font_directories()) {}

SystemFontCaches::SystemFontCaches(std::vector<std::string> directories) : directories_(std::move(directories)) {}

// The lock is held during the read, so threads asking for the same path cause one read. A failure
// is stored as null and not retried, so a font installed later stays unseen by this cache.
ti::FontProgram SystemFontCaches::file(const std::string& path) {
  std::lock_guard lock(files_mutex_);
  if (auto it = files_.find(path); it != files_.end()) return it->second;
  // Counts attempts, so missing files are included.
  ++files_read_;
  ti::FontProgram bytes = read_font_file(path);
  files_.emplace(path, bytes);
  return bytes;
}

std::uint64_t SystemFontCaches::files_read() const {
  std::lock_guard lock(files_mutex_);
  return files_read_;
}

// Holds the results lock for the whole search, so a second thread with the same key waits and then
// finds the answer. file() takes the files lock inside it; taking the two in the opposite order
// elsewhere could deadlock.
std::optional<ti::ResolvedFontProgram> SystemFontCaches::search(bool wants_bold, Collection collection) {
  if (!served(collection)) return std::nullopt;
  std::lock_guard lock(results_mutex_);
  const auto key = std::pair(wants_bold, collection);
  if (auto it = results_.find(key); it != results_.end()) return it->second;
  std::optional<ti::ResolvedFontProgram> found;
  for (const std::string& directory : directories_) {
    for (const std::string& relative : system_font_relative_paths(collection)) {
      const ti::FontProgram bytes = file(directory + "/" + relative);
      if (!bytes) continue;
      // Scores compare faces within one file, not across files: a first file with just a regular
      // face wins for bold text even if a later file has a bold one.
      if (auto face = best_system_face(*bytes, collection, wants_bold)) {
        found = ti::ResolvedFontProgram{bytes, *face};
        break;
      }
    }
    if (found) break;
  }
  // A search that found nothing is stored too, so the paths are not walked again for this key.
  results_.emplace(key, found);
  return found;
}

// The returned function owns what it captures: shared pointers to the fallback and caches, and a
// copy of `builtin` whose programs still share their bytes.
ti::FaceFontResolver system_font_resolver(std::shared_ptr<const ti::FontResolver> fallback, bool allow_system_fonts,
                                          std::shared_ptr<SystemFontCaches> caches, const BuiltinFaces& builtin) {
  return [fallback = std::move(fallback), allow_system_fonts, caches = std::move(caches),
          builtin](const ti::FontQuery& query) -> std::optional<ti::ResolvedFontProgram> {
    const auto by_fallback = [&]() -> std::optional<ti::ResolvedFontProgram> {
      if (!fallback || !*fallback) return std::nullopt;
      auto bytes = (*fallback)(query);
      if (!bytes) return std::nullopt;
      return ti::ResolvedFontProgram{std::move(*bytes), 0};
    };
    if (query.standard_index) return by_fallback();
    const bool wants_bold = query.weight >= 600 || query.bold;
    const Collection* collection = query.collection ? &query.collection->collection : nullptr;
    // Comes before the system font checks, so built-in Japanese faces are used even when system
    // fonts are not allowed.
    if (collection != nullptr && *collection == Collection::AdobeJapan1) {
      if (auto face = builtin_japanese_face(query, wants_bold, builtin)) return face;
    }
    if (!allow_system_fonts || system_fonts_switched_off() || !collection || !served(*collection) || !caches) {
      return by_fallback();
    }
    if (auto found = caches->search(wants_bold, *collection)) return found;
    return by_fallback();
  };
}

}  // namespace varnosta::render::text
