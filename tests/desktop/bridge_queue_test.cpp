#include "desktop/bridge_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace tavrin::desktop {
namespace {

using namespace std::chrono_literals;

// A gate a job waits at until the test opens it.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  void wait() const { opened.wait(); }
};

TEST(BridgeQueue, ANewerCallOfAKeyDropsTheOneStillWaiting) {
  BridgeQueue queue;
  Gate gate;
  std::promise<void> started;
  std::vector<std::string> ran, dropped;
  std::mutex mu;
  auto record = [&](std::vector<std::string>& list, std::string what) {
    std::lock_guard lock(mu);
    list.push_back(std::move(what));
  };
  std::promise<void> lastRan;
  queue.post(
      "preview",
      [&] {
        started.set_value();
        gate.wait();
        record(ran, "first");
      },
      [&] { record(dropped, "first"); });
  started.get_future().wait();
  // The first is running: the next ones wait behind it, and each newer one drops the one before.
  queue.post(
      "preview", [&] { record(ran, "second"); }, [&] { record(dropped, "second"); });
  queue.post(
      "preview", [&] { record(ran, "third"); }, [&] { record(dropped, "third"); });
  queue.post(
      "preview",
      [&] {
        record(ran, "fourth");
        lastRan.set_value();
      },
      [&] { record(dropped, "fourth"); });
  gate.open.set_value();
  ASSERT_EQ(lastRan.get_future().wait_for(10s), std::future_status::ready);
  queue.stop({});
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "fourth"}));
  EXPECT_EQ(dropped, (std::vector<std::string>{"second", "third"}));
}

// A long call (a PDF export, an open dialog) must not hold up the others.
TEST(BridgeQueue, CallsWithoutAKeyRunBesideALongOne) {
  BridgeQueue queue;
  Gate gate;
  std::promise<void> started, quickRan, sameKeyRan;
  queue.post("",
             [&] {
               started.set_value();
               gate.wait();
             },
             {});
  started.get_future().wait();
  queue.post("", [&] { quickRan.set_value(); }, {});
  queue.post("preview", [&] { sameKeyRan.set_value(); }, {});
  EXPECT_EQ(quickRan.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(sameKeyRan.get_future().wait_for(10s), std::future_status::ready);
  gate.open.set_value();
  queue.stop({});
}

// At exit a running call may wait for the thread that stops the queue (the shell's main loop):
// stopping lets that work through instead of waiting for the call forever.
TEST(BridgeQueue, StoppingLetsARunningCallFinishWorkItWaitsForAndDropsTheWaitingOnes) {
  BridgeQueue queue(1);
  std::atomic<bool> mainLoopTurned{false};
  std::promise<void> started;
  bool finished = false;
  int droppedCalls = 0;
  queue.post("",
             [&] {
               started.set_value();
               while (!mainLoopTurned) std::this_thread::sleep_for(1ms);
               finished = true;
             },
             {});
  started.get_future().wait();
  queue.post(
      "", [] { ADD_FAILURE() << "a waiting call ran after stop"; }, [&] { ++droppedCalls; });
  queue.stop([&] { mainLoopTurned = true; });
  EXPECT_TRUE(finished);
  EXPECT_EQ(droppedCalls, 1);
  queue.post(
      "", [] { ADD_FAILURE() << "a call ran after stop"; }, [&] { ++droppedCalls; });
  EXPECT_EQ(droppedCalls, 2);
}

}  // namespace
}  // namespace tavrin::desktop
