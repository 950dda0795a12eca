#pragma once

#include "sign/x509_certificate.hpp"

// The name constraints a CA puts on the certificates below it (RFC 5280,
// 4.2.1.10).
namespace varnosta::sign {

// Whether the certificate's names lie within the subtrees that the CA's
// name constraints permit and outside those they exclude: its subject (when
// not empty) and the e-mail addresses in it, and the names of its subject
// alternative names. A CA without the extension constrains nothing.
// Constraints that do not read, a subtree with a minimum or a maximum, a
// name that cannot be compared (an e-mail address without a domain, a URI
// without a host), and a name of a form the CA constrains that is not
// compared here (otherName, x400Address, ediPartyName, registeredID) prove
// nothing, and answer false.
bool within_name_constraints(const X509Certificate& ca, const X509Certificate& certificate);

}  // namespace varnosta::sign
