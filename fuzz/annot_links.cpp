// A fuzzed file given the link edits and the comment lookup: adding,
// changing, deleting and removing links, links over web addresses, and the
// change of a comment's author and icon, and a run of link and comment
// deletions through one index. Every edit runs on a copy.
#include "annot/annotation_deletions.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/links.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

using namespace varnosta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  auto opened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                   pdf::SecurityCredentials::none());
  if (!opened) return 0;
  const std::uint64_t page = size > 0 ? data[0] % 3 : 0;
  const std::uint64_t index = size > 1 ? data[1] % 4 : 0;
  annot::LinkStyle style;
  style.dashed = size > 2 && (data[2] & 1) != 0;
  {
    pdf::CosDocument copy = *opened;
    (void)annot::add_link(copy, page, {0, 0, 20, 20}, annot::LinkWebTarget{" a b\xC3\xA9 "}, style);
    (void)annot::change_link_properties(copy, page, index, annot::LinkArea{1, 1, 9, 9},
                                        annot::LinkPageTarget{index, annot::LinkFit::Width}, style);
    (void)annot::change_link_properties(copy, page, 0, std::nullopt,
                                        annot::LinkPageTarget{0, annot::LinkFit::Zoom, 150}, std::nullopt);
    (void)annot::delete_link(copy, page, index);
  }
  {
    pdf::CosDocument copy = *opened;
    (void)annot::remove_all_links(copy, std::nullopt);
    (void)annot::create_web_links(copy, {{{{0, 0, 10, 10}, {20, 0, 30, 10}}, page, "x.org"}}, style);
  }
  {
    pdf::CosDocument copy = *opened;
    std::optional<annot::AnnotationDeletions> run;
    for (std::size_t i = 4; i < size && i < 12; ++i) {
      if (!run) run.emplace(copy);
      const std::uint64_t at = (data[i] >> 2) % 8;
      const auto done = (data[i] & 0x80) != 0 ? run->delete_link(copy, data[i] % 3, at)
                                              : run->delete_annotation(copy, data[i] % 3, at);
      if (!done) run.reset();
    }
  }
  {
    pdf::CosDocument copy = *opened;
    (void)annot::change_comment_properties(copy, page, index, std::string("Zo\xC3\xAB"), std::nullopt,
                                           static_cast<std::uint8_t>(size > 3 ? data[3] % 16 : 14),
                                           std::nullopt);
  }
  return 0;
}
