// The logging facility.
//
// Severity flags: error 1, warning 2, info 4, debug 8, verbose 16. Every call site logs at all
// flags (filtering happens in the outputs only). Error lines are written synchronously: the call
// returns after every output has the line. All other lines go through one background writer, in
// order; Log::flush() waits until it has written everything queued so far. The writer hands
// its lines on to the outputs' files as soon as it has caught up, so a killed process loses at
// most the lines of the last moment. Each value of a line is capped (kLogValueLimit), and so is
// the whole line (kLogLineLimit).
//
// Outputs are added with a mask of the flags they take. The system log takes everything
// (mask 31); the rolling file output's mask comes from the "LogLevel" setting. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Foundation/Format.h"

namespace foundation {

enum LogFlag : unsigned {
  LogFlagError = 1,
  LogFlagWarning = 2,
  LogFlagInfo = 4,
  LogFlagDebug = 8,
  LogFlagVerbose = 16,
};
inline constexpr unsigned LogMaskAll = 31;
inline constexpr std::size_t kLogLineLimit = 4 * kLogValueLimit;

struct LogLine {
  LogFlag flag;
  std::string file;      // source file name, without folders
  std::string function;  // operation name
  int line = 0;
  double timestamp = 0;  // seconds since 1970
  std::string message;
};

// One place lines are written to.
class LogOutput {
 public:
  virtual ~LogOutput() = default;
  virtual void write(const LogLine& line) = 0;
  virtual void flush() {}
};

class Log {
 public:
  static void write(LogFlag flag, const char* file, const char* prettyFunction, int line,
                    std::string message);
  static void addOutput(std::shared_ptr<LogOutput> output, unsigned mask);
  static void removeOutput(const std::shared_ptr<LogOutput>& output);
  static void removeAllOutputs();
  // Waits until every line logged before the call has reached the outputs.
  static void flush();

  // The platform's system log (syslog, identity = program name).
  static std::shared_ptr<LogOutput> makeSystemLogOutput();
  // One line straight to the system log, bypassing the facility and its outputs (for the few
  // lines that must reach the system log whatever the facility is set up to do).
  static void writeToSystemLog(const std::string& line);
  // A file output in folder that starts a new file every rollSeconds and keeps at most
  // maxFiles files (the oldest are deleted). Files are named "<prefix> <date-time>.log".
  static std::shared_ptr<LogOutput> makeRollingFileOutput(const std::string& folder,
                                                          double rollSeconds, unsigned maxFiles,
                                                          const std::string& prefix);
};

// Keeps every line it receives; for tests and tools that must see what was logged.
class LogCapture : public LogOutput {
 public:
  void write(const LogLine& line) override;
  std::vector<LogLine> lines() const;
  std::vector<std::string> messages() const;  // flushes the facility first
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// RAII helper for tests: adds a capture for all flags and removes it again.
class ScopedLogCapture {
 public:
  // Lines still queued from before are written out first, so they never show up here.
  ScopedLogCapture() : capture_(std::make_shared<LogCapture>()) {
    Log::flush();
    Log::addOutput(capture_, LogMaskAll);
  }
  ~ScopedLogCapture() { Log::removeOutput(capture_); }
  std::vector<std::string> messages() const { return capture_->messages(); }
  std::vector<LogLine> lines() const {
    Log::flush();
    return capture_->lines();
  }
  void clear() {
    Log::flush();
    capture_->clear();
  }

 private:
  std::shared_ptr<LogCapture> capture_;
};

}  // namespace foundation

#define NP_LOG_AT(flag, ...)                                                \
  ::foundation::Log::write((flag), __FILE__, __PRETTY_FUNCTION__, __LINE__, \
                           ::foundation::formatLogMessage(__VA_ARGS__))
#define NPLogError(...) NP_LOG_AT(::foundation::LogFlagError, __VA_ARGS__)
#define NPLogWarn(...) NP_LOG_AT(::foundation::LogFlagWarning, __VA_ARGS__)
#define NPLogInfo(...) NP_LOG_AT(::foundation::LogFlagInfo, __VA_ARGS__)
#define NPLogDebug(...) NP_LOG_AT(::foundation::LogFlagDebug, __VA_ARGS__)
#define NPLogVerbose(...) NP_LOG_AT(::foundation::LogFlagVerbose, __VA_ARGS__)
// The full name of the enclosing operation, for the "%s" of log formats.
#define NP_FUNCTION (::foundation::operationName(__PRETTY_FUNCTION__))
