#include "sign/validate_signatures.hpp"

namespace varnosta::sign {

std::vector<SignatureReport> validate_signatures(const pdf::CosDocument&, const pdf::SharedBuffer&,
                                                 const ValidationSettings&,
                                                 const ValidationSettings&) {
  return {};
}

}  // namespace varnosta::sign
