#pragma once

// The structured log: level, target (the module's namespace path), message and
// named fields, one line per event.
//
// Each source file declares its target once, at namespace scope:
//
//   KVQ_LOG_TARGET("kvq_formats::bigf");
//
//   KVQ_INFO("archive opened", field("entries", count), field("path", display(path)));
//   KVQ_WARN("music unavailable");
//   KVQ_DEBUG(fmt::format("block {} decoded", index));
//
// or names a target on the spot: KVQ_LOG_INFO("open_driftmoor::diag", "start").
//
// The macros test the level first and evaluate the message and the fields only
// when the event passes the filter, so hot paths may log freely. Inside the
// macros `field` and `display` name kvq_base::log::field and ::display.
// Field values print as: texts in double quotes with escapes, numbers and bools
// plain, std::optional as Some(...) or None, display(v) plain without quotes,
// anything else through {fmt}.
//
// Lines go to every installed Sink under one lock; a sink that writes to the
// standard error stream is installed from the start, others (the log file) are
// added with add_sink. Sinks must not log.
//
// The filter comes from KVQ_LOG, read once: comma-separated directives, a
// level ("info") or target=level ("kvq_formats=debug"). A target directive
// covers that module and every module below it; the longest matching target
// wins, else the bare level, else info. Levels: off, error, warn, info, debug,
// trace, in any case. A value that does not parse as a whole means "info".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

namespace kvq_base::log {

// Lower values are more severe; an event passes a LevelFilter when its level
// is at most the filter's.
enum class Level : std::uint8_t { Error = 1, Warn, Info, Debug, Trace };
enum class LevelFilter : std::uint8_t { Off = 0, Error, Warn, Info, Debug, Trace };

constexpr bool passes(Level level, LevelFilter filter) noexcept {
  return static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(filter);
}

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level) noexcept;

// "off", "error", "warn", "info", "debug", "trace" in any case.
std::optional<LevelFilter> parse_level_filter(std::string_view text) noexcept;

class Filter {
 public:
  Filter() = default;  // "info"

  // A value that does not parse (or is empty) gives the default filter.
  static Filter parse(std::string_view directives);
  static std::optional<Filter> try_parse(std::string_view directives);
  // From KVQ_LOG of the real environment.
  static Filter from_environment();

  LevelFilter level_for(std::string_view target) const noexcept;
  bool enabled(Level level, std::string_view target) const noexcept {
    return passes(level, level_for(target));
  }
  // The most verbose level any target can get.
  LevelFilter max_level() const noexcept;

 private:
  struct Directive {
    std::string target;
    LevelFilter level;
  };
  LevelFilter default_level_ = LevelFilter::Info;
  std::vector<Directive> targets_;  // longest target first
};

// A named field with its value already rendered.
struct Field {
  std::string_view name;
  std::string value;
};

// Marks a value for plain display: display(path) prints the text without
// quotes. Holds a reference; use it inside the log call.
template <class T>
struct Display {
  const T& value;
};
template <class T>
Display<T> display(const T& value) {
  return Display<T>{value};
}

// The text in double quotes, with \" \\ \n \r \t \0 and \u{..} escapes.
std::string quoted(std::string_view text, char quote = '"');

