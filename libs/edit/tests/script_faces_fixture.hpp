#pragma once

// Noto Sans Arabic, Hebrew and Thai (fonts-noto-core) as the build's script
// faces for the life of a ScriptFaces object, the build's own answer
// afterwards; and the answers of a build without the font checkout for the
// life of a WithoutFontCheckout object.

#include "fonts/script_runs.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace varnosta::edit_testing {

using Bytes = std::vector<std::uint8_t>;

inline std::optional<Bytes> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Noto Sans Arabic, Hebrew and Thai as the script faces for the life of the
// object; the build's own answer afterwards.
class ScriptFaces {
 public:
  ScriptFaces() {
    arabic_ = read_file("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf");
    hebrew_ = read_file("/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf");
    thai_ = read_file("/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf");
    fonts::set_script_face_provider_for_testing([this](fonts::ShapingScript script) -> std::optional<fonts::BuiltinFace> {
      switch (script) {
        case fonts::ShapingScript::Arabic:
          if (arabic_) return fonts::BuiltinFace{"Noto Sans Arabic", "Regular", {"Arab"}, *arabic_};
          break;
        case fonts::ShapingScript::Hebrew:
          if (hebrew_) return fonts::BuiltinFace{"Noto Sans Hebrew", "Regular", {"Hebr"}, *hebrew_};
          break;
        case fonts::ShapingScript::Thai:
          if (thai_) return fonts::BuiltinFace{"Noto Sans Thai", "Regular", {"Thai"}, *thai_};
          break;
      }
      return std::nullopt;
    });
  }
  ~ScriptFaces() { fonts::set_script_face_provider_for_testing({}); }
  ScriptFaces(const ScriptFaces&) = delete;
  ScriptFaces& operator=(const ScriptFaces&) = delete;
  bool present() const { return arabic_ && hebrew_ && thai_; }

 private:
  std::optional<Bytes> arabic_, hebrew_, thai_;
};

class WithoutFontCheckout {
 public:
  WithoutFontCheckout() { fonts::set_font_checkout_for_testing(false); }
  ~WithoutFontCheckout() { fonts::set_font_checkout_for_testing(true); }
  WithoutFontCheckout(const WithoutFontCheckout&) = delete;
  WithoutFontCheckout& operator=(const WithoutFontCheckout&) = delete;
};

}  // namespace varnosta::edit_testing
