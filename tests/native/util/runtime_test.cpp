// The runtime: the texts of failed tasks, blocking jobs with their join handles, and the
// first-come-first-served semaphore.
#include "util/runtime.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace tevra::util {
namespace {

using namespace std::chrono_literals;

TEST(TaskFailureText, NamesTheTaskAndQuotesTheMessage) {
  struct Case {
    std::exception_ptr error;
    const char* expected;
  };
  // A quote or backslash inside the message gains a backslash, and an empty message still prints
  // its pair of quotes. A thrown int carries no message and a null exception_ptr holds no
  // exception, so for both the text ends after "panicked".
  const Case cases[] = {
      {std::make_exception_ptr(std::runtime_error("boom")),
       R"(task 7 panicked with message "boom")"},
      {std::make_exception_ptr(std::logic_error(R"(say "hi" \ ok)")),
       R"(task 7 panicked with message "say \"hi\" \\ ok")"},
      {std::make_exception_ptr(std::runtime_error("")), R"(task 7 panicked with message "")"},
      {std::make_exception_ptr(42), "task 7 panicked"},
      {nullptr, "task 7 panicked"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_panic(7, c.error), c.expected);
  EXPECT_EQ(describe_cancel(3), "task 3 was cancelled");
}

TEST(BlockingJobs, AnswerTheirValueOrTheirFailure) {
  Runtime runtime(2, 2);
  auto value = runtime.spawn_blocking([] { return 41 + 1; });
  auto nothing = runtime.spawn_blocking([] {});
  auto failing = runtime.spawn_blocking([]() -> int { throw std::runtime_error("disk gone"); });
  // Read before the handle is joined, because the expected failure text further down must carry
  // this same number.
  const auto failing_id = failing.id();
  EXPECT_LT(value.id(), nothing.id());
  EXPECT_LT(nothing.id(), failing_id);

  const auto answered = value.join();
  ASSERT_TRUE(answered.ok());
  EXPECT_EQ(*answered, 42);
  EXPECT_TRUE(nothing.join().ok());
  // The exception thrown inside the job does not escape from join(). It comes back as an error
  // outcome, with the job's own id in the text.
  const auto failed = failing.join();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text,
            "task " + std::to_string(failing_id) + " panicked with message \"disk gone\"");
}

TEST(BlockingJobs, ThenRunsOnAWorkerWhetherTheJobHasEndedOrNot) {
  Runtime runtime(1, 1);
  std::promise<void> release;
  // share() turns the move-only future into a copyable one, so the job can capture it by value and
  // the lambda stays copyable.
  auto gate = release.get_future().share();
  auto pending = runtime.spawn_blocking([gate] {
    gate.wait();
    return std::string("late");
  });
  std::promise<std::pair<std::string, std::thread::id>> late;
  // Attached while the job is still blocked on the gate, which makes this the case of a
  // continuation that has to wait for its job.
  pending.then([&late](TaskOutcome<std::string> done) {
    late.set_value({*done, std::this_thread::get_id()});
  });
  // Opening the gate any earlier would let the job end before then() is called, and the pending
  // case would no longer be certain to be covered.
  release.set_value();
  const auto [text, worker] = late.get_future().get();
  EXPECT_EQ(text, "late");
  EXPECT_NE(worker, std::this_thread::get_id());

  auto finished = runtime.spawn_blocking([] { return 5; });
  ASSERT_TRUE(finished.join().ok());  // the outcome is taken...
  auto early = runtime.spawn_blocking([] { return 6; });
  // If the job is slower than this pause, the test still passes; it then merely takes the pending
  // path again.
  std::this_thread::sleep_for(20ms);  // ...or ready before the continuation is attached
  std::promise<int> got;
  early.then([&got](TaskOutcome<int> done) { got.set_value(*done); });
  EXPECT_EQ(got.get_future().get(), 6);
}

TEST(BlockingJobs, TheRuntimeFinishesQueuedWorkBeforeItGoes) {
  // Declared outside the inner block because the jobs hold a reference to it, and they may still
  // run while the runtime is being destroyed.
  std::atomic<int> done{0};
  {
    Runtime runtime(1, 2);
    for (int i = 0; i < 50; ++i) {
      (void)runtime.spawn_blocking([&done] {
        std::this_thread::sleep_for(1ms);
        done += 1;
      });
    }
  }
  // The block has ended by now, so the destructor must have waited for all 50 jobs, including
  // those not yet started when it began.
  EXPECT_EQ(done, 50);
}

TEST(SemaphoreOrder, GrantsPermitsFirstComeFirstServed) {
  const auto semaphore = Semaphore::create(1);
  auto held = semaphore->acquire();
  EXPECT_EQ(semaphore->available(), 0U);
  EXPECT_FALSE(semaphore->try_acquire().has_value());

  std::mutex order_mutex;
  std::vector<std::string> order;
  // Notes come from several threads, so each push takes the mutex.
  const auto note = [&](std::string who) {
    std::lock_guard lock(order_mutex);
    order.push_back(std::move(who));
  };
  // A blocking waiter first, then two asynchronous ones, then another blocking one.
  std::thread first([&] {
    auto permit = semaphore->acquire();
    note("blocking 1");
  });
  while (semaphore->waiting() < 1) std::this_thread::yield();
  // A permit moved in here outlives the callback that received it, which is what keeps the later
  // waiters blocked.
  std::vector<Semaphore::Permit> kept;
  semaphore->acquire_async([&](Semaphore::Permit permit) {
    note("async 2");
    kept.push_back(std::move(permit));  // held until the test lets it go
  });
  // The permit is not stored, so it goes back as soon as the callback is done and the next waiter
  // can have it.
  semaphore->acquire_async([&](Semaphore::Permit) { note("async 3"); });
  // This thread asks only once three waiters are queued, which fixes its place as the fourth.
  std::thread fourth([&] {
    while (semaphore->waiting() < 3) std::this_thread::yield();
    auto permit = semaphore->acquire();
    note("blocking 4");
  });
  while (semaphore->waiting() < 4) std::this_thread::yield();
  // A caller that arrives now must queue as well, even at the moment a permit comes back.
  EXPECT_FALSE(semaphore->try_acquire().has_value());

  // The permit goes to "blocking 1", which gives it back at the end of its thread's lambda. "async
  // 2" gets it next and keeps it.
  held.release();
  first.join();
  // "async 2" holds its permit: nobody else gets one meanwhile.
  std::this_thread::sleep_for(20ms);
  {
    std::lock_guard lock(order_mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"blocking 1", "async 2"}));
  }
  // Destroying the stored permit gives it back, which lets "async 3" and then "blocking 4" run.
  kept.clear();
  fourth.join();
  // No lock is needed any more, since both threads have been joined.
  EXPECT_EQ(order, (std::vector<std::string>{"blocking 1", "async 2", "async 3", "blocking 4"}));
  EXPECT_EQ(semaphore->available(), 1U);
  EXPECT_EQ(semaphore->waiting(), 0U);
}

