#pragma once

#include "a11y/auto_tag_writer.hpp"
#include "a11y/tagging_errors.hpp"
#include "content/pages.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <vector>

// "Automatically tag text": a document without logical structure gets one
// element per text object that shows text (P, or H1 to H6 for the text that
// stands out), in content order under one Document element; what else the
// pages paint becomes artifact content. A text-only edit: it refuses
// everything that would need separate tags or that it cannot rewrite
// safely, naming the first problem, and then leaves the document as it was.
namespace varnosta::a11y {

// What the reading stages decide: every page scanned and measured, one tag
// per text object of the document.
struct AutoTagPlan {
  pdf::CosObjectId catalog;
  std::vector<PageScan> pages;
  std::vector<TextTag> tags;
};

// The document checks, the scan and measurement of every page and the
// classification; the document is only read. A page list cut short at
// `limits` refuses: the pages it leaves out would stay untagged.
std::expected<AutoTagPlan, AutoTagError> plan_auto_tags(const pdf::CosDocument& document,
                                                        const content::PageListLimits& limits = {});

// The whole edit: on success the document is the tagged working copy, on
// any refusal exactly as it was.
std::expected<AutoTagOutcome, AutoTagError> auto_tag_text(
    pdf::CosDocument& document, const content::PageListLimits& limits = {});

}  // namespace varnosta::a11y
