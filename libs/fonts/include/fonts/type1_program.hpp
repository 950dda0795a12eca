#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Type 1 font programs (PFA, PFB or the binary form of both) taken apart
// far enough to embed a subset of them: the clear-text part, the decrypted
// private part, and where every glyph's charstring lies in it by name, so
// that a subset with chosen advance widths can be written as the three
// segments of a PDF FontFile stream. A charstring is decrypted only when it
// is read: a subset keeps a few hundred of a face's glyphs at most.
namespace varnosta::fonts {

// The limits of one parse; the defaults fit every font program PDF files
// carry.
struct Type1Limits {
  std::uint64_t program_bytes = 16777216;
  std::uint64_t glyphs = 65536;
};

// A subset as a FontFile stream holds it: the data and the lengths of its
// clear-text, encrypted and trailing segments.
struct Type1FontFile {
  std::vector<std::uint8_t> data;
  std::uint64_t length1 = 0;
  std::uint64_t length2 = 0;
  std::uint64_t length3 = 0;
};

class Type1Program {
 public:
  static std::expected<Type1Program, std::string> parse(std::span<const std::uint8_t> bytes,
                                                        const Type1Limits& limits = {});

  // Glyph names in the order of the CharStrings dictionary.
  const std::vector<std::string>& glyph_names() const { return names_; }
  bool has_glyph(std::string_view name) const { return glyphs_.contains(name); }
  // The advance of a glyph in thousandths of text space (the FontMatrix
  // applied); none for a glyph the program lacks or whose charstring does
  // not begin with hsbw or sbw.
  std::optional<double> advance(std::string_view name) const;
  // The glyph of a code of the program's own encoding (StandardEncoding
  // when it names that); none where it has none.
  std::optional<std::string> encoding_name(std::uint8_t code) const;
  const std::array<double, 4>& font_bbox() const { return bbox_; }
  double italic_angle() const { return italic_angle_; }
  // The horizontal scale of the FontMatrix (0.001 for most programs).
  double matrix_scale() const { return matrix_scale_; }

  // The program with only the glyphs named in `keep` (with .notdef and the
  // glyphs their accents are built from), each glyph of `advances` given
  // that advance (thousandths of text space, rounded to whole font units).
  Type1FontFile write_subset(const std::set<std::string>& keep, const std::map<std::string, double>& advances) const;

 private:
  // Where a glyph's encrypted charstring lies in private_.
  struct Charstring {
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  // The charstring decrypted, without its lenIV bytes; only its first
  // `limit` bytes of plain text when that is less.
  std::string charstring(const Charstring& at, std::size_t limit = std::string::npos) const;

  std::string clear_;                    // through "eexec" and its end of line
  std::string private_;                  // the decrypted private part, charstrings still encrypted
  std::size_t charstrings_begin_ = 0;    // where CharStrings is named in private_
  std::size_t charstrings_end_ = 0;      // where the private part goes on after the last charstring
  std::vector<std::string> names_;
  std::map<std::string, Charstring, std::less<>> glyphs_;
  std::map<std::uint8_t, std::string> encoding_;
  bool standard_encoding_ = false;
  std::string rd_ = "RD";
  std::string nd_ = "ND";
  int len_iv_ = 4;
  std::array<double, 4> bbox_{};
  double italic_angle_ = 0;
  double matrix_scale_ = 0.001;
};

// What a program writes as text, read without taking it apart further (a
// program the parse refuses reads too): the clear text through "eexec",
// the encrypted part decrypted, past its four lead bytes, with the binary
// data its RD procedures read blanked, and what follows the encrypted part
// (the zeros and cleartomark, and whatever a writer put after them).
struct Type1Texts {
  std::string clear_text;
  std::string private_text;
  std::string trailer;
};
std::expected<Type1Texts, std::string> type1_program_texts(std::span<const std::uint8_t> bytes,
                                                            const Type1Limits& limits = {});

// The eexec and charstring ciphers of the Type 1 format.
std::string type1_decrypt(std::string_view data, std::uint16_t key);
std::string type1_encrypt(std::string_view plain, std::uint16_t key);

// The name of a StandardEncoding code; empty where it has none.
std::string_view standard_encoding_glyph(std::uint8_t code);

}  // namespace varnosta::fonts
