/*
 * Formats log events as text with a UTC time stamp and hands them to a shared list of sinks, with
 * a filter that sets levels per module path. The filter and the sinks live in one process-wide
 * State, built on first use from a stderr sink and the KVQ_LOG environment variable. Filter checks
 * read an atomically replaced snapshot, while adding, removing and writing to sinks take the sink
 * lock. emit does not consult the filter itself, so the check belongs before the call.
 */
#include "kvq_base/log.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>

namespace kvq_base::log {
namespace {

// The position of a name is cast straight to LevelFilter, so this order must match the enum's
// values.
constexpr std::array<std::string_view, 6> kFilterNames = {"off",  "error", "warn",
                                                          "info", "debug", "trace"};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The result is a view into the caller's text, so it lives no longer than that text.
std::string_view trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A module path: identifiers joined by "::".
bool valid_target(std::string_view target) {
  while (true) {
    auto end = target.find("::");
    std::string_view segment = target.substr(0, end);
    // Catches an empty target, a leading "::" and a trailing one: "a::" leaves "" for the second
    // round.
    if (segment.empty()) return false;
    for (char c : segment) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_';
      if (!ok) return false;
    }
    if (end == std::string_view::npos) return true;
    target.remove_prefix(end + 2);
  }
}

// `target` names `module` or a module below it.
bool covers(std::string_view target, std::string_view module) {
  // A bare prefix is not enough: "kvq_formats" covers "kvq_formats::bigf" but not "kvq_formatsx",
  // whose remainder "x" does not start with "::".
  if (!module.starts_with(target)) return false;
  return module.size() == target.size() || module.substr(target.size()).starts_with("::");
}

class StderrSink final : public Sink {
 public:
  void write(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
};

struct State {
  std::atomic<std::shared_ptr<const Filter>> filter;
  std::mutex sinks_mutex;
  std::vector<std::shared_ptr<Sink>> sinks;

  // Calls install on itself directly; going through state() here would re-enter the initialization
  // of the static that is being built.
  State() {
    sinks.push_back(std::make_shared<StderrSink>());
    install(Filter::from_environment());
  }

  void install(Filter next) {
    // Read before next is moved from. The filter and this number are stored separately, so another
    // thread can briefly see the new filter with the old maximum.
    auto max = static_cast<std::uint8_t>(next.max_level());
    filter.store(std::make_shared<const Filter>(std::move(next)));
    detail::max_level.store(max, std::memory_order_relaxed);
  }
};

State& state() {
  static State instance;
  return instance;
}

// Set while this thread hands a line to the sinks: a sink that logs would
// otherwise deadlock on the sink lock.
thread_local bool writing = false;

}  // namespace

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?";
}

std::optional<LevelFilter> parse_level_filter(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kFilterNames.size(); ++i) {
    if (equals_ignoring_case(text, kFilterNames[i])) return static_cast<LevelFilter>(i);
  }
  return std::nullopt;
}

// Parsing is all or nothing: one bad part rejects the whole text. A part without "=" sets the
// default level, and one with "=" sets the level of a module path, so in "error,error=warn" the
// second "error" is a target. Empty parts are skipped, which allows a trailing comma.
std::optional<Filter> Filter::try_parse(std::string_view directives) {
  Filter filter;
  bool any = false;
  while (true) {
    auto comma = directives.find(',');
    std::string_view part = trim(directives.substr(0, comma));
    if (!part.empty()) {
      auto equals = part.find('=');
      if (equals == std::string_view::npos) {
        auto level = parse_level_filter(part);
        if (!level) return std::nullopt;
        filter.default_level_ = *level;
      } else {
        std::string_view target = trim(part.substr(0, equals));
        auto level = parse_level_filter(trim(part.substr(equals + 1)));
        if (!level || !valid_target(target)) return std::nullopt;
        auto same = std::find_if(filter.targets_.begin(), filter.targets_.end(),
                                 [&](const Directive& d) { return d.target == target; });
        // A repeated target replaces the earlier level, so the last one wins and each target is
        // stored once.
        if (same != filter.targets_.end()) {
          same->level = *level;
        } else {
          filter.targets_.push_back(Directive{std::string(target), *level});
        }
      }
      any = true;
    }
    if (comma == std::string_view::npos) break;
    directives.remove_prefix(comma + 1);
  }
  if (!any) return std::nullopt;
  // Longest target first, because level_for stops at the first match. With
  // "kvq_formats=error,kvq_formats::bigf=trace", a line from kvq_formats::bigf::dir must meet the
  // trace entry before the error one.
  std::stable_sort(filter.targets_.begin(), filter.targets_.end(),
                   [](const Directive& a, const Directive& b) {
                     return a.target.size() > b.target.size();
                   });
  return filter;
}

