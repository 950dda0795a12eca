#pragma once

// The tests' fault module (falhas-pkcs11), reached by its path in
// FALHAS_PKCS11_SO, which the test program defines.
#include <dlfcn.h>

#include <cstdlib>

namespace a3_testing {

// The fault module, held loaded for the program so that its counts outlive
// the loads of the code under test; FALHAS_PKCS11 is set for one test.
class Falhas {
 public:
  explicit Falhas(const char* pedido) {
    h_ = dlopen(FALHAS_PKCS11_SO, RTLD_NOW | RTLD_LOCAL);
    if (h_ == nullptr) return;
    contagem_ = reinterpret_cast<int (*)(const char*)>(dlsym(h_, "falhas_pkcs11_contagem"));
    auto zerar = reinterpret_cast<void (*)()>(dlsym(h_, "falhas_pkcs11_zerar"));
    if (zerar != nullptr) zerar();
    ::setenv("FALHAS_PKCS11", pedido, 1);
  }
  ~Falhas() {
    ::unsetenv("FALHAS_PKCS11");
    if (h_ != nullptr) dlclose(h_);
  }
  bool pronto() const { return contagem_ != nullptr; }
  int contagem(const char* f) const { return contagem_(f); }

 private:
  void* h_ = nullptr;
  int (*contagem_)(const char*) = nullptr;
};

}  // namespace a3_testing
