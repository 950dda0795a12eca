#pragma once

#include "motor-protocol/motor_error.hpp"
#include "tolvanesk-motor/motor_request.hpp"

#include <cstdint>

// The single entry through which one editor operation runs.
namespace tolvanesk::motor {

// Runs the operation that the request names on engine sessions of its own
// and answers its output or a coded error.
MotorResult<MotorOutput> run_operation(const MotorRequest& request);

// Whole seconds since 1970-01-01 00:00:00 UTC from the system clock; 0 before
// that instant.
std::uint64_t unix_time_now();

}  // namespace tolvanesk::motor
