// The transmitter's thread by itself, without Qt: which lane goes first, that
// a job on the wire is never cut, what taking the waiting jobs leaves, the
// choice a job meant for the unit addressed last makes, and the order of the
// times reported for the wire. The recording port holds the thread inside a
// frame, so each case sets up exactly what is on the wire while it acts.

#include "transmitterthread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "casename.h"
#include "fakecounter.h"
#include "recordingport.h"
#include "sentframes.h"
#include "stampingport.h"
#include "tolvar/controlcm.h"

namespace {

using Texts = std::vector<std::string>;
using Lane = TransmitterThread::Lane;

x10::UnitCommand on(int unit) { return x10::UnitCommand{'B', unit, x10::Command::On, 0}; }
x10::UnitCommand off(int unit) { return x10::UnitCommand{'B', unit, x10::Command::Off, 0}; }

class TransmitterThreadTest : public testing::Test {
protected:
    TransmitterThread::Job job(std::vector<x10::UnitCommand> commands, std::uint64_t id) {
        TransmitterThread::Job job;
        job.port = PortChoice{2, {}};
        job.commands = std::move(commands);
        job.id = id;
        job.done = [this, id](const JobResult& result) {
            const std::lock_guard lock(m_mutex);
            done.push_back(std::to_string(id) +
                           (result.kind == JobResult::Kind::Done ? " done" : " not done"));
            m_changed.notify_all();
        };
        return job;
    }
    // Until `count` jobs are over; false after 5 s.
    bool waitForDone(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5),
                                  [&] { return done.size() >= count; });
    }
    // Hands `first` over and holds the thread inside its first line change.
    void holdInside(TransmitterThread::Job first, Lane lane) {
        port.holdNextLineChange();
        thread.submit(std::move(first), lane);
        ASSERT_TRUE(port.waitUntilHeld());
    }

    fakes::FakeCounter counter;
    fakes::RecordingPort port{counter};
    tolvar::controlcm engine{port, counter};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Texts done;
    std::vector<WireTimes> wire;
    TransmitterThread thread{
        engine,
        {[this](const x10::UnitCommand&, bool, const WireTimes& w, const UnitModel&) {
             const std::lock_guard lock(m_mutex);
             wire.push_back(w);
         },
         {},
         {}}};
};

TEST_F(TransmitterThreadTest, StepsGoBeforeWaitingRequestsAndTheJobOnTheWireFinishesWhole) {
    holdInside(job({on(1)}, 1), Lane::Requests);
    thread.submit(job({on(2)}, 2), Lane::Requests);
    thread.submit(job({on(3)}, 3), Lane::Steps);
    port.release();
    ASSERT_TRUE(waitForDone(3));
    EXPECT_EQ(done, (Texts{"1 done", "3 done", "2 done"}));
    EXPECT_EQ(fakes::commandsSent(port), (Texts{"On 1", "On 3", "On 2"}));
}

TEST_F(TransmitterThreadTest, TakingTheWaitingRequestsLeavesTheJobOnTheWireAndTheSteps) {
    holdInside(job({on(1)}, 1), Lane::Requests);
    thread.submit(job({on(2)}, 2), Lane::Requests);
    thread.submit(job({on(3)}, 3), Lane::Requests);
    thread.submit(job({on(4)}, 4), Lane::Steps);
    const auto taken = thread.takeWaiting(Lane::Requests);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].id, 2u);
    EXPECT_EQ(taken[1].id, 3u);
    EXPECT_EQ(thread.waiting(Lane::Requests), 0);
    EXPECT_EQ(thread.waiting(Lane::Steps), 1);
    port.release();
    ASSERT_TRUE(waitForDone(2));
    EXPECT_EQ(done, (Texts{"1 done", "4 done"}));  // the jobs taken are never heard of
    EXPECT_EQ(fakes::commandsSent(port), (Texts{"On 1", "On 4"}));
}

TEST_F(TransmitterThreadTest, TheTimesOnTheWireFollowEachOther) {
    thread.submit(job({on(1), off(1), on(2)}, 1), Lane::Requests);
    thread.submit(job({off(2)}, 2), Lane::Steps);
    ASSERT_TRUE(waitForDone(2));
    const std::lock_guard lock(m_mutex);
    ASSERT_EQ(wire.size(), 4u);
    for (std::size_t i = 0; i < wire.size(); ++i) {
        EXPECT_LE(wire[i].startNs, wire[i].endNs) << i;
        if (i > 0) {
            EXPECT_LE(wire[i - 1].endNs, wire[i].startNs) << i;
        }
    }
}

// On real time: a receiver acts on the frames, so the times say when they
// ended, not only when the pause after them did.
TEST(TransmitterThreadOnRealTime, TheTimesSayWhenTheFramesEnded) {
    StampingPort port;
    tolvar::SteadyCounter counter;
    tolvar::controlcm engine{port, counter};
    std::mutex mutex;
    std::condition_variable heard;
    std::optional<WireTimes> wire;
    TransmitterThread thread{
        engine,
        {[&](const x10::UnitCommand&, bool, const WireTimes& w, const UnitModel&) {
             const std::lock_guard lock(mutex);
             wire = w;
             heard.notify_all();
         },
         {},
         {}}};
    TransmitterThread::Job job;
    job.port = PortChoice{2, {}};
    job.commands = {on(3)};
    thread.submit(std::move(job), Lane::Requests);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(heard.wait_for(lock, std::chrono::seconds(5), [&] { return wire.has_value(); }));
    const std::vector<wire::Edge> edges = port.edges();
    ASSERT_FALSE(edges.empty());
    const auto lastEdge = static_cast<std::int64_t>(edges.back().time);
    EXPECT_GE(wire->framesEndNs, lastEdge);
    EXPECT_LE(wire->framesEndNs, wire->endNs - std::int64_t{tolvar::kPauseAfterFramesUs} * 1000);
    EXPECT_LT(wire->startNs, static_cast<std::int64_t>(edges.front().time));
}

// A job meant for B4 while it is the unit its house addressed last.
struct AddressedCase {
    std::string name;
    int addressedBefore;  // the unit switched on before the job
    Texts sent;           // by the job
};

class IfAddressedChoice : public TransmitterThreadTest,
                          public testing::WithParamInterface<AddressedCase> {};

TEST_P(IfAddressedChoice, SendsItsCommandsOnlyWhileItsUnitWasAddressedLast) {
    const AddressedCase& c = GetParam();
    thread.submit(job({on(c.addressedBefore)}, 1), Lane::Requests);
    auto meant = job({off(4)}, 2);
    meant.ifAddressed = IfAddressed{x10::UnitCode{'B', 4}, {on(9)}};
    thread.submit(std::move(meant), Lane::Requests);
    ASSERT_TRUE(waitForDone(2));
    Texts sent = fakes::commandsSent(port);
    sent.erase(sent.begin());
    EXPECT_EQ(sent, c.sent);
}

const AddressedCase kAddressed[] = {
    {"ItsUnit", 4, {"Off 4"}},
    {"AnotherUnitOfItsHouse", 6, {"On 9"}},
};
INSTANTIATE_TEST_SUITE_P(LastAddressed, IfAddressedChoice, testing::ValuesIn(kAddressed),
                         CaseName());

}  // namespace
