/*
 * Parses the arguments of a delete, checks them, and hands the selected objects to the shared
 * batch runner as a single action. The page number and selection are checked before the input file
 * is read, so a malformed request costs no file access.
 */
#include "delete_command.hpp"

#include "added_commands.hpp"
#include "edit/page_edit_records.hpp"
#include "engine/edit_action.hpp"
#include "tool_args.hpp"

#include <fmt/format.h>

#include <string_view>

namespace varnosta::edit_tool {

namespace {

// "0:1,2:0" as selected objects; an empty list selects nothing.
std::expected<std::vector<edit::SelectedObject>, std::string> read_selection(std::string_view list) {
  std::vector<edit::SelectedObject> out;
  std::size_t at = 0;
  while (at < list.size()) {
    // The last key has no comma after it, so npos is cut down to the list's length. For "0:1,2:0"
    // the keys end at 3 and 7.
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const std::string_view key = list.substr(at, comma - at);
    const std::size_t colon = key.find(':');
    const auto kind = colon == std::string_view::npos ? std::nullopt
                                                      : tool_args::parse_number<std::uint8_t>(key.substr(0, colon));
    const auto index = kind ? tool_args::parse_number<std::uint64_t>(key.substr(colon + 1)) : std::nullopt;
    if (!kind || !index || *kind > 2) {
      return std::unexpected(
          fmt::format("invalid object {}: write KIND:INDEX as the objects listing gives them", key));
    }
    out.push_back({*kind, *index});
    at = comma + 1;
    // The position equals the length only after a final comma: "0:1," leaves it at 4 of 4, while a
    // list without one ends a step past the length.
    if (at == list.size()) return std::unexpected(std::string("the selection ends with a comma"));
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> delete_content_command(const std::vector<std::string>& args) {
  // The count includes the command word, so FILE is args[1] and OUT is args[4].
  if (args.size() != 5) return std::unexpected(std::string("usage: varnosta-edit delete FILE PAGE KIND:INDEX,... OUT"));
  const auto page = tool_args::parse_number<std::uint64_t>(args[2]);
  if (!page || *page == 0) return std::unexpected(fmt::format("invalid page number {}", args[2]));
  auto selection = read_selection(args[3]);
  if (!selection) return std::unexpected(selection.error());
  auto file = tool_args::read_input_file(args[1]);
  if (!file) return std::unexpected(fmt::format("cannot read {}", args[1]));
  return run_batch(args[1], std::move(file), engine::DeleteContent{*page - 1, std::move(*selection)}, args.back());
}

}  // namespace varnosta::edit_tool
