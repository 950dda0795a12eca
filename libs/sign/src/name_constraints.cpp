/*
 * Decides whether a certificate's names satisfy the name constraints of a CA certificate. The
 * subject, its e-mail attributes and the alternative names are gathered once into a list of form
 * and value; each constraints value of the CA is then parsed into permitted and excluded subtrees,
 * and the whole list is checked against it. A name is compared with a constraint only when their
 * form numbers agree. An empty optional from a helper means unreadable or undecidable, and it ends
 * as a refusal.
 */
#include "sign/name_constraints.hpp"

#include "sign/der_reader.hpp"
#include "sign/known_oids.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnosta::sign {
namespace {

// GeneralName forms by their context tag number.
constexpr std::uint8_t rfc822_name = 1;
constexpr std::uint8_t dns_name = 2;
constexpr std::uint8_t directory_name = 4;
constexpr std::uint8_t uniform_resource_identifier = 6;
constexpr std::uint8_t ip_address = 7;

struct GeneralName {
  std::uint8_t form = 0;
  // The directory name's whole encoding; the other forms' contents.
  std::vector<std::uint8_t> value;
};

// The top two tag bits must mark a context-specific tag; the low five then give the form, so 0x82
// is form 2 and 0x30 is refused. The value is copied, so the result does not depend on the
// element's buffer.
std::optional<GeneralName> read_general_name(const DerElement& element) {
  if ((element.tag & 0xC0) != 0x80) return std::nullopt;
  GeneralName name;
  name.form = element.tag & 0x1F;
  // A directory name is a CHOICE, so its tag is explicit and wraps a complete SEQUENCE. The header
  // is kept because the subject is compared as a whole encoding too.
  if (name.form == directory_name) {
    auto inner = read_explicit_inner(element);
    if (!inner || inner->tag != 0x30) return std::nullopt;
    name.value.assign(inner->encoding.begin(), inner->encoding.end());
  } else {
    name.value.assign(element.contents.begin(), element.contents.end());
  }
  return name;
}

struct Subtrees {
  std::vector<GeneralName> permitted;
  std::vector<GeneralName> excluded;
};

// A NameConstraints value; none when it does not read or a subtree has a
// minimum other than 0 or a maximum, which RFC 5280 does not let a CA write.
std::optional<Subtrees> read_subtrees(Bytes value) {
  const auto sequence = read_der_strict(value);
  if (!sequence || sequence->tag != 0x30) return std::nullopt;
  const auto fields = read_children(*sequence);
  if (!fields) return std::nullopt;
  Subtrees out;
  // A SEQUENCE without fields leaves both lists empty, which restricts nothing.
  for (const DerElement& field : *fields) {
    if (field.tag != 0xA0 && field.tag != 0xA1) return std::nullopt;
    const auto subtrees = read_children(field);
    if (!subtrees) return std::nullopt;
    for (const DerElement& subtree : *subtrees) {
      const auto parts = read_children(subtree);
      if (subtree.tag != 0x30 || !parts || parts->empty()) return std::nullopt;
      // What follows the base is a bound. A minimum of zero that is written out is let through;
      // any other bound makes the whole value unreadable instead of being skipped.
      for (std::size_t i = 1; i < parts->size(); ++i) {
        const DerElement& bound = (*parts)[i];
        const bool zero_minimum =
            bound.tag == 0x80 && bound.contents.size() == 1 && bound.contents[0] == 0;
        if (!zero_minimum) return std::nullopt;
      }
      auto base = read_general_name((*parts)[0]);
      if (!base) return std::nullopt;
      (field.tag == 0xA0 ? out.permitted : out.excluded).push_back(std::move(*base));
    }
  }
  return out;
}

// Folds ASCII letters only, so the result does not depend on the locale and other bytes stay as
// they are.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A view into the vector, which must outlive it.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A host name against a DNS constraint: the same name, or one below it; a
// constraint with a leading dot only names those below it.
bool host_within(std::string_view host, std::string_view constraint) {
  std::string h = lower(host);
  std::string c = lower(constraint);
  if (!h.empty() && h.back() == '.') h.pop_back();
  if (!c.empty() && c.back() == '.') c.pop_back();
  if (c.empty()) return true;
  if (c.front() == '.') return h.size() > c.size() && h.ends_with(c);
  return h == c || (h.size() > c.size() && h.ends_with(c) && h[h.size() - c.size() - 1] == '.');
}

// A host of a URI or an e-mail domain against a constraint of those forms:
// a leading dot names the hosts below it, anything else that one host.
bool domain_within(std::string_view host, std::string_view constraint) {
  if (constraint.starts_with('.'))
    return host.size() > constraint.size() && lower(host).ends_with(lower(constraint));
  return lower(host) == lower(constraint);
}

std::optional<std::string_view> uri_host(std::string_view uri) {
  const std::size_t scheme = uri.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view rest = uri.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
    rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) return std::nullopt;  // an IPv6 literal: no host name
  rest = rest.substr(0, rest.find(':'));
  if (rest.empty()) return std::nullopt;
  return rest;
}

