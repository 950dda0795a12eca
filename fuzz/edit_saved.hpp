#pragma once

// The check of the page-edit targets after an edit that succeeded: the
// document saves, opens again and its first page's text reads.
#include "edit/page_text.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"

#include <cstdlib>
#include <memory>

namespace fuzz_edit {

inline void expect_saves_and_reads(const varnosta::pdf::CosDocument& document) {
  using namespace varnosta;
  auto saved = pdf::save_document(document, pdf::SaveOptions{});
  if (!saved) std::abort();
  auto reopened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(*saved)),
                                     pdf::SecurityCredentials::none());
  if (!reopened || !edit::page_text_blocks(*reopened, 0)) std::abort();
}

}  // namespace fuzz_edit
