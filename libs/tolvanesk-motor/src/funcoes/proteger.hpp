#pragma once

#include "funcoes/opcoes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The hidden-content categories, and the option readers and reports of the
// hidden-content, sanitising, redaction and audit operations.
namespace tolvanesk::motor {

inline constexpr std::size_t hidden_category_count = 9;

// "metadata", "attachments", ... by category number.
std::string_view hidden_category_id(std::uint8_t category);
// "Metadados (autor, título, programa, datas)", ...
std::string_view hidden_category_label(std::uint8_t category);

// The categories of "categorias" in the order given, repeats kept; nothing
// for the default (all nine, removed by the whole-document sanitising).
MotorResult<std::optional<std::vector<std::uint8_t>>> sanitizar_categories(const Json& options);

// Items found per category (index 0 to 8).
using CategoryCounts = std::array<std::uint64_t, hidden_category_count>;

// What the file's bytes keep besides the document it reads as, which the
// nine categories do not see: its earlier revisions, the objects that
// nothing refers to any more, the bytes before its header and after its end
// (how many of each, 0 when only white space is there), and the stretches
// between its objects that nothing uses.
struct LeftInFile {
  std::uint64_t earlier_revisions = 0;
  std::uint64_t unreferenced_objects = 0;
  std::uint64_t bytes_before_header = 0;
  std::uint64_t bytes_after_end = 0;
  // The stretches between the objects that nothing of the document uses
  // (an object no cross-reference section lists, a comment), and their bytes.
  std::uint64_t unused_stretches = 0;
  std::uint64_t unused_bytes = 0;
};

// The nine categories, then one more entry for each kind of what was left
// in the file that it holds: that is in the file too, so such a file is
// never reported as clean.
Json oculto_report(const CategoryCounts& found, const LeftInFile& left);
// What each listed category held before and after, then, for each kind of
// what was left in the file that it held before, what went and what stayed.
Json sanitizar_report(std::span<const std::uint8_t> listed, const CategoryCounts& before, const CategoryCounts& after,
                      const LeftInFile& left_before = {}, const LeftInFile& left_after = {});

// A rectangle drawn on a page of the view, to be redacted.
struct RedactionArea {
  std::uint32_t page = 0;  // index from 0
  std::array<double, 4> rect{};  // x0, y0, x1, y1 in view coordinates
};

struct TarjarOptions {
  std::vector<std::string> ignore;
  std::vector<std::uint32_t> whole_pages;
  std::vector<RedactionArea> areas;
};

// "ignorar", "paginas_inteiras" and "areas" against the page count.
MotorResult<TarjarOptions> tarjar_options(const Json& options, std::uint32_t page_count);

}  // namespace tolvanesk::motor