// Whether the name lies within the constraint of its form; none when that
// cannot be told.
std::optional<bool> matches(const GeneralName& name, const GeneralName& constraint) {
  const std::string_view text = as_text(name.value);
  const std::string_view base = as_text(constraint.value);
  switch (name.form) {
    case directory_name:
      return name_within_subtree(name.value, constraint.value);
    case dns_name:
      return host_within(text, base);
    case rfc822_name: {
      const std::size_t at = text.rfind('@');
      // An address without an '@' or with nothing after it has no domain to compare.
      if (at == std::string_view::npos || at + 1 == text.size()) return std::nullopt;
      // A constraint with an '@' names one mailbox: the local part must agree exactly, the domain
      // without regard to case.
      if (base.find('@') != std::string_view::npos) {
        const std::size_t base_at = base.rfind('@');
        return text.substr(0, at) == base.substr(0, base_at) &&
               lower(text.substr(at + 1)) == lower(base.substr(base_at + 1));
      }
      return domain_within(text.substr(at + 1), base);
    }
    case uniform_resource_identifier: {
      const auto host = uri_host(text);
      if (!host) return std::nullopt;
      return domain_within(*host, base);
    }
    case ip_address: {
      const std::size_t length = name.value.size();
      if ((length != 4 && length != 16) ||
          (constraint.value.size() != 8 && constraint.value.size() != 32)) {
        return std::nullopt;
      }
      // An address constraint is an address followed by a mask of the same length, so 8 bytes go
      // with IPv4 and 32 with IPv6; a mismatch between the families is a plain no, not an
      // undecided result.
      if (constraint.value.size() != 2 * length) return false;
      for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t mask = constraint.value[length + i];
        if ((name.value[i] & mask) != (constraint.value[i] & mask)) return false;
      }
      return true;
    }
    default:
      return std::nullopt;
  }
}

// The certificate's names that constraints apply to; none when its
// subject alternative names do not read.
std::optional<std::vector<GeneralName>> names_of(const X509Certificate& certificate) {
  std::vector<GeneralName> names;
  const Bytes subject = certificate.subject.der.bytes();
  // An empty subject is the two bytes of an empty SEQUENCE and adds no name to check.
  if (subject.size() > 2) names.push_back({directory_name, {subject.begin(), subject.end()}});
  for (const auto& [type, text] : certificate.subject.attributes) {
    if (type == oids::email_address) names.push_back({rfc822_name, {text.begin(), text.end()}});
  }
  for (const pdf::SharedBytes& value : certificate.subject_alt_names) {
    const auto sequence = read_der_strict(value.bytes());
    if (!sequence || sequence->tag != 0x30) return std::nullopt;
    const auto entries = read_children(*sequence);
    if (!entries) return std::nullopt;
    for (const DerElement& entry : *entries) {
      auto name = read_general_name(entry);
      if (!name) return std::nullopt;
      names.push_back(std::move(*name));
    }
  }
  return names;
}

// Every name must pass by itself. A form with no permitted subtree is unrestricted, otherwise one
// matching subtree is enough; a match among the excluded ones refuses the name even if it was
// permitted.
bool within(const Subtrees& subtrees, const std::vector<GeneralName>& names) {
  for (const GeneralName& name : names) {
    bool constrained = false;
    bool permitted = false;
    for (const GeneralName& constraint : subtrees.permitted) {
      if (constraint.form != name.form) continue;
      constrained = true;
      const auto inside = matches(name, constraint);
      // An undecided comparison refuses at once, even when another permitted subtree has matched
      // already.
      if (!inside) return false;
      permitted = permitted || *inside;
    }
    if (constrained && !permitted) return false;
    for (const GeneralName& constraint : subtrees.excluded) {
      if (constraint.form != name.form) continue;
      const auto inside = matches(name, constraint);
      if (!inside || *inside) return false;
    }
  }
  return true;
}

}  // namespace

bool within_name_constraints(const X509Certificate& ca, const X509Certificate& certificate) {
  // Without constraints the names are not even read, so unreadable alternative names cause no
  // refusal here.
  if (ca.name_constraints.empty()) return true;
  const auto names = names_of(certificate);
  if (!names) return false;
  // Several values add up: the names must satisfy each of them.
  for (const pdf::SharedBytes& value : ca.name_constraints) {
    const auto subtrees = read_subtrees(value.bytes());
    if (!subtrees || !within(*subtrees, *names)) return false;
  }
  return true;
}

}  // namespace varnosta::sign
