// varnosta-a11y: a developer tool over accessibility tagging. Lists the
// structure tree and the parent tree as the engine reads them, shows what
// automatic tagging finds on a page and how it measures the text, and tags
// a document.
#include "a11y_commands.hpp"
#include "base/command_line.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

constexpr int exit_error = 2;

const char* usage_text =
    "usage: varnosta-a11y COMMAND ARGS [--password P]\n"
    "  tree FILE          a JSON line per reachable structure element (id, S, role, depth,\n"
    "                     page, parent, direct MCIDs)\n"
    "  parent-tree FILE   the parent tree's keys and its first free key\n"
    "  scan FILE PAGE     the text objects and painted ranges that automatic tagging finds\n"
    "                     on page PAGE (from 1), or its refusal\n"
    "  measure FILE       each text object's statistics and tag, and the body style\n"
    "  auto-tag IN OUT    tags IN automatically and writes OUT; prints the pages tagged, the\n"
    "                     paragraphs and the headings; a refusal writes nothing\n"
    "--password P opens the input with the user or owner password P.\n";

int fail(const std::string& text) {
  fmt::print(stderr, "{}\n", text);
  return exit_error;
}

int print(const std::expected<std::string, std::string>& listing) {
  if (!listing) return fail(listing.error());
  std::fwrite(listing->data(), 1, listing->size(), stdout);
  return 0;
}

int save(const pdf::CosDocument& document, const std::string& out) {
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  if (!bytes) return fail(bytes.error().text());
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) return fail(fmt::format("{}: can't write the file", out));
  const bool written = std::fwrite(bytes->data(), 1, bytes->size(), file) == bytes->size();
  if (std::fclose(file) != 0 || !written) {
    std::remove(out.c_str());
    return fail(fmt::format("{}: can't write the file", out));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answer = base::answer_usage(argc, argv, usage_text, {{"--password", 1}})) return *answer;
  std::vector<std::string> args;
  std::optional<std::string> password;
  for (tool_args::Arguments a(argc, argv, 1); !a.done(); a.next()) {
    if (a.option("--password", 1)) {
      password = std::string(*a.take());
    } else {
      args.emplace_back(a.current());
    }
  }
  if (args.size() < 2) return fail(usage_text);
  const std::string& command = args[0];
  const std::size_t wanted = command == "scan" || command == "auto-tag" ? 3 : 2;
  if (args.size() != wanted) return fail(usage_text);
  std::optional<std::size_t> page;
  if (command == "scan") {
    page = tool_args::parse_number<std::size_t>(args[2]);
    if (!page) return fail(usage_text);
  } else if (command != "tree" && command != "parent-tree" && command != "measure" &&
             command != "auto-tag") {
    return fail(usage_text);
  }
  auto bytes = tool_args::read_input_file(args[1]);
  if (!bytes) return exit_error;
  auto document = pdf::open_document(bytes, password ? pdf::SecurityCredentials::with_password(*password)
                                                     : pdf::SecurityCredentials::none());
  if (!document) return fail(fmt::format("{}: {}", args[1], document.error().text()));
  if (command == "tree") return print(a11y_tool::tree_listing(*document));
  if (command == "parent-tree") return print(a11y_tool::parent_tree_listing(*document));
  if (command == "scan") return print(a11y_tool::scan_listing(*document, *page));
  if (command == "measure") return print(a11y_tool::measure_listing(*document));
  auto counts = a11y_tool::auto_tag_command(*document);
  if (!counts) return fail(counts.error());
  if (int rc = save(*document, args[2]); rc != 0) return rc;
  return print(counts);
}
