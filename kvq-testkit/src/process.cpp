/*
 * Runs a program as a child process, with its output going to temporary files that are read back
 * once it ends. The constructor starts it, wait polls, enforces a deadline and collects the
 * result, and the destructor kills what still runs and deletes the files. A positive pid_ marks a
 * child not yet reaped.
 */
#include "kvq_testkit/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kvq_testkit {
namespace {

std::filesystem::path temp_file(const char* tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvq-child-").string() + tag +
                        "-XXXXXX";
  // mkstemp creates the file and writes the chosen name into pattern, so the child can later open
  // it without O_CREAT.
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return pattern;
}

std::string slurp(const std::filesystem::path& p) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

Child::Child(const std::filesystem::path& exe, const std::vector<std::string>& args,
             const EnvChanges& env)
    : out_(temp_file("out")), err_(temp_file("err")) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // A name without a value removes the variable, whereas an empty string keeps it, set to nothing.
  for (const auto& [name, value] : env) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> env_text;
  for (const auto& [name, value] : vars) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers refer into env_text, which must not change from here on; argv_text below has the
  // same rule.
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe_text = exe.string();
  std::vector<std::string> argv_text{exe_text};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::string out_text = out_.string();
  std::string err_text = err_.string();

  // All strings are ready before the fork, so the child allocates nothing and makes just system
  // calls. That matters if another thread held the heap lock at the fork.
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(out_text.c_str(), O_WRONLY | O_TRUNC);
    int err = ::open(err_text.c_str(), O_WRONLY | O_TRUNC);
    // _exit leaves without running the parent's exit handlers or flushing its copied buffers.
    // Status 126 means the redirection failed, 127 that the program could not be started.
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(exe_text.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // The error_code overloads keep a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove(out_, ec);
  std::filesystem::remove(err_, ec);
}

void Child::kill() {
  // The test matters after wait has set pid_ to -1, since kill with -1 signals every process the
  // caller may reach. The child still has to be reaped by wait or the destructor.
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void Child::send_signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

std::string Child::err_so_far() const { return slurp(err_); }

double test_time_scale() {
  const char* text = std::getenv("KVQ_TEST_TIME_SCALE");
  if (text == nullptr) return 1.0;
  char* end = nullptr;
  const double scale = std::strtod(text, &end);
  // The whole text must be a finite number above zero: "2.5" counts, while "2x", "-1", "inf" and
  // an empty value fall back to 1.
  return end != text && *end == '\0' && scale > 0 && std::isfinite(scale) ? scale : 1.0;
}

// Call it once per child, as it gives up pid_ on the way out.
ChildResult Child::wait(std::chrono::milliseconds limit) {
  ChildResult result;
  int status = 0;
  const auto scaled = std::chrono::duration<double, std::milli>(limit) * test_time_scale();
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(scaled);
  bool killed = false;
  while (true) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (r < 0) throw std::runtime_error("waitpid failed");
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      // The loop goes on after the kill, because the child must still be reaped; the flag stops a
      // second signal.
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The process is reaped and its id may be reused, so the other methods must no longer signal it.
  pid_ = -1;
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  result.out = slurp(out_);
  result.err = slurp(err_);
  // A child that ended on its own just after the deadline keeps its result.
  if (killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
    result.timed_out = true;
    std::ostringstream line;
    line << "timed out after " << std::chrono::duration<double>(scaled).count() << " s\n";
    result.err.insert(0, line.str());
  }
  return result;
}

ChildResult run_child(const std::filesystem::path& exe, const std::vector<std::string>& args,
                      const EnvChanges& env) {
  // The result is copied out before the child's destructor deletes the output files.
  Child child(exe, args, env);
  return child.wait();
}

}  // namespace kvq_testkit
