#include "Platform/Foundation/Log.h"

#include <fcntl.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/syslog_sink.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/Foundation/FileManager.h"

namespace fs = std::filesystem;

namespace foundation {

namespace {

const char* flagLetter(LogFlag f) {
  switch (f) {
    case LogFlagError:
      return "E";
    case LogFlagWarning:
      return "W";
    case LogFlagInfo:
      return "I";
    case LogFlagDebug:
      return "D";
    default:
      return "V";
  }
}

spdlog::level::level_enum spdLevel(LogFlag f) {
  switch (f) {
    case LogFlagError:
      return spdlog::level::err;
    case LogFlagWarning:
      return spdlog::level::warn;
    case LogFlagInfo:
      return spdlog::level::info;
    case LogFlagDebug:
      return spdlog::level::debug;
    default:
      return spdlog::level::trace;
  }
}

std::string baseName(const char* file) {
  std::string_view f(file ? file : "");
  auto slash = f.find_last_of('/');
  return std::string(slash == std::string_view::npos ? f : f.substr(slash + 1));
}

// Writes LogLines through an spdlog sink, so the outputs share spdlog's formatting and files.
class SinkOutput : public LogOutput {
 public:
  explicit SinkOutput(std::shared_ptr<spdlog::sinks::sink> sink) : sink_(std::move(sink)) {
    sink_->set_pattern("%Y-%m-%d %H:%M:%S.%e %v");
  }
  void write(const LogLine& line) override {
    std::string text = std::string("[") + flagLetter(line.flag) + "] " + line.message + " (" +
                       line.file + ":" + std::to_string(line.line) + " " + line.function + ")";
    spdlog::details::log_msg msg(spdlog::source_loc{}, "corvane", spdLevel(line.flag), text);
    auto secs = std::chrono::duration<double>(line.timestamp);
    msg.time = spdlog::log_clock::time_point(
        std::chrono::duration_cast<spdlog::log_clock::duration>(secs));
    sink_->log(msg);
  }
  void flush() override { sink_->flush(); }

 private:
  std::shared_ptr<spdlog::sinks::sink> sink_;
};

// A file sink that starts a new file every rollSeconds and keeps at most maxFiles files.
// File names carry their creation time ("<prefix> 2026-12-18--09-27-56.log"), which is what the
// age is read from, so rolling survives restarts: a new process goes on with the newest file
// while it is young enough.
class RollingFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  RollingFileSink(std::string folder, double rollSeconds, unsigned maxFiles, std::string prefix)
      : folder_(std::move(folder)),
        roll_(rollSeconds),
        max_(std::max(1u, maxFiles)),
        prefix_(std::move(prefix)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    double now = std::chrono::duration<double>(msg.time.time_since_epoch()).count();
    if (!out_.is_open() || now - openedAt_ >= roll_) open(now);
    if (!out_.is_open()) return;  // folder missing or not writable: the system log still works
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    out_.write(buf.data(), static_cast<std::streamsize>(buf.size()));
  }
  void flush_() override {
    if (out_.is_open()) out_.flush();
  }

 private:
  struct Existing {
    std::string path;
    double createdAt;
  };

  std::vector<Existing> existingFiles() const {
    std::vector<Existing> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder_, ec)) {
      std::string name = e.path().filename().string();
      if (name.rfind(prefix_ + " ", 0) != 0 || e.path().extension() != ".log") continue;
      std::string stamp = name.substr(prefix_.size() + 1, name.size() - prefix_.size() - 5);
      std::tm tm{};
      if (!strptime(stamp.c_str(), "%Y-%m-%d--%H-%M-%S", &tm)) continue;
      files.push_back({e.path().string(), static_cast<double>(timegm(&tm))});
    }
    std::sort(files.begin(), files.end(),
              [](const Existing& a, const Existing& b) { return a.path < b.path; });
    return files;
  }

  void open(double now) {
    if (out_.is_open()) out_.close();
    auto files = existingFiles();
    std::string path;
    // The newest file goes on while it is young; one that claims a time still to come is no
    // file of ours.
    if (!files.empty() && now - files.back().createdAt < roll_ && files.back().createdAt <= now &&
        openedAt_ == 0 && openOwn(files.back().path)) {
      path = files.back().path;
      openedAt_ = files.back().createdAt;
    } else {
      std::time_t t = static_cast<std::time_t>(now);
      std::tm tm{};
      gmtime_r(&t, &tm);
      char stamp[32];
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d--%H-%M-%S", &tm);
      path = folder_ + "/" + prefix_ + " " + stamp + ".log";
      openedAt_ = static_cast<double>(t);
      files.push_back({path, openedAt_});
      openOwn(path);
    }
    // Keep the newest max_ files (the one just opened among them).
    std::sort(files.begin(), files.end(),
              [](const Existing& a, const Existing& b) { return a.createdAt < b.createdAt; });
    std::error_code ec;
    while (files.size() > max_) {
      if (files.front().path != path) fs::remove(files.front().path, ec);
      files.erase(files.begin());
    }
  }

  // Opens out_ on path for appending, never through a link and only on a regular file of ours:
  // the folder may be open to others, who could plant a name there. The stream opens the very
  // file that was checked, through its descriptor.
  bool openOwn(const std::string& path) {
    int fd = FileManager::openOwnFile(path, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) return false;
    out_.open("/proc/self/fd/" + std::to_string(fd), std::ios::app | std::ios::binary);
    ::close(fd);
    return out_.is_open();
  }

  std::string folder_;
  double roll_;
  unsigned max_;
  std::string prefix_;
  std::ofstream out_;
  double openedAt_ = 0;
};

