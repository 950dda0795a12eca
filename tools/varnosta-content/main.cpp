// varnosta-content: a developer tool over the page helpers. Lists pages with
// their geometry, the operations of a page's joined content and the covers
// the audit's content walk finds.
#include "base/command_line.hpp"
#include "base/file_bytes.hpp"
#include "content/content_operation.hpp"
#include "content/content_walk.hpp"
#include "content/joined_content.hpp"
#include "content/pages.hpp"
#include "create/image_export.hpp"
#include "pdf/object_writer.hpp"
#include "pdf/open_document.hpp"
#include "pdf/stream_decode.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
using namespace varnosta::content;

// Reads one document file, runs a single command on it and prints the result to standard output.
// Each failure handled here puts a message on standard error and ends with status 2, while a
// finished command returns 0. The file is opened before the command word is looked at, so an
// unreadable file is reported even when the command is unknown. The commands share no state: those
// that decode streams each start from a fresh default budget.
constexpr int exit_error = 2;

// N and G are the object and generation numbers of the image; G is 0 when left out.
const char* usage_text =
    "usage: varnosta-content COMMAND FILE [ARGS]\n"
    "  pages FILE                 id, box, rotation, user unit and display size of each page\n"
    "  ops FILE PAGE              the operations of a page's joined content (PAGE from 1)\n"
    "  covers FILE PAGE           the opaque rectangles the audit's content walk finds\n"
    "  export FILE N [G] OUT      image XObject N as OUT.jpg or OUT.png\n";

using tool_args::parse_number;

// Prints the reason itself when reading or opening fails, so the caller has only to turn an empty
// result into an exit status. No credentials are offered to the document.
std::optional<pdf::CosDocument> open(const std::string& path) {
  auto bytes = base::read_file_bytes(path, pdf::max_decode_limit);
  if (!bytes) {
    fmt::print(stderr, "{}: {}\n", path, bytes.error().message());
    return std::nullopt;
  }
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(*bytes)),
                                     pdf::SecurityCredentials::none());
  if (!document) {
    fmt::print(stderr, "{}: {}\n", path, document.error().text());
    return std::nullopt;
  }
  return std::move(*document);
}

std::string object_text(const pdf::CosObject& object) {
  pdf::ByteBuffer out;
  pdf::write_object(object, out);
  return std::string(out.begin(), out.end());
}

// Lines start with the page's object number and generation, not its position. The PAGE argument of
// the other commands is the position of the line in this listing, counted from 1.
int pages_command(const pdf::CosDocument& document) {
  for (const auto& page : list_pages(document)) {
    const Rect box = page_box(page.dictionary, document);
    const auto [w, h] = page_display_size(page.dictionary, document);
    fmt::print("{} {} [{} {} {} {}] rotate {} unit {} size {} x {}\n", page.id.number,
               page.id.generation, format_number(box.x0), format_number(box.y0),
               format_number(box.x1), format_number(box.y1),
               page_rotation(page.dictionary, document),
               format_number(page_user_unit(page.dictionary, document)), format_number(w),
               format_number(h));
  }
  return 0;
}

// Gives the joined content, or nothing after printing why. A page without /Contents is no error:
// it joins an empty list of parts.
std::optional<JoinedContent> page_content(const pdf::CosDocument& document, std::uint64_t number,
                                          pdf::CosDictionary& page_dict) {
  const auto pages = list_pages(document);
  // Zero has to be refused first: the number is unsigned, so 0 - 1 would wrap to a huge index. In
  // a document of 3 pages, 1 to 3 pass and read indexes 0 to 2.
  if (number == 0 || number > pages.size()) {
    fmt::print(stderr, "the document has {} pages\n", pages.size());
    return std::nullopt;
  }
  page_dict = pages[number - 1].dictionary;
  std::vector<pdf::ByteBuffer> parts;
  if (const pdf::CosObject* contents = page_dict.get("Contents")) {
    auto budget = pdf::default_decode_budget();
    for (auto& part : pdf::decode_contents(budget, document, *contents)) {
      // One part that fails to decode gives up the whole page, so operations are never listed from
      // content with a gap in it.
      if (!part) {
        fmt::print(stderr, "{}\n", part.error().text());
        return std::nullopt;
      }
      parts.push_back(std::move(part->data));
    }
  }
  return join_content_parts(parts);
}

