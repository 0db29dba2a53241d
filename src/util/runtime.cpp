#include "util/runtime.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

namespace tevra::util {

std::string describe_panic(std::uint64_t task_id, const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::string quoted = "\"";
    for (const char c : std::string_view(e.what())) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
    return "task " + std::to_string(task_id) + " panicked with message " + quoted;
  } catch (...) {
  }
  return "task " + std::to_string(task_id) + " panicked";
}

std::string describe_cancel(std::uint64_t task_id) {
  return "task " + std::to_string(task_id) + " was cancelled";
}

Runtime::Runtime(std::size_t worker_threads, std::size_t blocking_threads)
    : workers_(worker_threads), blocking_(blocking_threads) {}

Runtime::~Runtime() {
  workers_.join();
  blocking_.join();
}

std::unique_ptr<Runtime> Runtime::for_this_machine() {
  const std::size_t cores = std::max(2U, std::thread::hardware_concurrency());
  return std::make_unique<Runtime>(cores, 64);
}

void Runtime::spawn(std::function<void()> task) {
  boost::asio::post(workers_, std::move(task));
}

std::shared_ptr<Semaphore> Semaphore::create(std::size_t permits) {
  return std::shared_ptr<Semaphore>(new Semaphore(permits));
}

Semaphore::Permit Semaphore::acquire() {
  // Permits this thread gave back inside a grant go to the earlier waiters first; waiting
  // with them still undelivered would wait for ever.
  hand_on_returned();
  std::unique_lock lock(mutex_);
  if (available_ > 0 && waiters_.empty()) {
    --available_;
    return Permit(shared_from_this());
  }
  bool woken = false;
  waiters_.push_back(Waiter{nullptr, &woken});
  wake_.wait(lock, [&] { return woken; });
  return Permit(shared_from_this());
}

std::optional<Semaphore::Permit> Semaphore::try_acquire() {
  hand_on_returned();
  std::lock_guard lock(mutex_);
  if (available_ == 0 || !waiters_.empty()) return std::nullopt;
  --available_;
  return Permit(shared_from_this());
}

void Semaphore::acquire_async(std::function<void(Permit)> granted) {
  {
    std::lock_guard lock(mutex_);
    if (available_ == 0 || !waiters_.empty()) {
      waiters_.push_back(Waiter{std::move(granted), nullptr});
      return;
    }
    --available_;
  }
  granted(Permit(shared_from_this()));
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

std::size_t Semaphore::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

namespace {

// The semaphores this thread is handing permits on from, each with the permits given back to
// it meanwhile on this same thread.
struct GrantFrame {
  const Semaphore* owner;
  std::size_t returned;
};
thread_local std::vector<GrantFrame> t_grant_frames;

std::optional<std::size_t> grant_frame_of(const Semaphore* semaphore) {
  for (std::size_t i = 0; i < t_grant_frames.size(); ++i) {
    if (t_grant_frames[i].owner == semaphore) return i;
  }
  return std::nullopt;
}

}  // namespace

void Semaphore::give_back() {
  // A waiter's grant that gives its permit straight back would, if the next grant ran inside
  // it, nest one call per waiter and overflow the stack on a long queue. The outermost call on
  // this thread hands the returned permits on in a loop instead.
  if (const auto frame = grant_frame_of(this)) {
    t_grant_frames[*frame].returned += 1;
    return;
  }
  t_grant_frames.push_back({this, 1});
  struct PopFrame {
    ~PopFrame() { t_grant_frames.pop_back(); }
  } pop_frame;
  hand_on(t_grant_frames.size() - 1);
}

void Semaphore::hand_on_returned() {
  if (const auto frame = grant_frame_of(this); frame && t_grant_frames[*frame].returned > 0) {
    hand_on(*frame);
  }
}

void Semaphore::hand_on(std::size_t frame) {
  std::exception_ptr failure;
  while (t_grant_frames[frame].returned > 0) {
    t_grant_frames[frame].returned -= 1;
    std::function<void(Permit)> granted;
    {
      std::lock_guard lock(mutex_);
      if (waiters_.empty()) {
        ++available_;
        continue;
      }
      Waiter next = std::move(waiters_.front());
      waiters_.pop_front();
      if (next.woken) {
        // The permit passes straight to the blocked waiter.
        *next.woken = true;
        wake_.notify_all();
        continue;
      }
      granted = std::move(next.granted);
    }
    // A grant that throws must not strand the waiters behind it.
    try {
      granted(Permit(shared_from_this()));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tevra::util
