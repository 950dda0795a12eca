/*
 * Lets tests drive a signing run without real delays or a screen. RelogioFalso keeps a virtual
 * offset that grows when the run sleeps or a wait runs out, and JanelaFalsa keeps a copy of each
 * state it was asked to show and can call back into the test at that moment. Each guards its
 * records with its own mutex, so a test thread can read them while the run goes on.
 */
#pragma once

// The fakes of the signing run's tests: a clock that only moves when the run
// sleeps or waits, and a token window that records what it was shown and can
// answer from it.

#include "a3/comandos.hpp"
#include "a3/estado.hpp"
#include "a3/fluxo.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace a3_testing {

// Time is the fixed base_ plus passado_. Sleeps add to both passado_ and dormido_, expired waits
// move passado_ only: a 2 s sleep and then a wait until base_ + 5 s leave passado_ at 5 s and
// dormido_ at 2 s.
class RelogioFalso final : public tolvanesk::a3::Relogio {
 public:
  Instante agora() override {
    std::lock_guard l(m_);
    return base_ + passado_;
  }
  bool dormir(std::chrono::nanoseconds quanto, std::stop_token parada) override {
    if (parada.stop_requested()) return false;
    std::lock_guard l(m_);
    passado_ += quanto;
    dormido_ += quanto;
    return true;
  }
  // A wait that is not answered at once jumps to its instant (after
  // `paciencia` of real time, for tests where another thread answers).
  bool esperar_ate(std::condition_variable_any& cv, std::unique_lock<std::mutex>& l, Instante limite,
                   std::stop_token parada, const std::function<bool()>& pronto) override {
    if (pronto()) return true;
    // m_ is not held during this real wait, so other threads can still use the clock.
    if (paciencia_.count() > 0 && cv.wait_for(l, parada, paciencia_, pronto)) return true;
    std::lock_guard g(m_);
    // The maximum keeps time from running backwards when the limit has already passed: at 10 s, a
    // limit of 4 s leaves 10 s.
    passado_ = std::max(passado_, limite - base_);
    esperas_ += 1;
    // m_ is still held here, so `pronto` must not call this clock.
    return pronto();
  }
  std::chrono::nanoseconds dormido() {
    std::lock_guard l(m_);
    return dormido_;
  }
  std::chrono::nanoseconds passado() {
    std::lock_guard l(m_);
    return passado_;
  }
  int esperas_vencidas() {
    std::lock_guard l(m_);
    return esperas_;
  }
  // Read without m_, so set it before another thread uses the clock. Zero means no real waiting.
  void paciencia(std::chrono::milliseconds p) { paciencia_ = p; }

 private:
  std::mutex m_;
  Instante base_ = std::chrono::steady_clock::now();
  std::chrono::nanoseconds passado_{0};
  std::chrono::nanoseconds dormido_{0};
  int esperas_ = 0;
  std::chrono::milliseconds paciencia_{0};
};

class JanelaFalsa final : public tolvanesk::a3::JanelaDoToken {
 public:
  explicit JanelaFalsa(std::shared_ptr<tolvanesk::a3::A3> a3) : a3_(std::move(a3)) {}

  std::expected<void, std::string> mostrar_ou_criar() override {
    // Read before m_ is taken, so no call into the A3 object happens under the window's lock.
    tolvanesk::a3::EstadoDaJanela e = a3_->janela();
    std::function<void(const tolvanesk::a3::EstadoDaJanela&)> f;
    {
      std::lock_guard l(m_);
      // A broken window fails before anything is recorded, so the counts and vistos_ stay as they
      // were.
      if (quebrada_) return std::unexpected(std::string("sem tela"));
      if (!existe_) ++criadas_;
      existe_ = true;
      vistos_.push_back(e);
      f = ao_mostrar_;
    }
    // Called on a copy and outside the lock, so the callback may call fechar() or the getters
    // without deadlock.
    if (f) f(e);
    return {};
  }
  // Closing destroys it, which the shell turns into janela_fechada.
  void fechar() override {
    {
      std::lock_guard l(m_);
      // Closing a window that is not there is no event: nothing is counted and janela_fechada is
      // not called again.
      if (!existe_) return;
      existe_ = false;
      ++fechadas_;
    }
    tolvanesk::a3::janela_fechada(*a3_);
  }
  bool existe() override {
    std::lock_guard l(m_);
    return existe_;
  }

  void ao_mostrar(std::function<void(const tolvanesk::a3::EstadoDaJanela&)> f) {
    std::lock_guard l(m_);
    ao_mostrar_ = std::move(f);
  }
  void quebrar() {
    std::lock_guard l(m_);
    quebrada_ = true;
  }
  std::vector<tolvanesk::a3::EstadoDaJanela> vistos() {
    std::lock_guard l(m_);
    return vistos_;
  }
  std::vector<std::string> etapas() {
    std::lock_guard l(m_);
    std::vector<std::string> v;
    // Only neighbouring repeats collapse: stages a, a, b, a give a, b, a.
    for (const auto& e : vistos_)
      if (v.empty() || v.back() != e.etapa) v.push_back(e.etapa);
    return v;
  }
  int criadas() {
    std::lock_guard l(m_);
    return criadas_;
  }
  int fechadas() {
    std::lock_guard l(m_);
    return fechadas_;
  }

 private:
  std::shared_ptr<tolvanesk::a3::A3> a3_;
  std::mutex m_;
  bool existe_ = false;
  bool quebrada_ = false;
  int criadas_ = 0;
  int fechadas_ = 0;
  std::vector<tolvanesk::a3::EstadoDaJanela> vistos_;
  std::function<void(const tolvanesk::a3::EstadoDaJanela&)> ao_mostrar_;
};

}  // namespace a3_testing
