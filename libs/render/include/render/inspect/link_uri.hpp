#pragma once

#include <optional>
#include <string>
#include <string_view>

// Joining a link's address with the document's base URI.
namespace varnosta::render {

// The address joined with an http or https base as a web browser joins
// them (the WHATWG URL Standard's parser and serializer for these two
// schemes, hosts through IDNA's UTS #46 processing); nothing when the
// address is to stay as written: no base, an empty or absolute address, a
// base or result that is not an http or https URL with a host, or either
// text holding control characters or white space other than spaces
// inside it.
std::optional<std::string> resolve_link_uri(const std::optional<std::string>& base, std::string_view uri);

}  // namespace varnosta::render
