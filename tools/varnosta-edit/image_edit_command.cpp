/*
 * Turns the arguments of one image edit into an engine request and hands it to run_batch with the
 * file's bytes. The entry point checks the argument count, page and image first, then has the mode
 * and its arguments read, and reads the document last, so a wrong command line is refused before
 * the document is touched. Page and image come in counting from 1 and go to the engine counting
 * from 0. Each step gives either its value or a message, and the first message ends the command.
 */
#include "image_edit_command.hpp"

#include "added_commands.hpp"
#include "engine/content_edit_records.hpp"
#include "engine/edit_action.hpp"
#include "tool_args.hpp"

#include <fmt/format.h>

#include <array>
#include <span>

namespace varnosta::edit_tool {

namespace {

constexpr const char* usage_line =
    "usage: varnosta-edit edit-image FILE PAGE N MODE [ARGS] OUT (MODE move, turn, rotate, flip, crop, uncrop, "
    "replace, transform, front, back, forward, backward, delete, ungroup)";

// N is the exact count wanted, so `reals<4>` refuses three or five numbers. The first argument
// that doesn't parse is the one named in the message.
template <std::size_t N>
std::expected<std::array<double, N>, std::string> reals(const std::string& mode, std::span<const std::string> args) {
  if (args.size() != N) return std::unexpected(fmt::format("{} takes {} numbers", mode, N));
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const auto v = tool_args::parse_real(args[i]);
    if (!v) return std::unexpected(fmt::format("{} is not a number", args[i]));
    out[i] = *v;
  }
  return out;
}

// The request of MODE and its arguments; the picture of `replace` read here.
std::expected<engine::ImageEditRequest, std::string> read_request(const std::string& mode,
                                                                  std::span<const std::string> args) {
  engine::ImageEditRequest r;
  // Leftover arguments are refused, so `delete x` fails instead of ignoring x. r is captured by
  // reference, so a field set before the call, such as order_step, is in the request returned.
  const auto none = [&](std::uint8_t m) -> std::expected<engine::ImageEditRequest, std::string> {
    if (!args.empty()) return std::unexpected(fmt::format("{} takes no arguments", mode));
    r.mode = m;
    return r;
  };
  if (mode == "move" || mode == "crop") {
    auto box = reals<4>(mode, args);
    if (!box) return std::unexpected(box.error());
    r.mode = mode == "move" ? 0 : 4;
    r.rect = *box;
    return r;
  }
  if (mode == "turn") {
    const auto turns = args.size() == 1 ? tool_args::parse_number<std::uint64_t>(args[0]) : std::nullopt;
    if (!turns) return std::unexpected(std::string("turn takes a number of quarter turns, 0 or more"));
    r.mode = 1;
    r.quarter_turns = *turns;
    return r;
  }
  if (mode == "rotate") {
    auto angle = reals<1>(mode, args);
    if (!angle) return std::unexpected(angle.error());
    r.mode = 2;
    r.angle = (*angle)[0];
    return r;
  }
  if (mode == "flip") {
    if (args.size() != 1 || (args[0] != "h" && args[0] != "v")) {
      return std::unexpected(std::string("flip takes h (left to right) or v (upside down)"));
    }
    r.mode = 3;
    r.horizontal = args[0] == "h";
    return r;
  }
  if (mode == "replace") {
    if (args.size() != 1) return std::unexpected(std::string("replace takes a picture file"));
    auto bytes = tool_args::read_input_file(args[0]);
    if (!bytes) return std::unexpected(fmt::format("cannot read {}", args[0]));
    r.mode = 5;
    r.file_name = args[0];
    r.file = std::move(bytes);
    return r;
  }
  if (mode == "transform") {
    auto m = reals<6>(mode, args);
    if (!m) return std::unexpected(m.error());
    r.mode = 7;
    r.matrix = *m;
    return r;
  }
  // The position in this list is the order_step sent: `forward` gives 2. Reordering the names
  // would change what each one asks for.
  constexpr std::array<const char*, 4> steps = {"front", "back", "forward", "backward"};
  for (std::size_t step = 0; step < steps.size(); ++step) {
    if (mode != steps[step]) continue;
    r.order_step = static_cast<std::uint8_t>(step);
    return none(8);
  }
  if (mode == "delete") return none(6);
  if (mode == "uncrop") return none(9);
  if (mode == "ungroup") return none(10);
  return std::unexpected(fmt::format("unknown image edit {}; {}", mode, usage_line));
}

}  // namespace

std::expected<std::string, std::string> edit_image_through_engine(const std::vector<std::string>& args) {
  if (args.size() < 6) return std::unexpected(std::string(usage_line));
  const auto page = tool_args::parse_number<std::uint64_t>(args[2]);
  if (!page || *page == 0) return std::unexpected(fmt::format("invalid page number {}", args[2]));
  const auto image = tool_args::parse_number<std::uint64_t>(args[3]);
  if (!image || *image == 0) return std::unexpected(fmt::format("invalid image number {}", args[3]));
  // The mode's own arguments lie between index 5 and the last, which is OUT. `edit-image a.pdf 1 2
  // crop 0 0 9 9 b.pdf` has 10 arguments and passes on the 4 from index 5; with the least count of
  // 6 the span is empty.
  auto request = read_request(args[4], std::span<const std::string>(args).subspan(5, args.size() - 6));
  if (!request) return std::unexpected(request.error());
  auto file = tool_args::read_input_file(args[1]);
  if (!file) return std::unexpected(fmt::format("cannot read {}", args[1]));
  return run_batch(args[1], std::move(file), engine::EditImage{*page - 1, *image - 1, std::move(*request)},
                   args.back());
}

}  // namespace varnosta::edit_tool
