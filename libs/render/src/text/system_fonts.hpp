#pragma once

#include "tovrin-cmap/cmap.hpp"
#include "tovrin-interpret/settings.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Programs for CJK fonts that a page does not embed: built-in Japanese
// faces when the program carries them, else CJK font files installed at
// fixed paths under the system's font directories; everything else goes
// to the interpreter's own resolver, so every query still gets a program.
namespace varnosta::render::text {

// A face the program carries for fallback text.
struct BuiltinFace {
  std::string family;
  std::string style;
  tovrin::interpret::FontProgram bytes;
};

// The program's built-in faces: its face list and the first face of its
// fallback list, both empty in a build without the engine's font checkout.
struct BuiltinFaces {
  std::vector<BuiltinFace> faces;
  std::optional<BuiltinFace> first_fallback;
};
const BuiltinFaces& builtin_faces();

// A font file is used only when it is a regular file of at most this many
// bytes; faces 0 to 31 of a file are examined.
inline constexpr std::uint64_t system_font_file_limit = 100663296;
inline constexpr std::uint32_t system_font_face_limit = 32;

// The font directories searched, in order.
std::vector<std::string> system_font_directories();
// The candidate files of a collection below one directory, in order; none
// for a collection that is not served.
std::vector<std::string> system_font_relative_paths(tovrin::cmap::Collection collection);

// The results and file contents of the searches, shared by every resolver
// that one extraction session or pool makes: each table behind its own lock,
// filled lazily, never emptied, absent answers kept. The result lock is held
// for a whole search, so concurrent searches run one after another.
class SystemFontCaches {
 public:
  SystemFontCaches();
  // Searches below other directories (tests).
  explicit SystemFontCaches(std::vector<std::string> directories);

  const std::vector<std::string>& directories() const { return directories_; }

  // The file and face for fonts of a collection, wanting bold or not; none
  // when no candidate file has a face covering the collection.
  std::optional<tovrin::interpret::ResolvedFontProgram> search(bool wants_bold, tovrin::cmap::Collection collection);
  // A file's bytes, read once; none when it is missing, not a regular file,
  // larger than the limit or unreadable.
  tovrin::interpret::FontProgram file(const std::string& path);
  // How many paths were looked up on disk (each at most once).
  std::uint64_t files_read() const;

 private:
  std::vector<std::string> directories_;
  std::mutex results_mutex_;
  std::map<std::pair<bool, tovrin::cmap::Collection>, std::optional<tovrin::interpret::ResolvedFontProgram>> results_;
  mutable std::mutex files_mutex_;
  std::map<std::string, tovrin::interpret::FontProgram> files_;
  std::uint64_t files_read_ = 0;
};

// The face of `data` that best serves the collection: the highest score of
// the faces whose character map covers the collection's test character
// (a family word equal to one of its tags, a weight that matches), the
// lower index on equal scores; none when no face covers it.
std::optional<std::uint32_t> best_system_face(const std::vector<std::uint8_t>& data,
                                               tovrin::cmap::Collection collection, bool wants_bold);

// The resolver installed for text extraction around `fallback` (the
// interpreter's default resolver). `allow_system_fonts` gates the search of
// the font files; the environment variable VARNOSTA_SYSTEM_FONTS set to
// exactly "0" turns it off too, read at every search.
tovrin::interpret::FaceFontResolver system_font_resolver(std::shared_ptr<const tovrin::interpret::FontResolver> fallback,
                                                        bool allow_system_fonts,
                                                        std::shared_ptr<SystemFontCaches> caches,
                                                        const BuiltinFaces& builtin = builtin_faces());

}  // namespace varnosta::render::text
