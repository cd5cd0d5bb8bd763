#pragma once
// Named threads with an explicit stack size, on pthreads (std::thread cannot set
// either). A thread that cannot be started is reported as text, never thrown.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace mivo::platform {

class NamedThread {
 public:
  NamedThread() = default;
  NamedThread(NamedThread&&) noexcept;
  NamedThread& operator=(NamedThread&&) noexcept;
  ~NamedThread();  // detaches a thread that was neither joined nor detached

  bool joinable() const;
  void join();
  void detach();

 private:
  friend std::expected<NamedThread, std::string> spawn_thread(std::string, std::function<void()>, size_t);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Starts body on a new thread called name (cut to the 15 bytes Linux allows).
// stack_size 0 keeps the system default.
std::expected<NamedThread, std::string> spawn_thread(std::string name, std::function<void()> body,
                                                     size_t stack_size = 0);

// Threads started here whose bodies have not returned yet (tests wait for their
// workers before tearing a simulated application down).
size_t running_threads();

// Fire-and-forget worker; failing to start one is unrecoverable ("failed to spawn thread").
void spawn_detached(std::string name, std::function<void()> body);

}  // namespace mivo::platform
