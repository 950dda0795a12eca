// varnosta-annot: a developer tool over the comment component. Lists a
// document's annotations, shows the appearance the builder makes for one of
// them, and paints every annotation it draws, for checks with other
// programs.
#include "base/command_line.hpp"
#include "annot_commands.hpp"
#include "session_commands.hpp"
#include "base/file_bytes.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

constexpr int exit_error = 2;

const char* usage_text =
    "usage: varnosta-annot COMMAND ARGS\n"
    "  list FILE                   page, index, Subtype, Rect, AP N, first undrawable character\n"
    "  appearance FILE PAGE INDEX  the appearance the builder makes (PAGE from 1, INDEX from 0)\n"
    "  paint FILE OUT              every annotation the builder draws gets it as AP N\n"
    "  redraw FILE OUT PAGE INDEX  the comment's appearance redrawn, unless that would lose\n"
    "                              characters (PAGE from 1, INDEX from 0)\n";

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return exit_error;
}

std::expected<pdf::CosDocument, std::string> open_file(const std::string& path) {
  auto bytes = tool_args::read_input_file(path);
  if (!bytes) return std::unexpected(std::string());
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!document) return std::unexpected(document.error().text());
  return std::move(*document);
}

bool write_out(const std::string& path, const pdf::ByteBuffer& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The commands that open the file through the editing session.
std::optional<int> session_command(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  const bool edit = command == "edit" && args.size() == 4;
  const bool comments = command == "comments" && args.size() == 2;
  const bool display = command == "display" && args.size() == 3;
  if (!edit && !comments && !display) return std::nullopt;
  auto bytes = tool_args::read_input_file(args[1]);
  if (!bytes) return exit_error;
  if (comments) {
    const auto out = annot_tool::comments_json(args[1], bytes);
    if (!out) return fail(out.error());
    std::fwrite(out->data(), 1, out->size(), stdout);
    return 0;
  }
  if (display) {
    const auto copy = annot_tool::display_copy(args[1], bytes);
    if (!copy) return fail(copy.error());
    if (!write_out(args[2], **copy)) return fail(fmt::format("cannot write {}", args[2]));
    return 0;
  }
  auto actions = tool_args::read_input_file(args[3]);
  if (!actions) return exit_error;
  const auto edited =
      annot_tool::edit_document(args[1], bytes, std::string(actions->begin(), actions->end()));
  if (!edited) return fail(edited.error());
  if (!write_out(args[2], *edited->file)) return fail(fmt::format("cannot write {}", args[2]));
  fmt::print("label {}\n", edited->label);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answer = base::answer_help(argc, argv, usage_text)) return *answer;
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.size() < 2) {
    std::fputs(usage_text, stderr);
    return exit_error;
  }
  if (const auto answer = session_command(args)) return *answer;
  const std::string& command = args[0];
  auto document = open_file(args[1]);
  if (!document) return document.error().empty() ? exit_error : fail(document.error());
  if (command == "list" && args.size() == 2) {
    const std::string out = annot_tool::list_annotations(*document);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  if (command == "appearance" && args.size() == 4) {
    const auto page = tool_args::parse_number(args[2]);
    const auto index = tool_args::parse_number(args[3]);
    if (!page || !index) return fail("PAGE and INDEX are numbers");
    const auto out = annot_tool::appearance_listing(*document, *page, *index);
    if (!out) return fail(out.error());
    std::fwrite(out->data(), 1, out->size(), stdout);
    return 0;
  }
  if (command == "paint" && args.size() == 3) {
    auto painted = annot_tool::paint_annotations(std::move(*document));
    if (!painted) return fail(painted.error());
    std::ofstream out(args[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(painted->file.data()),
              static_cast<std::streamsize>(painted->file.size()));
    if (!out) return fail(fmt::format("cannot write {}", args[2]));
    fmt::print("painted {}\n", painted->painted);
    return 0;
  }
  if (command == "redraw" && args.size() == 5) {
    const auto page = tool_args::parse_number(args[3]);
    const auto index = tool_args::parse_number(args[4]);
    if (!page || !index) return fail("PAGE and INDEX are numbers");
    const auto redrawn = annot_tool::redraw_comment(std::move(*document), *page, *index);
    if (!redrawn) return fail(redrawn.error());
    std::ofstream out(args[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(redrawn->data()),
              static_cast<std::streamsize>(redrawn->size()));
    if (!out) return fail(fmt::format("cannot write {}", args[2]));
    return 0;
  }
  std::fputs(usage_text, stderr);
  return exit_error;
}
