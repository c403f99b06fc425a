#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Child processes for end-to-end tests: the test's own environment with some
// variables set or removed, standard output and error captured.
namespace kvq_testkit {

// A variable's value, or none to remove it from the child's environment.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct ChildResult {
  int exit_code = -1;  // -1 when the child ended by a signal
  int signal = 0;      // the signal that ended it, 0 otherwise
  bool timed_out = false;  // killed by wait's limit; err then starts "timed out after N s"
  std::string out;
  std::string err;
};

// The factor KVQ_TEST_TIME_SCALE gives the children's wall-clock limits (1
// when unset or not a positive number); .ci/run raises it for the sanitizer
// pass, whose children run several times slower.
double test_time_scale();

class Child {
 public:
  // Starts `exe` with `args` (not counting the program path).
  Child(const std::filesystem::path& exe, const std::vector<std::string>& args,
        const EnvChanges& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Sends SIGKILL.
  void kill();
  // Sends `signal` (a stop signal, say), the child left running.
  void send_signal(int signal);
  // What the child has written to its standard error stream so far.
  std::string err_so_far() const;
  // Waits for the end (killing the child after `limit` times
  // test_time_scale()) and reads its output.
  ChildResult wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  int pid_ = -1;
  std::filesystem::path out_;
  std::filesystem::path err_;
};

// Starts the child and waits for it.
ChildResult run_child(const std::filesystem::path& exe, const std::vector<std::string>& args,
                      const EnvChanges& env = {});

}  // namespace kvq_testkit
