#pragma once

// Reading many pages at once: a few threads, each through a copy of the
// document of its own.
#include "pdf/reading_on_threads.hpp"

#include <cstddef>

namespace varnosta::redact {

using pdf::read_on_threads;
using pdf::reading_threads;
using pdf::ReadingOnThreads;
using pdf::threads_for_items;

// The most threads one pass of a redaction over its marked pages takes
// (its rewrite, its check under the marks, its survey of what is left and
// the compression of the new content): as many as the engine's text
// extraction workers, which read the same pages just before and after it.
// The passes come one after another, each over every marked page, and
// each page's answer is the same on any number of threads.
inline constexpr std::size_t redaction_pass_threads = base::most_page_reading_threads;

}  // namespace varnosta::redact
