/*
 * Runs work on two thread pools and hands out counted permits in the order they were asked for.
 * Blocked threads and asynchronous callbacks wait in one queue. A permit that comes back goes
 * straight to the oldest waiter and raises the count only when nobody waits, so a newcomer cannot
 * overtake. Callbacks are called with the lock released.
 */
#include "shell/runtime.h"

#include <algorithm>
#include <thread>

namespace tevra::shell {

// Rethrows the error to reach its message. A null error, or one not derived from std::exception,
// falls through to the text without a message. Task 7 failing with bad "x" gives: task 7 panicked
// with message "bad \"x\"".
std::string describe_panic(std::uint64_t task_id, std::exception_ptr error) {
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
  // hardware_concurrency may answer 0 when the count is unknown; the lower bound keeps at least
  // two workers.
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
  std::unique_lock lock(mutex_);
  if (available_ > 0 && waiters_.empty()) {
    --available_;
    return Permit(shared_from_this());
  }
  bool woken = false;
  // The queue points at a flag on this thread's stack. It stays valid because the wait below ends
  // only once give_back has set it, under the same lock.
  waiters_.push_back(Waiter{nullptr, &woken});
  wake_.wait(lock, [&] { return woken; });
  return Permit(shared_from_this());
}

std::optional<Semaphore::Permit> Semaphore::try_acquire() {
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
  // The lock is released by now, so the callback may use this semaphore itself without deadlock.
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

void Semaphore::give_back() {
  std::function<void(Permit)> granted;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      ++available_;
      return;
    }
    Waiter next = std::move(waiters_.front());
    waiters_.pop_front();
    if (next.woken) {
      // The permit passes straight to the blocked waiter.
      *next.woken = true;
      // Blocked waiters share one condition variable, so all are woken and each checks its own
      // flag; waking just one could pick the wrong thread.
      wake_.notify_all();
      return;
    }
    granted = std::move(next.granted);
  }
  granted(Permit(shared_from_this()));
}

}  // namespace tevra::shell
