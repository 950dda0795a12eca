// varnosta-organize: a developer tool over page organisation. Prints the
// page list, the page boxes, the page labels and the outline as the engine
// reads them, in forms that can be held beside qpdf and pdfinfo.
#include "base/command_line.hpp"
#include "organize_commands.hpp"
#include "pdf/open_document.hpp"

#include <tool_args.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// Opens one PDF, with a password if given, and prints one of six listings of it. The arguments are
// sorted into a password and two positional words, the file is read whole into memory, and the
// command word then picks the organize_tool function that builds the text. The listing reaches
// standard output only once it is complete; usage errors and failures write to standard error and
// end with this status.
constexpr int exit_error = 2;

const char* usage_text =
    "usage: varnosta-organize COMMAND FILE [--password P]\n"
    "  pages FILE     each page's id, inherited attributes and rotation\n"
    "  boxes FILE     the five boxes and rotation of each page (as pdfinfo -box)\n"
    "  labels FILE    the page label ranges, then each page's label\n"
    "  outline FILE   each bookmark's path, open flag, page (from 1) and title\n"
    "  metadata FILE  the six document properties, then the custom ones\n"
    "  attachments FILE  each attachment's key, description, size and MIME type\n"
    "--password P opens FILE with the user or owner password P.\n";

// Returns the status so that main can report and leave in one statement.
int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return exit_error;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before any parsing, and the option table must agree with the loop below about which
  // options take a value.
  if (auto answer = base::answer_usage(argc, argv, usage_text, {{"--password", 1}})) return *answer;
  std::vector<std::string> args;
  std::optional<std::string> password;
  // Starts at 1 to pass over the program name. Options may stand before, between or after the
  // positional words, and a repeated --password replaces the earlier one.
  for (tool_args::Arguments a(argc, argv, 1); !a.done(); a.next()) {
    if (a.option("--password", 1)) {
      password = std::string(*a.take());
    } else {
      args.emplace_back(a.current());
    }
  }
  if (args.size() != 2) {
    std::fputs(usage_text, stderr);
    return exit_error;
  }
  std::ifstream in(args[1], std::ios::binary);
  if (!in) return fail("cannot read " + args[1]);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  pdf::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The buffer is moved into shared ownership, so `bytes` must not be used after this.
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                     password ? pdf::SecurityCredentials::with_password(*password)
                                              : pdf::SecurityCredentials::none());
  if (!document) return fail(document.error().text());
  // Starts out as a success holding an empty string, so each branch must either assign it or
  // return, as the unknown command does.
  std::expected<std::string, std::string> listing;
  const std::string& command = args[0];
  if (command == "pages") {
    listing = organize_tool::pages_listing(*document);
  } else if (command == "boxes") {
    listing = organize_tool::boxes_listing(*document);
  } else if (command == "labels") {
    listing = organize_tool::labels_listing(*document);
  } else if (command == "outline") {
    listing = organize_tool::outline_listing(*document);
  } else if (command == "metadata") {
    listing = organize_tool::metadata_listing(*document);
  } else if (command == "attachments") {
    listing = organize_tool::attachments_listing(*document);
  } else {
    // Reached only after the file has been opened, so an unreadable file is reported before an
    // unknown command.
    std::fputs(usage_text, stderr);
    return exit_error;
  }
  if (!listing) return fail(listing.error());
  // Written by length, so a zero byte in a title doesn't cut the output short.
  std::fwrite(listing->data(), 1, listing->size(), stdout);
  return 0;
}
