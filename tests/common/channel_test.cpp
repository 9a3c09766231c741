#include <gtest/gtest.h>

#include <thread>

#include "common/channel.hpp"

using namespace veltrana;

TEST(Channel, TellsEmptyFromClosedAndKeepsOrder) {
    auto [tx, rx] = make_channel<int>();
    int v = 0;
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Empty);
    auto tx2 = tx;
    tx.send(1);
    tx2.send(2);
    tx.reset();
    ASSERT_EQ(rx.try_recv(v), RecvStatus::Value);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(rx.try_recv(v), RecvStatus::Value);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Empty);  // one sender is still alive
    tx2.reset();
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Closed);
}

TEST(Channel, SendFailsOnceEveryReceiverIsGone) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_TRUE(tx.send(1));
    rx.reset();
    EXPECT_FALSE(tx.send(2));
}

TEST(Channel, ManyProducersDeliverEverything) {
    auto [tx, rx] = make_channel<int>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([s = tx] {
            for (int i = 0; i < 1000; ++i) s.send(i);
        });
    tx.reset();
    long count = 0;
    int v;
    while (true) {
        auto st = rx.recv_for(v, std::chrono::milliseconds(1000));
        if (st == RecvStatus::Closed) break;
        if (st == RecvStatus::Value) ++count;
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(count, 4000);
}

TEST(Channel, WakerHearsEverySendAndTheClosingUntilTakenOff) {
    struct CountingWaker final : ChannelWaker {
        void wake() noexcept override { ++count; }
        int count = 0;
    };
    auto waker = std::make_shared<CountingWaker>();
    auto [tx, rx] = make_channel<int>();
    tx.send(1);
    rx.set_waker(waker);
    EXPECT_EQ(waker->count, 1);  // a value already waiting
    auto tx2 = tx;
    tx.send(2);
    tx2.send(3);
    EXPECT_EQ(waker->count, 3);
    tx.reset();
    EXPECT_EQ(waker->count, 3);  // a sender is left
    tx2.reset();
    EXPECT_EQ(waker->count, 4);  // closed: a waiting receiver must look
    rx.set_waker(nullptr);

    auto [tx3, rx3] = make_channel<int>();
    rx3.set_waker(waker);
    rx3.set_waker(nullptr);
    tx3.send(4);
    EXPECT_EQ(waker->count, 4);
}
