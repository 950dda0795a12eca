// brenvik-load FILE [--password P] [--strict] [--object N G] [--pages]
// Loads a file into the structure model and prints what it holds.
#include "base/command_line.hpp"
#include "model_listing.hpp"

#include <brenvik/load_document.hpp>

#include <base/secure.hpp>
#include <tool_args.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Reads the command line, loads one file whole into memory, passes it to brenvik::load_document
// and prints one answer: a single object, the page count or the full listing. If both --object and
// --pages are given, the object wins. The answer is gathered in out and written at the end, so a
// load or lookup that fails leaves standard output empty and returns 2.
constexpr const char* usage =
    "usage: brenvik-load FILE [--password P] [--strict] [--object N G] [--pages]\n";

using tool_args::parse_number;

// Returns the exit status, so a caller can report and leave main in one statement.
int fail(const std::string& message) {
  std::fputs((message + "\n").c_str(), stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The numbers say how many values follow each option and must agree with the a.option calls in
  // the loop below.
  if (auto answer = base::answer_usage(
          argc, argv, usage, {{"--password", 1}, {"--strict"}, {"--object", 2}, {"--pages"}}))
    return *answer;
  std::optional<std::string> path;
  std::optional<base::SecureBytes> password;
  std::optional<brenvik::ObjectId> object;
  bool strict = false;
  bool pages = false;
  for (tool_args::Arguments a(argc, argv, 1); !a.done(); a.next()) {
    const std::string_view arg = a.current();
    if (a.option("--password", 1)) {
      const std::string_view p = *a.take();
      password = base::SecureBytes(std::span(reinterpret_cast<const std::uint8_t*>(p.data()), p.size()));
    } else if (a.option("--strict")) {
      strict = true;
    } else if (a.option("--pages")) {
      pages = true;
    } else if (a.option("--object", 2)) {
      // The values are taken in command-line order, object number first and then generation.
      const auto n = parse_number<std::uint32_t>(*a.take());
      const auto g = parse_number<std::uint16_t>(*a.take());
      if (!n || !g) return fail(usage);
      object = brenvik::ObjectId{*n, *g};
    } else if (!path && !arg.starts_with("--")) {
      path = std::string(arg);
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (!path) return fail(usage);

  std::ifstream in(*path, std::ios::binary);
  if (!in) return fail("cannot read " + *path);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());

  brenvik::ModelLoadOptions options;
  options.buffer = bytes;
  options.strict = strict;
  options.password = std::move(password);
  options.decode_limit = brenvik::model_inspection_decode_limit;
  auto document = brenvik::load_document(std::move(options));
  if (!document) return fail(document.error().message());

  std::string out;
  if (object) {
    const auto it = document->objects.find(*object);
    if (it == document->objects.end()) {
      return fail(brenvik::ModelError::missing_object(*object).message());
    }
    out = brenvik_load::object_syntax(it->second) + "\n";
  } else if (pages) {
    const auto count = brenvik_load::count_pages(*document);
    // Only a missing count is an error; a count of zero still prints "pages 0".
    if (!count) return fail("the document has no page tree");
    out = "pages " + std::to_string(*count) + "\n";
  } else {
    out = brenvik_load::listing(*document);
  }
  // Writing by size keeps any zero bytes in the text, where fputs would stop at the first.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
