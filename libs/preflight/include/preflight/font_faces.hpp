#pragma once

#include "pdf/object.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The font programs the PDF/A conversion embeds for fonts a document names
// but does not carry: the standard 14 and their URW base 35 kin from
// Debian's URW faces (metrically the same), the faces the system has by the
// name a document gives (Liberation, DejaVu, Carlito, Caladea), the nearest
// of those by the name's family for the rest, and Noto CJK for CJK text.
namespace varnosta::preflight {

enum class FaceFormat : std::uint8_t { Type1, TrueType, CffCollection };

struct FaceChoice {
  std::filesystem::path path;
  FaceFormat format = FaceFormat::Type1;
  std::string family;  // as people know it ("Nimbus Sans Bold")
  // The face is metrically the standard font of this index (0 to 13), so a
  // font without widths gets the standard font's.
  std::optional<std::uint8_t> standard;
  // The document's name was matched only by its kind (serif, sans, mono).
  bool approximate = false;
};

// The style a font's name and descriptor give.
struct FaceStyle {
  bool bold = false;
  bool italic = false;
  bool serif = false;
  bool fixed = false;
  bool symbolic = false;
};

struct FontFaceLimits {
  std::uint64_t file_bytes = 67108864;
};

class FontFaces {
 public:
  explicit FontFaces(std::vector<std::filesystem::path> roots = {"/usr/share/fonts"}, FontFaceLimits limits = {});

  // The face for a simple font of this BaseFont (subset tag and all), whose
  // dictionary is TrueType or not; none when no face is installed.
  std::optional<FaceChoice> simple_face(std::string_view base_font, bool truetype, const FaceStyle& style) const;
  // The Noto CJK face for a CID ordering ("Japan1", "GB1", "CNS1",
  // "Korea1"), in the collection of sans or serif faces.
  std::optional<FaceChoice> cjk_face(std::string_view ordering, const FaceStyle& style) const;
  // The face's bytes, read once per FontFaces; none when it can't be read.
  std::shared_ptr<const pdf::ByteBuffer> bytes(const std::filesystem::path& path) const;

 private:
  std::optional<std::filesystem::path> find(std::string_view relative) const;

  std::vector<std::filesystem::path> roots_;
  FontFaceLimits limits_;
  mutable std::map<std::filesystem::path, std::shared_ptr<const pdf::ByteBuffer>> cache_;
};

// A font name without its subset tag, in lower case, without spaces,
// hyphens, commas and underscores ("ABCDEF+Times New Roman,Bold" gives
// "timesnewromanbold").
std::string normalized_font_name(std::string_view base_font);
// The style a name spells, joined with the descriptor's flags.
FaceStyle face_style(std::string_view base_font, std::uint32_t flags);

}  // namespace varnosta::preflight
