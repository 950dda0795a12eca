// Fuzzes the option readers of the operations after the twenty (dividir-pdf,
// proteger-com-senha, editar-links, achatar, corrigir-linhas-finas,
// marcar-acessibilidade, editar-objetos and converter-cores): the first byte picks the reader, the second the
// page count of the document they read for, the rest is the options text.
#include "tolvanesk-motor/fuzz_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 65536) return 0;
  tolvanesk::motor::read_tool_options_for_testing(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2),
                                                  data[0], data[1]);
  return 0;
}
