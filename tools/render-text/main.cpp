// render-text: the text of a document's pages in reading order, one page
// after another, each ended by a form feed; or one JSON line per span.
#include "base/command_line.hpp"
#include "base/thread_pool.hpp"
#include "render/extraction_pool.hpp"
#include "render/extraction_session.hpp"
#include "render/search_text.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace varnosta::render;

constexpr int exit_usage = 2;

const char* usage_text =
    "usage: render-text FILE [--pages A-B] [--password P] [--spans] [--workers N]\n"
    "  each page's text in reading order, ended by a form feed; with --spans one\n"
    "  JSON line per span (text, box, line id, space flag); --workers N reads the\n"
    "  pages on N worker threads (no more than the machine's processors), which\n"
    "  may take CJK fonts a page does not embed from the system\n";

struct Args {
  std::string file;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> pages;
  std::optional<std::string> password;
  bool spans = false;
  std::size_t workers = 0;
};

using tool_args::parse_number;

std::optional<Args> parse(int argc, char** argv) {
  Args a;
  for (tool_args::Arguments arg(argc, argv, 1); !arg.done(); arg.next()) {
    const std::string_view s = arg.current();
    if (arg.option("--pages", 1)) {
      const std::string_view r = *arg.take();
      const auto dash = r.find('-');
      auto first = parse_number(r.substr(0, dash));
      auto last = dash == std::string_view::npos ? first : parse_number(r.substr(dash + 1));
      if (!first || !last || *first == 0 || *last < *first) return std::nullopt;
      a.pages = std::pair(*first, *last);
    } else if (arg.option("--password", 1)) {
      a.password = std::string(*arg.take());
    } else if (arg.option("--spans")) {
      a.spans = true;
    } else if (arg.option("--workers", 1)) {
      auto n = parse_number(*arg.take());
      if (!n || *n == 0 || *n > 64) return std::nullopt;
      a.workers = static_cast<std::size_t>(*n);
    } else if (a.file.empty() && !s.starts_with("--")) {
      a.file = std::string(s);
    } else {
      return std::nullopt;
    }
  }
  if (a.file.empty()) return std::nullopt;
  return a;
}

void print_page(const ExtractedPageText& page, bool spans) {
  if (!spans) {
    const std::string text = join_span_text(page, 0, page.spans.size());
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!text.empty()) std::fputc('\n', stdout);
    std::fputc('\f', stdout);
    return;
  }
  for (std::size_t i = 0; i < page.spans.size(); ++i) {
    const TextSpan& s = page.spans[i];
    nlohmann::json line = {{"text", s.text},
                           {"box", {s.box[0], s.box[1], s.box[2], s.box[3]}},
                           {"line", page.line_ids[i]},
                           {"space", page.space_before[i] != 0}};
    const std::string out = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answer =
          base::answer_usage(argc, argv, usage_text,
                             {{"--pages", 1}, {"--password", 1}, {"--spans"}, {"--workers", 1}}))
    return *answer;
  auto args = parse(argc, argv);
  if (!args) {
    std::fputs(usage_text, stderr);
    return exit_usage;
  }
  auto source = tool_args::read_input_file(args->file);
  if (!source) return exit_usage;
  TextExtractor extractor;
  if (args->password) {
    extractor.password = std::make_shared<const std::vector<std::uint8_t>>(args->password->begin(),
                                                                           args->password->end());
  }
  ExtractionSession session(source, extractor);
  if (!session.parsed()) {
    fmt::print(stderr, "the document could not be parsed\n");
    return exit_usage;
  }
  const std::uint64_t count = session.page_count();
  std::uint64_t first = 1;
  std::uint64_t last = count;
  if (args->pages) {
    first = args->pages->first;
    last = std::min(args->pages->second, count);
  }
  std::unique_ptr<ExtractionPool> pool;
  if (args->workers > 0) {
    // As the engine's pools do, the workers may take fonts a page does not
    // embed from the system. Threads past the processors only share them.
    TextExtractor pooled = extractor;
    pooled.system_fonts = true;
    const std::size_t processors = base::usable_processors();
    pool = start_extraction_pool(source, std::min(args->workers, processors), pooled, false);
    // The pool runs the last job asked first: asked from the end, the
    // pages are read in order, each printed as soon as it is ready.
    for (std::uint64_t p = last; p >= first && p > 0; --p) pool->submit(text_job(p - 1));
  }
  // Pages finished ahead of the one to print next wait here rather than in
  // the pool's ready list, whose few places would otherwise fill while one
  // slow page is read and keep the other workers idle; past the byte budget
  // the program waits for the next page alone.
  std::map<std::uint64_t, ExtractedPageResult> ahead;
  std::uint64_t ahead_bytes = 0;
  const auto next_result = [&](std::uint64_t index) {
    for (;;) {
      if (const auto it = ahead.find(index); it != ahead.end()) {
        ExtractedPageResult r = std::move(it->second);
        ahead.erase(it);
        ahead_bytes -= std::min(ahead_bytes, result_cost(r));
        return r;
      }
      if (ahead_bytes >= ready_byte_budget) return pool->run(text_job(index));
      std::optional<ExtractedPageResult> r = pool->take_result(std::chrono::milliseconds(100));
      if (!r) continue;
      if (r->job == text_job(index)) return std::move(*r);
      ahead_bytes += result_cost(*r);
      const std::uint64_t at = r->job.page_index;
      ahead.insert_or_assign(at, std::move(*r));
    }
  };
  for (std::uint64_t p = first; p <= last; ++p) {
    ExtractedPageResult r = pool ? next_result(p - 1) : extract_page_text_on(session, text_job(p - 1));
    if (r.error) {
      fmt::print(stderr, "page {}: {}\n", p, *r.error);
      if (!args->spans) std::fputc('\f', stdout);
      continue;
    }
    print_page(*r.text, args->spans);
  }
  return 0;
}
