// Fuzzes certificate reading: the input is one DER certificate as a token
// would hold it.
#include "a3/certificado.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace tolvanesk::a3;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> der(data, size);
  auto c = ler_certificado(der, 0);
  if (!c) return 0;
  check(c->validoAte.size() >= 10);
  check(c->icpBrasil == (c->tipoDoCertificado != "Certificado sem política ICP-Brasil"));
  if (c->cpf) check(c->cpf->size() == 14);
  auto tarde = ler_certificado(der, INT64_MAX);
  check(tarde.has_value() && tarde->vencido);
  (void)cpf_dos_dados(der);
  return 0;
}
