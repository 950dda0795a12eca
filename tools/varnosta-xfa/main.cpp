// varnosta-xfa: a developer tool over the XFA reader and the template
// model. Prints the element tree, the expanded template, the model and the
// SOM paths of an XDP or packet text, and the packets, data and layout
// record of a PDF, in forms that outside tools can be compared with.
#include "base/command_line.hpp"
#include "base/file_bytes.hpp"
#include "pdf/open_document.hpp"
#include "xfa/packet_text.hpp"
#include "xfa_commands.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int exit_error = 2;

const char* usage_text =
    "usage: varnosta-xfa COMMAND FILE [ARGS]\n"
    "  xml FILE [--dump]   the element tree (counts, or one JSON line per element)\n"
    "  depth FILE          the deepest element nesting\n"
    "  expand FILE         the template with its prototypes resolved; warnings on stderr\n"
    "  template FILE       the template model as JSON, then its warnings\n"
    "  fields FILE         every field, exclusion group and member with its SOM path and id\n"
    "  som FILE PATH       the data path of a SOM text\n"
    "  packets PDF         the packets of a PDF's XFA entry: [name, text] a line\n"
    "  datasets PDF        each data value of the form: path, tab, text as JSON\n"
    "  layout-record PDF   the engine's record of a laid-out form\n"
    "  date PICTURES OUTPUT VALUE\n"
    "                      the date read in the first of the pictures (|-separated)\n"
    "                      that reads it exactly, written in the output picture\n"
    "FILE is an XDP document or a packet text (UTF-8 or UTF-16).\n"
    "Warnings go to stderr; refusals exit with status 2.\n";

constexpr std::uint64_t max_file_bytes = std::uint64_t{1} << 30;

int usage() {
  std::fputs(usage_text, stderr);
  return exit_error;
}

void write(std::FILE* to, const std::string& text) { std::fwrite(text.data(), 1, text.size(), to); }

}  // namespace

int main(int argc, char** argv) {
  if (auto answer = base::answer_help(argc, argv, usage_text)) return *answer;
  if (argc < 3) return usage();
  const std::string command = argv[1];
  bool dump = false;
  std::vector<std::string> positional;
  for (tool_args::Arguments a(argc, argv, 2); !a.done(); a.next()) {
    if (command == "xml" && a.option("--dump")) dump = true;
    else positional.emplace_back(a.current());
  }
  using namespace varnosta::xfa_tool;
  Listing listing;
  if (command == "date") {
    if (positional.size() != 3) return usage();
    listing = date_listing(positional[0], positional[1], positional[2]);
    write(stdout, listing.out);
    write(stderr, listing.errors);
    return listing.ok ? 0 : exit_error;
  }
  const std::size_t wanted = command == "som" ? 2 : 1;
  if (positional.size() != wanted) return usage();
  auto bytes = base::read_file_bytes(positional[0], max_file_bytes);
  if (!bytes) {
    std::fprintf(stderr, "cannot read %s: %s\n", positional[0].c_str(), bytes.error().message().c_str());
    return exit_error;
  }
  if (command == "packets" || command == "datasets" || command == "layout-record") {
    auto document = varnosta::pdf::open_document(
        std::make_shared<const varnosta::pdf::ByteBuffer>(std::move(*bytes)),
        varnosta::pdf::SecurityCredentials::none());
    if (!document) {
      std::fprintf(stderr, "%s: %s\n", positional[0].c_str(), document.error().text().c_str());
      return exit_error;
    }
    if (command == "packets") listing = packets_listing(*document);
    else if (command == "datasets") listing = datasets_listing(*document);
    else listing = layout_record_listing(*document);
    write(stdout, listing.out);
    write(stderr, listing.errors);
    return listing.ok ? 0 : exit_error;
  }
  const std::optional<std::string> text =
      varnosta::xfa::decode_packet_text(*bytes).transform(
          [](varnosta::xfa::PacketText p) { return std::move(p.text); });
  if (!text) {
    std::fprintf(stderr, "%s is not UTF-8 or UTF-16 text\n", positional[0].c_str());
    return exit_error;
  }
  if (command == "xml") listing = xml_listing(*text, dump);
  else if (command == "depth") listing = depth_listing(*text);
  else if (command == "expand") listing = expand_listing(*text);
  else if (command == "template") listing = template_listing(*text);
  else if (command == "fields") listing = fields_listing(*text);
  else if (command == "som") listing = som_listing(*text, positional[1]);
  else return usage();
  write(stdout, listing.out);
  write(stderr, listing.errors);
  return listing.ok ? 0 : exit_error;
}
