// The asynchronous runtime: worker threads for command tasks, a separate blocking pool for
// work that may wait on the disk or a child process, join handles and counting semaphores.
#pragma once

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "util/result.h"

namespace tevra::util {

// Why a job ended without a value, in the runtime's words ("task 3 panicked with message ...").
struct TaskFailure {
  std::string text;
};

template <class T>
using TaskOutcome = Result<T, TaskFailure>;

std::string describe_panic(std::uint64_t task_id, const std::exception_ptr& error);
std::string describe_cancel(std::uint64_t task_id);

namespace detail {

template <class T>
struct JoinState {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<TaskOutcome<T>> outcome;
  std::function<void(TaskOutcome<T>)> continuation;
  boost::asio::thread_pool* continuation_pool = nullptr;
  std::uint64_t id = 0;

  void complete(TaskOutcome<T> result) {
    std::function<void(TaskOutcome<T>)> next;
    {
      std::lock_guard lock(mutex);
      if (continuation) {
        next = std::move(continuation);
      } else {
        outcome = std::move(result);
        done.notify_all();
        return;
      }
    }
    boost::asio::post(*continuation_pool,
                      [next = std::move(next), result = std::move(result)]() mutable {
                        next(std::move(result));
                      });
  }
};

template <class F>
using job_result_t =
    std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, Unit, std::invoke_result_t<F>>;

}  // namespace detail

// The handle of one blocking job. Either `then` or `join` is used, once.
template <class T>
class JoinHandle {
 public:
  explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> state) : state_(std::move(state)) {}

  std::uint64_t id() const { return state_->id; }

  // Runs `next` on a worker thread once the job has ended; the caller does not wait.
  void then(std::function<void(TaskOutcome<T>)> next) {
    std::optional<TaskOutcome<T>> ready;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->outcome) {
        ready = std::move(state_->outcome);
        state_->outcome.reset();
      } else {
        state_->continuation = std::move(next);
        return;
      }
    }
    boost::asio::post(*state_->continuation_pool,
                      [next = std::move(next), result = std::move(*ready)]() mutable {
                        next(std::move(result));
                      });
  }

  // Blocks the calling thread until the job has ended.
  TaskOutcome<T> join() {
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [&] { return state_->outcome.has_value(); });
    TaskOutcome<T> result = std::move(*state_->outcome);
    state_->outcome.reset();
    return result;
  }

 private:
  std::shared_ptr<detail::JoinState<T>> state_;
};

class Runtime {
 public:
  Runtime(std::size_t worker_threads, std::size_t blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Sized for this machine: a worker per processor, a generous blocking pool.
  static std::unique_ptr<Runtime> for_this_machine();

  // Runs a task on a worker thread.
  void spawn(std::function<void()> task);

  // Runs a job that may block on the blocking pool. An exception escaping the job becomes a
  // TaskFailure, the way a panicking task is reported.
  template <class F>
  JoinHandle<detail::job_result_t<F>> spawn_blocking(F&& job) {
    using T = detail::job_result_t<F>;
    auto state = std::make_shared<detail::JoinState<T>>();
    state->id = next_task_id();
    state->continuation_pool = &workers_;
    boost::asio::post(blocking_, [state, job = std::forward<F>(job)]() mutable {
      try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
          job();
          state->complete(TaskOutcome<T>(Unit{}));
        } else {
          state->complete(TaskOutcome<T>(job()));
        }
      } catch (...) {
        state->complete(
            TaskOutcome<T>(Err{TaskFailure{describe_panic(state->id, std::current_exception())}}));
      }
    });
    return JoinHandle<T>(std::move(state));
  }

  std::uint64_t next_task_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }

 private:
  boost::asio::thread_pool workers_;
  boost::asio::thread_pool blocking_;
  std::atomic<std::uint64_t> next_id_{1};
};

// A counting semaphore that grants permits in the order they were asked for.
class Semaphore : public std::enable_shared_from_this<Semaphore> {
 public:
  class Permit {
   public:
    Permit() = default;
    explicit Permit(std::shared_ptr<Semaphore> owner) : owner_(std::move(owner)) {}
    Permit(Permit&& other) noexcept : owner_(std::move(other.owner_)) {}
    Permit& operator=(Permit&& other) noexcept {
      if (this != &other) {
        release();
        owner_ = std::move(other.owner_);
      }
      return *this;
    }
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    void release() {
      if (owner_) std::exchange(owner_, nullptr)->give_back();
    }

   private:
    std::shared_ptr<Semaphore> owner_;
  };

  static std::shared_ptr<Semaphore> create(std::size_t permits);

  // Blocks until a permit is granted.
  Permit acquire();
  std::optional<Permit> try_acquire();
  // Calls `granted` with the permit once it is this caller's turn; it may run at once on the
  // calling thread or later on the thread that released a permit.
  void acquire_async(std::function<void(Permit)> granted);

  std::size_t available() const;
  // How many callers wait for a permit.
  std::size_t waiting() const;

 private:
  explicit Semaphore(std::size_t permits) : available_(permits) {}
  void give_back();
  // Hands the permits given back on this thread during a grant on to the waiters, in order.
  void hand_on(std::size_t frame);
  void hand_on_returned();

  struct Waiter {
    std::function<void(Permit)> granted;  // empty for a blocking waiter
    bool* woken = nullptr;
  };

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t available_;
  std::deque<Waiter> waiters_;
};

}  // namespace tevra::util
