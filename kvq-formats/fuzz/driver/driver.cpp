// Runs one harness on inputs: built for AFL++ persistent mode
// (KVQ_FUZZ_PERSISTENT with an afl-*-fast compiler) from shared memory when
// started without arguments; otherwise on every file named on the command
// line (a directory stands for the files in it), or on standard input. The
// plain program is also what AFL++'s classic instrumentation fuzzes, one
// file (@@) per run.
//
// Each input is copied into a heap block of exactly its length, so a read one
// byte past the end is caught by AddressSanitizer. Every operator new and
// delete is counted: a run whose live bytes outgrow the harness's bound
// aborts, which both AFL++ and CTest see as a failure.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "kvq_fuzz.hpp"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<bool> g_armed{false};
std::size_t g_baseline = 0;
std::size_t g_limit = 0;
std::size_t g_peak = 0;
const char* g_current = "<input>";
const kvq_fuzz::Harness* g_harness = nullptr;

[[noreturn]] void fail_allocation(std::size_t live, std::size_t request) {
  g_armed.store(false, std::memory_order_relaxed);
  std::fprintf(stderr,
               "kvq_fuzz: %s: allocation bound exceeded: %zu live bytes + %zu requested > "
               "limit %zu\n",
               g_current, live - g_baseline, request, g_limit);
  std::abort();
}

void* counted_alloc(std::size_t n, std::size_t align) {
  if (g_armed.load(std::memory_order_relaxed)) {
    const std::size_t live = g_live.load(std::memory_order_relaxed);
    const std::size_t used = live - g_baseline;
    if (n > g_limit || used > g_limit - n) fail_allocation(live, n);
  }
  if (n == 0) n = 1;
  void* p = align <= alignof(std::max_align_t)
                ? std::malloc(n)
                : std::aligned_alloc(align, (n + align - 1) / align * align);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t live = g_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) +
                           malloc_usable_size(p);
  if (live > g_peak) g_peak = live;
  return p;
}

void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

void run_input(const std::uint8_t* data, std::size_t len) {
  len = std::min(len, kvq_fuzz::kMaxInput);
  // malloc, not new: the copy is not the reader's allocation.
  auto* copy = static_cast<std::uint8_t*>(std::malloc(len == 0 ? 1 : len));
  if (copy == nullptr) std::abort();
  if (len != 0) std::memcpy(copy, data, len);

  const std::size_t multiple = g_harness->alloc_multiple;
  g_limit = len > (SIZE_MAX - kvq_fuzz::kAllocAllowance) / std::max<std::size_t>(multiple, 1)
                ? SIZE_MAX
                : multiple * len + kvq_fuzz::kAllocAllowance;
  g_baseline = g_live.load(std::memory_order_relaxed);
  g_peak = g_baseline;
  g_armed.store(true, std::memory_order_relaxed);
  g_harness->run(std::span<const std::uint8_t>(copy, len));
  g_armed.store(false, std::memory_order_relaxed);
  std::free(copy);
}

bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A run that takes this long is a hang (plain mode; AFL++ keeps its own time).
unsigned timeout_seconds() {
  const char* v = std::getenv("KVQ_FUZZ_TIMEOUT");
  if (v == nullptr) return 20;
  return static_cast<unsigned>(std::strtoul(v, nullptr, 10));
}

void on_alarm(int) {
  static const char msg[] = "kvq_fuzz: run timed out\n";
  [[maybe_unused]] auto r = write(2, msg, sizeof msg - 1);
  std::abort();
}

int run_paths(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      std::vector<std::filesystem::path> inside;
      for (const auto& e : std::filesystem::directory_iterator(arg, ec)) {
        if (e.is_regular_file()) inside.push_back(e.path());
      }
      std::sort(inside.begin(), inside.end());
      if (inside.empty()) {
        std::fprintf(stderr, "kvq_fuzz: %s holds no files\n", argv[i]);
        return 2;
      }
      files.insert(files.end(), inside.begin(), inside.end());
    } else {
      files.push_back(arg);
    }
  }
  std::signal(SIGALRM, on_alarm);
  const unsigned timeout = timeout_seconds();
  std::vector<std::uint8_t> bytes;
  for (const auto& f : files) {
    if (!read_file(f, bytes)) {
      std::fprintf(stderr, "kvq_fuzz: cannot read %s\n", f.c_str());
      return 2;
    }
    const std::string name = f.string();
    g_current = name.c_str();
    alarm(timeout);
    run_input(bytes.data(), bytes.size());
    alarm(0);
    if (std::getenv("KVQ_FUZZ_VERBOSE") != nullptr) {
      std::fprintf(stderr, "kvq_fuzz: %s: %zu bytes, peak %zu heap bytes\n", g_current,
                   bytes.size(), g_peak - g_baseline);
    }
  }
  g_current = "<input>";
  std::fprintf(stderr, "kvq_fuzz: %zu inputs passed\n", files.size());
  return 0;
}

// fuzz_<name> runs harness <name>; a program of one harness runs it by any
// name.
const kvq_fuzz::Harness* pick_harness(const char* argv0) {
  const std::string called = std::filesystem::path(argv0 == nullptr ? "" : argv0).filename();
  const std::string name = called.starts_with("fuzz_") ? called.substr(5) : called;
  for (std::size_t i = 0; i < kvq_fuzz_harness_count; ++i) {
    if (name == kvq_fuzz_harnesses[i].name) return kvq_fuzz_harnesses[i].harness;
  }
  if (kvq_fuzz_harness_count == 1) return kvq_fuzz_harnesses[0].harness;
  std::fprintf(stderr, "kvq_fuzz: %s names no harness of this program; run it as fuzz_<name>:\n",
               called.c_str());
  for (std::size_t i = 0; i < kvq_fuzz_harness_count; ++i) {
    std::fprintf(stderr, "  %s\n", kvq_fuzz_harnesses[i].name);
  }
  return nullptr;
}

int run_stdin() {
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  run_input(bytes.data(), bytes.size());
  return 0;
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n, 0); }
void* operator new[](std::size_t n) { return counted_alloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
  return counted_alloc(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return counted_alloc(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n, 0);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

#if defined(KVQ_FUZZ_PERSISTENT) && defined(__AFL_FUZZ_TESTCASE_LEN)
__AFL_FUZZ_INIT();
#endif

int main(int argc, char** argv) {
  g_harness = pick_harness(argc > 0 ? argv[0] : nullptr);
  if (g_harness == nullptr) return 2;
#if defined(KVQ_FUZZ_PERSISTENT) && defined(__AFL_FUZZ_TESTCASE_LEN)
  if (argc < 2) {
    __AFL_INIT();
    const unsigned char* buf = __AFL_FUZZ_TESTCASE_BUF;
    while (__AFL_LOOP(10000)) {
      run_input(buf, static_cast<std::size_t>(__AFL_FUZZ_TESTCASE_LEN));
    }
    return 0;
  }
#endif
  if (argc < 2) return run_stdin();
  return run_paths(argc, argv);
}