namespace detail {
template <class T>
struct IsDisplay : std::false_type {};
template <class T>
struct IsDisplay<Display<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <class T>
std::string render(const T& value) {
  if constexpr (detail::IsDisplay<T>::value) {
    return fmt::format("{}", value.value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, char>) {
    return quoted(std::string_view(&value, 1), '\'');
  } else if constexpr (std::is_arithmetic_v<T>) {
    return fmt::format("{}", value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return quoted(std::string_view(value));
  } else if constexpr (detail::IsOptional<T>::value) {
    return value ? "Some(" + render(*value) + ")" : std::string("None");
  } else {
    static_assert(fmt::is_formattable<T>::value, "log field value has no rendering");
    return fmt::format("{}", value);
  }
}

template <class T>
Field field(std::string_view name, const T& value) {
  return Field{name, render(value)};
}

// One event as a line, with its final line feed:
// "2024-05-01T12:00:00.000000Z  INFO kvq_formats::bigf: opened entries=3\n"
std::string format_line(std::chrono::system_clock::time_point time, Level level,
                        std::string_view target, std::string_view message,
                        std::span<const Field> fields);

class Sink {
 public:
  virtual ~Sink() = default;
  // One whole line with its line feed; errors are the sink's to ignore.
  virtual void write(std::string_view line) = 0;
};

void add_sink(std::shared_ptr<Sink> sink);
void remove_sink(const std::shared_ptr<Sink>& sink);

// Replaces the process-wide filter (built from KVQ_LOG on first use).
void set_filter(Filter filter);

namespace detail {
// The most verbose level of the process-wide filter; 0xFF until it is built.
inline std::atomic<std::uint8_t> max_level{0xFF};
bool enabled_for_target(Level level, std::string_view target) noexcept;
}  // namespace detail

// Whether the process-wide filter lets this event through.
inline bool enabled(Level level, std::string_view target) noexcept {
  if (static_cast<std::uint8_t>(level) > detail::max_level.load(std::memory_order_relaxed)) {
    return false;
  }
  return detail::enabled_for_target(level, target);
}

// Formats the event at the current time and hands it to every sink. Does not
// test the filter; the macros do that first.
void emit(Level level, std::string_view target, std::string_view message,
          std::span<const Field> fields);
inline void emit(Level level, std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields) {
  emit(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

}  // namespace kvq_base::log

#define KVQ_LOG_TARGET(name) \
  [[maybe_unused]] constexpr ::std::string_view kvq_log_target { name }

// A unity build defines KVQ_UNITY_ID anew for each source it merges, so that
// each source's target has a name of its own; file by file the name is the
// same everywhere.
#define KVQ_LOG_CAT2_(a, b) a##b
#define KVQ_LOG_CAT_(a, b) KVQ_LOG_CAT2_(a, b)
#define kvq_log_target KVQ_LOG_CAT_(kvq_log_target_, KVQ_UNITY_ID)

#define KVQ_LOG(level, target, message, ...)                            \
  do {                                                                  \
    if (::kvq_base::log::enabled((level), (target))) {                  \
      using ::kvq_base::log::display;                                   \
      using ::kvq_base::log::field;                                     \
      ::kvq_base::log::emit((level), (target), (message), {__VA_ARGS__}); \
    }                                                                   \
  } while (0)

#define KVQ_LOG_TRACE(...) KVQ_LOG(::kvq_base::log::Level::Trace, __VA_ARGS__)
#define KVQ_LOG_DEBUG(...) KVQ_LOG(::kvq_base::log::Level::Debug, __VA_ARGS__)
#define KVQ_LOG_INFO(...) KVQ_LOG(::kvq_base::log::Level::Info, __VA_ARGS__)
#define KVQ_LOG_WARN(...) KVQ_LOG(::kvq_base::log::Level::Warn, __VA_ARGS__)
#define KVQ_LOG_ERROR(...) KVQ_LOG(::kvq_base::log::Level::Error, __VA_ARGS__)

#define KVQ_TRACE(...) KVQ_LOG_TRACE(kvq_log_target, __VA_ARGS__)
#define KVQ_DEBUG(...) KVQ_LOG_DEBUG(kvq_log_target, __VA_ARGS__)
#define KVQ_INFO(...) KVQ_LOG_INFO(kvq_log_target, __VA_ARGS__)
#define KVQ_WARN(...) KVQ_LOG_WARN(kvq_log_target, __VA_ARGS__)
#define KVQ_ERROR(...) KVQ_LOG_ERROR(kvq_log_target, __VA_ARGS__)
