#include "platform/thread.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mivo::platform {

struct NamedThread::Impl {
  pthread_t id{};
  bool live = false;
};

NamedThread::NamedThread(NamedThread&&) noexcept = default;
NamedThread& NamedThread::operator=(NamedThread&& o) noexcept {
  if (this != &o) {
    if (joinable()) detach();
    impl_ = std::move(o.impl_);
  }
  return *this;
}
NamedThread::~NamedThread() {
  if (joinable()) detach();
}
bool NamedThread::joinable() const { return impl_ && impl_->live; }
void NamedThread::join() {
  if (!joinable()) return;
  pthread_join(impl_->id, nullptr);
  impl_->live = false;
}
void NamedThread::detach() {
  if (!joinable()) return;
  pthread_detach(impl_->id);
  impl_->live = false;
}

namespace {
std::atomic<size_t> running{0};
struct Start {
  std::string name;
  std::function<void()> body;
};
void* thread_main(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
  start.reset();  // the body's captures go before the thread counts as done
  running.fetch_sub(1);
  return nullptr;
}
}  // namespace

std::expected<NamedThread, std::string> spawn_thread(std::string name, std::function<void()> body,
                                                     size_t stack_size) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size > 0) {
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    if (rc != 0) {
      pthread_attr_destroy(&attr);
      return std::unexpected(std::string(std::strerror(rc)));
    }
  }
  auto* start = new Start{std::move(name), std::move(body)};
  running.fetch_add(1);
  NamedThread t;
  t.impl_ = std::make_unique<NamedThread::Impl>();
  int rc = pthread_create(&t.impl_->id, &attr, thread_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    running.fetch_sub(1);
    return std::unexpected(std::string(std::strerror(rc)));
  }
  t.impl_->live = true;
  return t;
}

size_t running_threads() { return running.load(); }

void spawn_detached(std::string name, std::function<void()> body) {
  auto t = spawn_thread(std::move(name), std::move(body));
  if (!t) {
    std::fprintf(stderr, "[mivo-desktop] failed to spawn thread: %s\n", t.error().c_str());
    std::abort();
  }
  t->detach();
}

}  // namespace mivo::platform