Filter Filter::parse(std::string_view directives) {
  auto filter = try_parse(directives);
  return filter ? std::move(*filter) : Filter();
}

Filter Filter::from_environment() {
  const char* value = std::getenv("KVQ_LOG");
  return value ? parse(value) : Filter();
}

LevelFilter Filter::level_for(std::string_view target) const noexcept {
  for (const auto& directive : targets_) {
    if (covers(directive.target, target)) return directive.level;
  }
  return default_level_;
}

LevelFilter Filter::max_level() const noexcept {
  // The most verbose level any target could get: "warn,kvq_formats=trace" gives trace, though the
  // default is warn.
  LevelFilter max = default_level_;
  for (const auto& directive : targets_) max = std::max(max, directive.level);
  return max;
}

std::string quoted(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        // Just the quote character in use is escaped, so an apostrophe inside double quotes stays
        // as it is.
        if (c == quote) {
          out += '\\';
          out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += quote;
  return out;
}

namespace {

// The line in `out`, replacing what it held.
void format_line_into(std::string& out, std::chrono::system_clock::time_point time, Level level,
                      std::string_view target, std::string_view message, std::span<const Field> fields) {
  using namespace std::chrono;
  // floor rounds down even for times before 1970, so the time within the day is not negative.
  auto day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss<microseconds> clock{floor<microseconds>(time - day)};
  out.clear();
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {:>5} {}: {}",
                 static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                 static_cast<unsigned>(date.day()), clock.hours().count(), clock.minutes().count(),
                 clock.seconds().count(), clock.subseconds().count(), level_name(level), target, message);
  for (const auto& f : fields) {
    out += ' ';
    out += f.name;
    out += '=';
    out += f.value;
  }
  out += '\n';
}

// Each thread formats its lines in one buffer that keeps its room, so a
// line allocates only when it is longer than every line before it. A line
// logged after the thread's buffer is gone (a destructor at exit) takes a
// string of its own.
thread_local bool line_buffer_gone = false;
struct LineBuffer {
  std::string text;
  // Sets a plain bool, which has no destructor of its own and can still be read by code that logs
  // later during thread exit.
  ~LineBuffer() { line_buffer_gone = true; }
};
thread_local LineBuffer line_buffer;
// A buffer grown past this by an outsized line is let go after it.
constexpr std::size_t kKeptLineRoom = 64 * 1024;
// The room a thread's first line gives the buffer: a line with a few
// listed fields (a race's result line) fits, so a thread's later lines,
// mid-race ones included, rarely grow it.
constexpr std::size_t kFirstLineRoom = 1024;

void write_to_sinks(std::string_view line) {
  State& s = state();
  std::lock_guard lock(s.sinks_mutex);
  // Declared after the lock, so the flag is cleared before the lock is released, and also when a
  // sink throws. Sinks run with the lock held, so a sink's write must not call add_sink or
  // remove_sink.
  struct Writing {
    Writing() { writing = true; }
    ~Writing() { writing = false; }
  } guard;
  for (const auto& sink : s.sinks) sink->write(line);
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point time, Level level,
                        std::string_view target, std::string_view message,
                        std::span<const Field> fields) {
  std::string line;
  format_line_into(line, time, level, target, message, fields);
  return line;
}

void add_sink(std::shared_ptr<Sink> sink) {
  State& s = state();
  std::lock_guard lock(s.sinks_mutex);
  s.sinks.push_back(std::move(sink));
}

void remove_sink(const std::shared_ptr<Sink>& sink) {
  State& s = state();
  std::lock_guard lock(s.sinks_mutex);
  // Matches by pointer; a sink that is not in the list is simply not found.
  std::erase(s.sinks, sink);
}

void set_filter(Filter filter) { state().install(std::move(filter)); }

bool detail::enabled_for_target(Level level, std::string_view target) noexcept {
  // The loaded shared pointer lives until the end of the expression, so the filter stays alive
  // even if another thread installs a new one meanwhile.
  return state().filter.load()->enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message,
          std::span<const Field> fields) {
  // Has to come before the buffer is touched: the sinks are still reading a view of it, and a
  // nested line would overwrite that text. The nested line is dropped.
  if (writing) return;
  const auto now = std::chrono::system_clock::now();
  if (line_buffer_gone) {
    std::string line;
    format_line_into(line, now, level, target, message, fields);
    write_to_sinks(line);
    return;
  }
  std::string& line = line_buffer.text;
  if (line.capacity() < kFirstLineRoom) line.reserve(kFirstLineRoom);
  format_line_into(line, now, level, target, message, fields);
  write_to_sinks(line);
  // clear() would keep the large allocation, so the buffer is swapped with an empty string; the
  // next line then reserves the usual room again.
  if (line.capacity() > kKeptLineRoom) std::string().swap(line);
}

}  // namespace kvq_base::log
