#pragma once

#include "funcoes/intervalos.hpp"
#include "funcoes/opcoes.hpp"
#include "motor-protocol/export_format.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The option readers of page organisation and merging: what each operation
// hands to its edit, read from the options and the page counts.
namespace tolvanesk::motor {

// inverter: the selection sorted ascending, at least two pages.
MotorResult<std::vector<std::uint32_t>> inverter_pages(const Json& options, std::uint32_t page_count);

struct ReplacePlan {
  std::vector<std::uint32_t> targets;
  std::vector<std::uint32_t> sources;
  std::string source_name;
};

// substituir: the pages of the PDF (n pages) and of the other PDF (m pages).
MotorResult<ReplacePlan> substituir_plan(const Json& options, std::uint32_t n, std::uint32_t m);

struct LabelPlan {
  std::uint32_t first = 0;  // page indices from 0
  std::uint32_t last = 0;
  std::uint8_t style = 0;   // 0 decimal, 1 I, 2 i, 3 A, 4 a, 5 none
  std::string prefix;
  std::uint32_t start = 1;
};

MotorResult<LabelPlan> rotulos_plan(const Json& options, std::uint32_t page_count);

struct BoxPlan {
  std::uint8_t mode = 2;        // 0 remove, 2 inset by the margins
  std::array<double, 4> margins{};  // left, bottom, right, top
  std::vector<std::uint32_t> pages;
  std::uint8_t box = 1;         // 0 MediaBox, 1 CropBox, 2 BleedBox, 3 TrimBox, 4 ArtBox
};

MotorResult<BoxPlan> caixa_plan(const Json& options, std::uint32_t page_count);

struct MergePart {
  std::string name;
  std::optional<std::string> range;  // trimmed; absent for every page
};

// juntar: one part per input, named by "nomes", ranged by "intervalos".
std::vector<MergePart> merge_parts(const Json& options, std::size_t inputs);

// The pages a part's range selects in its source of `page_count` pages; a
// refusal names the part.
MotorResult<std::vector<std::uint32_t>> merge_part_pages(const MergePart& part, std::uint32_t page_count);

// The report's pairs of renamed fields.
Json field_name_changes_json(const std::vector<std::pair<std::string, std::string>>& changes);

}  // namespace tolvanesk::motor
