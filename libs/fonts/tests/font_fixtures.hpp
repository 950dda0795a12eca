#pragma once

// Fixtures of the font tests: fonts built by fontTools, system fonts, small
// PDF objects and the Thai face that test builds give the script cells.

#include "base/file_bytes.hpp"
#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "fonts/script_runs.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnosta::fonts_testing {

using Bytes = std::vector<std::uint8_t>;

// A system font or a file a fixture tool wrote; none when it cannot be read
// (the caller requires it with TOLVANESK_REQUIRE).
inline std::optional<Bytes> read_bytes(const std::filesystem::path& path) {
  auto bytes = base::read_file_bytes(path.string(), base_testing::max_test_file_bytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline const char* python() { return "/usr/bin/python3"; }

// The interpreter's path followed by `rest`. The commands here are built by
// appending to a named string: g++ 12 misreads `std::string(...) + "..."`
// chains as reads past the temporary (-Warray-bounds).
inline std::string python_command(std::string_view rest) {
  std::string command = python();
  command += rest;
  return command;
}

inline bool have_fonttools() {
  return base_testing::run_command(python_command(" -c 'import fontTools'"), 30).status == 0;
}

inline std::string fixture_script(const char* name) {
  std::string path = TOLVANESK_SOURCE_DIR;
  path += "/libs/fonts/tests/fixtures/";
  path += name;
  return path;
}

// A font built by make_font.py from a JSON description; empty on failure
// (the failure is recorded).
inline Bytes make_font(const std::string& spec) {
  base_testing::TempDir dir("fonts-fixture");
  {
    std::ofstream out(dir / "spec.json");
    out << spec;
  }
  const auto result = base_testing::run_command(
      python_command(" ") + base_testing::shell_quote(fixture_script("make_font.py")) + " " +
          base_testing::shell_quote((dir / "font.ttf").string()) + " " +
          base_testing::shell_quote((dir / "spec.json").string()),
      60);
  EXPECT_EQ(result.status, 0) << result.output;
  return read_bytes(dir / "font.ttf").value_or(Bytes{});
}

// Runs a Python snippet with fontTools; the snippet reads sys.argv.
inline base_testing::CommandResult run_python(const std::string& code,
                                              const std::vector<std::string>& args) {
  std::string line = python_command(" -c ") + base_testing::shell_quote(code);
  for (const std::string& a : args) line += " " + base_testing::shell_quote(a);
  return base_testing::run_command(line, 120);
}

inline const char* dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* dejavu_serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
inline const char* noto_sans_thai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";
inline const char* laksaman = "/usr/share/fonts/truetype/tlwg/Laksaman.ttf";
inline const char* urw_dingbats = "/usr/share/fonts/opentype/urw-base35/D050000L.otf";

inline std::string corpus_file(const char* relative) {
  return (base_testing::corpus_dir() / relative).string();
}

// Answers every face lookup as a build without the font checkout does, for
// the life of the object.
class WithoutFontCheckout {
 public:
  WithoutFontCheckout() { fonts::set_font_checkout_for_testing(false); }
  ~WithoutFontCheckout() { fonts::set_font_checkout_for_testing(true); }
  WithoutFontCheckout(const WithoutFontCheckout&) = delete;
  WithoutFontCheckout& operator=(const WithoutFontCheckout&) = delete;
};

// Gives the Thai cell Noto Sans Thai for the life of the object, and the
// build's own answer afterwards.
class ThaiFace {
 public:
  ThaiFace() {
    bytes_ = read_bytes(noto_sans_thai);
    if (!bytes_) return;
    const Bytes* data = &*bytes_;
    fonts::set_script_face_provider_for_testing(
        [data](fonts::ShapingScript script) -> std::optional<fonts::BuiltinFace> {
          if (script != fonts::ShapingScript::Thai) return std::nullopt;
          return fonts::BuiltinFace{"Noto Sans Thai", "Regular", {"Thai"}, *data};
        });
  }
  ~ThaiFace() { fonts::set_script_face_provider_for_testing({}); }
  ThaiFace(const ThaiFace&) = delete;
  ThaiFace& operator=(const ThaiFace&) = delete;
  bool present() const { return bytes_.has_value(); }
  const Bytes& bytes() const { return *bytes_; }

 private:
  std::optional<Bytes> bytes_;
};

// "<< DICT /Length N >>\nstream\nDATA\nendstream"
inline std::string stream_body(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

inline std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A document whose object 3 is a font dictionary; `more` are objects 4, 5, ...
struct FontDoc {
  pdf::CosDocument document;
  pdf::CosDictionary font;
};

inline FontDoc font_doc(const std::string& font, const std::vector<std::string>& more = {}) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [] /Count 0 >>", font};
  bodies.insert(bodies.end(), more.begin(), more.end());
  FontDoc d{pdf_testing::open_text(pdf_testing::make_pdf(bodies)), {}};
  const pdf::SharedObject object = pdf::get_object(d.document, 3, 0);
  if (const pdf::CosDictionary* dict = object->dictionary_or_stream_dict()) d.font = *dict;
  return d;
}

}  // namespace varnosta::fonts_testing
