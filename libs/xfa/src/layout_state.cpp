/*
 * Sets up the shared layout state with separately keyed hash tables and charges layout work
 * against one running total.
 */
#include "xfa/layout_state.hpp"

#include "base/checked.hpp"

namespace varnosta::xfa {

LayoutState::LayoutState()
    : name_counts(0, base::SipHasher{base::random_sip_key()}),
      used_names(0, base::SipHasher{base::random_sip_key()}),
      template_names(0, base::SipHasher{base::random_sip_key()}),
      bound_values(0, base::SipHasher{base::random_sip_key()}),
      measure_cache(0, base::SipHasher{base::random_sip_key()}) {}

std::expected<void, XfaError> check_work_budget(LayoutState& state, std::uint64_t units) {
  // The sum saturates, so a huge charge cannot wrap round to a small total and slip under the
  // limit.
  state.work = base::saturating_add(state.work, units);
  if (state.work > work_limit) return std::unexpected(XfaError::with_message("the form is nested too deeply to lay out"));
  return {};
}

}  // namespace varnosta::xfa
