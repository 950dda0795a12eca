/*
 * Reads a font file into memory and installs a provider that offers it for Thai and nothing for
 * other scripts; destruction installs an empty provider again. If the file can't be opened, no
 * provider is set and present returns false, so a test should ask first.
 */
#pragma once

// Noto Sans Thai (fonts-noto-core) as the Thai script face for the life of
// the object.

#include "fonts/script_runs.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

class ThaiFace {
 public:
  ThaiFace() {
    std::ifstream in("/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", std::ios::binary);
    if (!in) return;
    bytes_.emplace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The provider reads through this pointer, so the object must stay in place; deleting the
    // copies rules out moves too.
    const std::vector<std::uint8_t>* data = &*bytes_;
    varnosta::fonts::set_script_face_provider_for_testing(
        [data](varnosta::fonts::ShapingScript script) -> std::optional<varnosta::fonts::BuiltinFace> {
          if (script != varnosta::fonts::ShapingScript::Thai) return std::nullopt;
          return varnosta::fonts::BuiltinFace{"Noto Sans Thai", "Regular", {"Thai"}, *data};
        });
  }
  ~ThaiFace() { varnosta::fonts::set_script_face_provider_for_testing({}); }
  ThaiFace(const ThaiFace&) = delete;
  ThaiFace& operator=(const ThaiFace&) = delete;
  bool present() const { return bytes_.has_value(); }

 private:
  std::optional<std::vector<std::uint8_t>> bytes_;
};
