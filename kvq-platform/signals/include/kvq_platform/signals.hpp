#pragma once

#include <string_view>

// The stop signals (SIGINT, SIGTERM): the handler only notes the signal;
// the program's loops poll for it and end the run in order.
namespace kvq_platform::signals {

// Installs the handler for both signals. After the first one the default
// action is back, so a second signal ends the process at once.
void install_stop_handlers();

// The number of the first stop signal received, 0 when none came.
int stop_signal() noexcept;
bool stop_requested() noexcept;

// The signal's name ("SIGINT", "SIGTERM"), "signal" for any other number.
std::string_view signal_name(int signal) noexcept;

// Forgets a received signal and puts the handlers back (tests).
void reset_stop_request();

}  // namespace kvq_platform::signals