TEST(SemaphoreOrder, CountsSeveralPermitsAndMovedPermitsReleaseOnce) {
  const auto semaphore = Semaphore::create(3);
  auto a = semaphore->acquire();
  auto b = *semaphore->try_acquire();
  EXPECT_EQ(semaphore->available(), 1U);
  // A move passes the permit on without touching the count: two of the three are still out, so one
  // stays available.
  Semaphore::Permit moved = std::move(a);
  a.release();  // an emptied permit gives nothing back
  EXPECT_EQ(semaphore->available(), 1U);
  moved = std::move(b);  // the permit it held goes back; b's moves in
  EXPECT_EQ(semaphore->available(), 2U);
  moved.release();
  // The first release took the count from 2 to 3. This second one finds the permit empty, so the
  // count does not reach 4.
  moved.release();
  EXPECT_EQ(semaphore->available(), 3U);
}

TEST(SemaphoreOrder, ALongQueueOfQuickHoldersDrainsWithoutDeepening) {
  // Each holder gives its permit back at once, inside the grant; the queue must drain in order
  // however long it is.
  const auto semaphore = Semaphore::create(1);
  auto held = semaphore->acquire();
  // Large enough that granting each waiter from inside the previous one's release would nest
  // 200000 calls and risk exhausting the stack.
  constexpr int kWaiters = 200000;
  int granted = 0;
  bool in_order = true;
  for (int i = 0; i < kWaiters; ++i) {
    semaphore->acquire_async([&granted, &in_order, i](Semaphore::Permit) {
      // Waiter i must find exactly i grants before it. One mismatch keeps the flag false for good,
      // even if later waiters are back in step.
      in_order = in_order && granted == i;
      granted += 1;
    });
  }
  // The counters are plain variables read right after this call, so the whole queue must have been
  // served by the time release() returns.
  held.release();
  EXPECT_EQ(granted, kWaiters);
  EXPECT_TRUE(in_order);
  EXPECT_EQ(semaphore->available(), 1U);
}

TEST(SemaphoreOrder, AGrantMayGiveBackAndAskAgainOnItsOwnThread) {
  const auto semaphore = Semaphore::create(1);
  auto held = semaphore->acquire();
  std::vector<std::string> order;
  // The nested release() does not run the second callback on the spot, which is why "first gave
  // back" is noted before "second". The nested acquire() must let that callback run before it
  // returns; if it simply blocked, this thread would wait for a permit that only it can pass on.
  semaphore->acquire_async([&](Semaphore::Permit permit) {
    permit.release();
    order.push_back("first gave back");
    // The returned permit goes to the waiter queued earlier, then comes back for this one.
    auto again = semaphore->acquire();
    order.push_back("first again");
  });
  semaphore->acquire_async([&](Semaphore::Permit) { order.push_back("second"); });
  held.release();
  EXPECT_EQ(order, (std::vector<std::string>{"first gave back", "second", "first again"}));
  EXPECT_EQ(semaphore->available(), 1U);
}

TEST(SemaphoreOrder, AGrantThatThrowsDoesNotStrandTheWaitersBehindIt) {
  const auto semaphore = Semaphore::create(1);
  auto held = semaphore->acquire();
  bool second = false;
  // The permit parameter is destroyed as the exception unwinds, so the permit is given back even
  // though the callback failed.
  semaphore->acquire_async([](Semaphore::Permit) { throw std::runtime_error("grant failed"); });
  semaphore->acquire_async([&](Semaphore::Permit) { second = true; });
  // The exception reaches whoever called release(), but only after the remaining waiter has been
  // served, as the checks below show.
  EXPECT_THROW(held.release(), std::runtime_error);
  EXPECT_TRUE(second);
  EXPECT_EQ(semaphore->available(), 1U);
  EXPECT_EQ(semaphore->waiting(), 0U);
}

}  // namespace
}  // namespace tevra::util