// The part ends go to the parser along with the bytes, and serve again to map each operation's
// start offset back to the part it lies in.
int ops_command(const pdf::CosDocument& document, std::uint64_t number) {
  pdf::CosDictionary page;
  auto joined = page_content(document, number, page);
  if (!joined) return exit_error;
  const ParsedContent parsed = parse_content(joined->bytes, joined->part_ends);
  for (const auto& op : parsed.operations) {
    std::string operands;
    for (const auto& operand : op.operands) operands += object_text(operand) + " ";
    // An inline image shows its dictionary and the size of its data, in place of the operands
    // gathered above; the raw bytes would garble the listing.
    if (op.inline_image) {
      operands = object_text(pdf::CosObject::dictionary(op.inline_image->entries)) +
                 fmt::format(" ({} data bytes) ", op.inline_image->data.size());
    }
    // No space stands between the last two fields because the operand text already ends in one:
    // operands 0 and 5 give "0 5 ", then the operator.
    fmt::print("{} {} {} {}{}\n", op.start, op.end, content_part_index(joined->part_ends, op.start),
               operands, op.op);
  }
  fmt::print("skipped {}\nuncertain_inline_images {}\n", parsed.skipped,
             parsed.uncertain_inline_images);
  return 0;
}

int covers_command(const pdf::CosDocument& document, std::uint64_t number) {
  const auto pages = list_pages(document);
  if (number == 0 || number > pages.size()) {
    fmt::print(stderr, "the document has {} pages\n", pages.size());
    return exit_error;
  }
  auto budget = pdf::default_decode_budget();
  auto covers = page_covers(document, pages[number - 1].dictionary, budget);
  if (!covers) {
    fmt::print(stderr, "{}\n", covers.error().text());
    return exit_error;
  }
  // A page with no covers prints nothing and still returns 0.
  for (const auto& cover : *covers) {
    fmt::print("[{} {} {} {}] part {} operation {} colour {} {} {}\n", format_number(cover.rect.x0),
               format_number(cover.rect.y0), format_number(cover.rect.x1),
               format_number(cover.rect.y1), cover.part, cover.operation,
               format_number(cover.colour[0]), format_number(cover.colour[1]),
               format_number(cover.colour[2]));
  }
  return 0;
}

int export_command(const pdf::CosDocument& document, pdf::CosObjectId id, const std::string& out) {
  auto budget = pdf::default_decode_budget();
  auto exported = varnosta::create::extract_image_by_id(document, id, budget);
  if (!exported) {
    fmt::print(stderr, "{}\n", exported.error());
    return exit_error;
  }
  // The extension is added to whatever OUT holds: "pic" with format "png" becomes "pic.png", and
  // "pic.png" would become "pic.png.png". The image is extracted before this point, so a failed
  // extraction leaves an existing file untouched.
  const std::string path = out + "." + exported->format;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // The null test must come first, as it keeps fwrite from being called without a file.
  if (file == nullptr ||
      std::fwrite(exported->bytes.data(), 1, exported->bytes.size(), file) != exported->bytes.size()) {
    if (file != nullptr) std::fclose(file);
    fmt::print(stderr, "{}: can't write the image\n", path);
    return exit_error;
  }
  std::fclose(file);
  fmt::print("{}\n", path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A value here means the call was already answered, and that value is the exit status.
  if (auto answer = base::answer_usage(argc, argv, usage_text)) return *answer;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    fmt::print(stderr, "{}", usage_text);
    return exit_error;
  }
  const std::string& command = args[0];
  auto document = open(args[1]);
  if (!document) return exit_error;
  if (command == "pages" && args.size() == 2) return pages_command(*document);
  if ((command == "ops" || command == "covers") && args.size() == 3) {
    auto number = parse_number(args[2]);
    if (!number) {
      fmt::print(stderr, "{}", usage_text);
      return exit_error;
    }
    return command == "ops" ? ops_command(*document, *number) : covers_command(*document, *number);
  }
  // With 4 arguments the generation is 0; with 5 it is args[3]. OUT is last in both forms, hence
  // args.back().
  if (command == "export" && (args.size() == 4 || args.size() == 5)) {
    auto number = parse_number(args[2]);
    auto generation = args.size() == 5 ? parse_number(args[3]) : std::optional<std::uint64_t>(0);
    // The ranges are checked before the narrowing casts below, which would otherwise wrap: object
    // 4294967296 or generation 65536 would silently turn into 0.
    if (!number || !generation || *number > 0xFFFFFFFFu || *generation > 0xFFFFu) {
      fmt::print(stderr, "{}", usage_text);
      return exit_error;
    }
    return export_command(*document,
                          pdf::CosObjectId{static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation)},
                          args.back());
  }
  // Reached by an unknown command and by a known one with the wrong number of arguments.
  fmt::print(stderr, "{}", usage_text);
  return exit_error;
}