struct Registered {
  std::shared_ptr<LogOutput> output;
  unsigned mask;
};

// The facility's state: its outputs and the background writer of non-error lines.
class Facility {
 public:
  Facility() : worker_([this] { run(); }) {}
  ~Facility() {
    {
      std::lock_guard lock(queueMutex_);
      stopping_ = true;
    }
    queueCv_.notify_all();
    worker_.join();
  }

  void write(LogLine line) {
    if (line.flag == LogFlagError) {
      flush();  // keep the order of lines: everything queued before goes out first
      deliver(line);
      return;
    }
    {
      std::lock_guard lock(queueMutex_);
      if (!stopping_) {
        queue_.push_back(std::move(line));
        queueCv_.notify_all();
        return;
      }
    }
    deliver(line);
  }

  void flush() {
    std::unique_lock lock(queueMutex_);
    if (std::this_thread::get_id() == worker_.get_id()) return;
    std::uint64_t target = enqueued_ + queue_.size();
    doneCv_.wait(lock, [&] { return written_ >= target || stopping_; });
  }

  void add(std::shared_ptr<LogOutput> out, unsigned mask) {
    std::lock_guard lock(outputsMutex_);
    outputs_.push_back({std::move(out), mask});
  }
  void remove(const std::shared_ptr<LogOutput>& out) {
    flush();
    std::lock_guard lock(outputsMutex_);
    std::erase_if(outputs_, [&](const Registered& r) { return r.output == out; });
  }
  void removeAll() {
    flush();
    std::lock_guard lock(outputsMutex_);
    outputs_.clear();
  }

 private:
  void deliver(const LogLine& line) {
    std::lock_guard lock(outputsMutex_);
    for (auto& r : outputs_) {
      if (r.mask & line.flag) r.output->write(line);
    }
    if (line.flag == LogFlagError) {
      for (auto& r : outputs_) r.output->flush();
    }
  }

  void flushOutputs() {
    std::lock_guard lock(outputsMutex_);
    for (auto& r : outputs_) r.output->flush();
  }

  void run() {
    for (;;) {
      LogLine line;
      {
        std::unique_lock lock(queueMutex_);
        queueCv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        line = std::move(queue_.front());
        queue_.pop_front();
        ++enqueued_;
      }
      deliver(line);
      bool caughtUp;
      {
        std::lock_guard lock(queueMutex_);
        ++written_;
        caughtUp = queue_.empty();
      }
      // Once the queue is drained the lines go to the files: a crash or a kill loses nothing
      // already written, and a burst of lines still costs one flush.
      if (caughtUp) flushOutputs();
      doneCv_.notify_all();
    }
  }

  std::mutex outputsMutex_;
  std::vector<Registered> outputs_;

  std::mutex queueMutex_;
  std::condition_variable queueCv_, doneCv_;
  std::deque<LogLine> queue_;
  std::uint64_t enqueued_ = 0;  // lines taken off the queue
  std::uint64_t written_ = 0;   // lines delivered
  bool stopping_ = false;
  std::thread worker_;
};

Facility& facility() {
  static Facility f;
  return f;
}

}  // namespace

void Log::write(LogFlag flag, const char* file, const char* prettyFunction, int line,
                std::string message) {
  capLogValue(message, kLogLineLimit);
  LogLine l{
      flag,
      baseName(file),
      operationName(prettyFunction ? prettyFunction : ""),
      line,
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(),
      std::move(message)};
  facility().write(std::move(l));
}

void Log::addOutput(std::shared_ptr<LogOutput> output, unsigned mask) {
  facility().add(std::move(output), mask);
}
void Log::removeOutput(const std::shared_ptr<LogOutput>& output) {
  facility().remove(output);
}
void Log::removeAllOutputs() {
  facility().removeAll();
}
void Log::flush() {
  facility().flush();
}

std::shared_ptr<LogOutput> Log::makeSystemLogOutput() {
  auto sink = std::make_shared<spdlog::sinks::syslog_sink_mt>(program_invocation_short_name,
                                                              LOG_PID, LOG_USER, true);
  return std::make_shared<SinkOutput>(sink);
}

void Log::writeToSystemLog(const std::string& line) {
  syslog(LOG_USER | LOG_NOTICE, "%s", line.c_str());
}

std::shared_ptr<LogOutput> Log::makeRollingFileOutput(const std::string& folder, double rollSeconds,
                                                      unsigned maxFiles,
                                                      const std::string& prefix) {
  auto sink = std::make_shared<RollingFileSink>(folder, rollSeconds, maxFiles, prefix);
  return std::make_shared<SinkOutput>(sink);
}

void LogCapture::write(const LogLine& line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(line);
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::messages() const {
  Log::flush();
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& l : lines_) out.push_back(l.message);
  return out;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace foundation
