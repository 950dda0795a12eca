#pragma once

#include <string>
#include <string_view>

namespace base {

// `text` with every occurrence of `from` replaced by `to`, scanning left to
// right and never looking inside a replacement. An empty `from` leaves the
// text as it is.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// The five predefined XML entities (&lt; &gt; &quot; &apos; &amp;) as
// characters; character references and anything else are left as written.
std::string unescape_basic_entities(std::string_view text);

}  // namespace base
