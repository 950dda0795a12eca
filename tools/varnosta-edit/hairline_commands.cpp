/*
 * Widens hairline strokes on the chosen pages in the caller's document, writes the file if any
 * stroke was fixed, and returns the report as one JSON line.
 */
#include "hairline_commands.hpp"

#include "content/pages.hpp"
#include "edit/fix_hairlines.hpp"
#include "mark_commands.hpp"

#include <nlohmann/json.hpp>

namespace varnosta::edit_tool {

std::expected<std::string, std::string> fix_hairlines_command(pdf::CosDocument& document,
                                                              const std::vector<std::uint64_t>& pages,
                                                              const edit::HairlineOptions& options,
                                                              const std::string& out_path) {
  std::vector<std::uint64_t> chosen = pages;
  // An empty list stands for the whole document, so three pages become 0, 1, 2. A caller whose own
  // filter leaves no page must not pass that empty list on, or every page is repaired.
  if (chosen.empty()) {
    for (std::uint64_t i = 0; i < content::list_page_ids(document).size(); ++i) chosen.push_back(i);
  }
  auto report = edit::fix_hairlines(document, chosen, options);
  if (!report) return std::unexpected(report.error().text());
  // The refusal comes before the write, so a run that fixes nothing leaves the output path
  // untouched.
  if (report->strokes_fixed == 0) return std::unexpected(std::string("no hairlines found on those pages"));
  if (auto written = write_file(document, out_path); !written) return std::unexpected(written.error());
  const nlohmann::json out = {{"strokes_fixed", report->strokes_fixed},
                              {"pages_changed", report->pages_changed},
                              {"shared_resources_changed", report->shared_resources_changed}};
  return out.dump() + "\n";
}

}  // namespace varnosta::edit_tool
