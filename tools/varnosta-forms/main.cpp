// varnosta-forms: a developer tool over the form field readers. Prints the
// fields, the calculation order and what the script readers recognise, in
// forms that outside tools can be compared with.
#include "base/command_line.hpp"
#include "base/file_bytes.hpp"
#include "forms_commands.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varnosta::pdf;

constexpr int exit_error = 2;

const char* usage_text =
    "usage: varnosta-forms COMMAND ARGS [--password P]\n"
    "  fields FILE [--json]        every field with its widgets, then omitted_from_fields\n"
    "  order FILE                  the calculation order's entries and problems\n"
    "  set-order FILE OUT NAME...  writes FILE with the calculation order NAME... to OUT\n"
    "  script TEXT                 tokens, comments and what the script readers recognise\n"
    "  appearances FILE OUT [--need-appearances] [--clear-need-appearances]\n"
    "                              writes FILE with generated widget appearances to OUT\n"
    "  show SCRIPT VALUE           VALUE as a field with the format of SCRIPT shows it\n"
    "--password P opens FILE with the user or owner password P.\n";

constexpr std::uint64_t max_file_bytes = std::uint64_t{1} << 32;

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return exit_error;
}

int usage() {
  std::fputs(usage_text, stderr);
  return exit_error;
}

std::optional<CosDocument> open_file(const std::string& path, const std::optional<std::string>& password,
                                     std::string& error) {
  auto bytes = base::read_file_bytes(path, max_file_bytes);
  if (!bytes) {
    error = fmt::format("cannot read {}: {}", path, bytes.error().message());
    return std::nullopt;
  }
  auto document = open_document(std::make_shared<const ByteBuffer>(std::move(*bytes)),
                                password ? SecurityCredentials::with_password(*password) : SecurityCredentials::none());
  if (!document) {
    error = document.error().text();
    return std::nullopt;
  }
  return std::move(*document);
}

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int main(int argc, char** argv) {
  if (auto answer = base::answer_help(argc, argv, usage_text)) return *answer;
  if (argc < 3) return usage();
  const std::string command = argv[1];
  std::optional<std::string> password;
  std::vector<std::string> positional;
  bool json = false;
  bool need_appearances = false;
  bool clear_need_appearances = false;
  for (tool_args::Arguments a(argc, argv, 2); !a.done(); a.next()) {
    if (a.option("--password", 1)) password = std::string(*a.take());
    else if (command == "fields" && a.option("--json")) json = true;
    else if (command == "appearances" && a.option("--need-appearances")) need_appearances = true;
    else if (command == "appearances" && a.option("--clear-need-appearances")) clear_need_appearances = true;
    else positional.emplace_back(a.current());
  }
  if (command == "script") {
    if (positional.size() != 1) return usage();
    print(varnosta::forms_tool::script_listing(positional[0]));
    return 0;
  }
  if (command == "show") {
    if (positional.size() != 2) return usage();
    print(varnosta::forms_tool::show_listing(positional[0], positional[1]));
    return 0;
  }
  if (positional.empty()) return usage();
  std::string error;
  std::optional<CosDocument> document = open_file(positional[0], password, error);
  if (!document) return fail(error);
  if (command == "fields" && positional.size() == 1) {
    print(varnosta::forms_tool::fields_listing(*document, json));
    return 0;
  }
  if (command == "order" && positional.size() == 1) {
    print(varnosta::forms_tool::order_listing(*document));
    return 0;
  }
  if (command == "appearances" && positional.size() == 2) {
    auto result = varnosta::forms_tool::regenerate_listing(*document, need_appearances, clear_need_appearances);
    SaveOptions options;
    options.object_streams = false;
    auto saved = save_document(result.document, options);
    if (!saved) return fail(saved.error().text());
    std::ofstream out(positional[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    out.close();
    if (!out) return fail(fmt::format("cannot write {}", positional[1]));
    print(result.counters);
    return 0;
  }
  if (command == "set-order" && positional.size() >= 2) {
    const std::vector<std::string> names(positional.begin() + 2, positional.end());
    if (auto set = varnosta::forms_tool::set_order(*document, names); !set) return fail(set.error());
    SaveOptions options;
    options.object_streams = false;
    auto saved = save_document(*document, options);
    if (!saved) return fail(saved.error().text());
    std::ofstream out(positional[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    out.close();
    if (!out) return fail(fmt::format("cannot write {}", positional[1]));
    return 0;
  }
  return usage();
}
