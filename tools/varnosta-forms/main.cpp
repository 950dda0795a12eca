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
#include <cstdlib>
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
    "  set FILE NAME VALUE.json OUT [--reset]\n"
    "                              sets field NAME to the value of VALUE.json, such as\n"
    "                              {\"Text\":\"a\"}, {\"Check\":true}, {\"Radio\":null} or\n"
    "                              {\"ChoiceIndices\":[0,2]}; --reset skips scripts and redrawing\n"
    "  changes FILE CHANGES.json OUT\n"
    "                              applies a list of script field changes\n"
    "  redraw FILE NAME OUT [--widget N]\n"
    "                              draws the widgets of field NAME again (only widget N,\n"
    "                              counted from 1)\n"
    "  event FILE NAME EVENT [SCRIPT] OUT\n"
    "                              sets the field's keystroke, format, validate, calculate\n"
    "                              or mouse_up script; without SCRIPT removes it\n"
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
  bool reset = false;
  std::optional<std::size_t> widget;
  for (tool_args::Arguments a(argc, argv, 2); !a.done(); a.next()) {
    if (a.option("--password", 1)) password = std::string(*a.take());
    else if (command == "fields" && a.option("--json")) json = true;
    else if (command == "appearances" && a.option("--need-appearances")) need_appearances = true;
    else if (command == "appearances" && a.option("--clear-need-appearances")) clear_need_appearances = true;
    else if (command == "set" && a.option("--reset")) reset = true;
    else if (command == "redraw" && a.option("--widget", 1)) {
      const std::string text(*a.take());
      char* end = nullptr;
      const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
      if (text.empty() || end != text.c_str() + text.size()) return usage();
      widget = static_cast<std::size_t>(n);
    }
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
  auto write_out = [&](const std::string& path) -> int {
    SaveOptions options;
    options.object_streams = false;
    auto saved = save_document(*document, options);
    if (!saved) return fail(saved.error().text());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    out.close();
    if (!out) return fail(fmt::format("cannot write {}", path));
    return 0;
  };
  auto read_text = [&](const std::string& path, std::string& text) -> bool {
    auto bytes = base::read_file_bytes(path, max_file_bytes);
    if (!bytes) {
      error = fmt::format("cannot read {}: {}", path, bytes.error().message());
      return false;
    }
    text.assign(bytes->begin(), bytes->end());
    return true;
  };
  if (command == "set" && positional.size() == 4) {
    std::string value;
    if (!read_text(positional[2], value)) return fail(error);
    if (auto set = varnosta::forms_tool::set_value_command(*document, positional[1], value, reset); !set) {
      return fail(set.error());
    }
    return write_out(positional[3]);
  }
  if (command == "changes" && positional.size() == 3) {
    std::string changes;
    if (!read_text(positional[1], changes)) return fail(error);
    if (auto applied = varnosta::forms_tool::changes_command(*document, changes); !applied) return fail(applied.error());
    return write_out(positional[2]);
  }
  if (command == "redraw" && positional.size() == 3) {
    if (auto drawn = varnosta::forms_tool::redraw_command(*document, positional[1], widget); !drawn) {
      return fail(drawn.error());
    }
    return write_out(positional[2]);
  }
  if (command == "event" && (positional.size() == 4 || positional.size() == 5)) {
    std::optional<std::string> script;
    if (positional.size() == 5) script = positional[3];
    if (auto set = varnosta::forms_tool::event_command(*document, positional[1], positional[2], script); !set) {
      return fail(set.error());
    }
    return write_out(positional.back());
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
