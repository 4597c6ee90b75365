/*
 * Checks the clock readings against a real sleep and the system time, then thread start and join,
 * the condition variable wait and the recursive mutex. Shared state lives on the test's stack and
 * reaches the threads by pointer or reference, so in a normal run they are joined before the mutex
 * and condition are destroyed. Sleeps give another thread time to reach a blocking call, while
 * polled atomics show how far it got.
 */
#include "foundation/threads.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "foundation/clock.h"

namespace {

TEST(Clock, MicrosecondsNeverGoBackAndFollowTheWallClock) {
    int64_t previous = getMicroseconds();
    for (int i = 0; i < 100000; i++) {
        int64_t now = getMicroseconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
    int64_t start = getMicroseconds();
    usleep(20000);
    EXPECT_GE(getMicroseconds() - start, 20000);
}

TEST(Clock, UnixSecondsAreTheSystemTime) {
    int64_t before = (int64_t)time(nullptr);
    // Read between two time() calls because the second may roll over in the middle, so a range is
    // checked instead of equality.
    int64_t seconds = getUnixSeconds();
    int64_t after = (int64_t)time(nullptr);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
}

void addOne(void* argument) { ((std::atomic<int>*)argument)->fetch_add(1); }

TEST(Threads, RunTheEntryWithItsArgumentAndJoin) {
    std::atomic<int> counter{0};
    Thread* threads[4];
    for (Thread*& thread : threads) thread = createThread(addOne, &counter);
    for (Thread* thread : threads) joinThread(thread);
    EXPECT_EQ(counter.load(), 4);

    // Joining a thread that has long finished returns at once.
    Thread* finished = createThread(addOne, &counter);
    while (counter.load() != 5) usleep(100);
    // The counter reaches 5 inside the entry function, so this pause lets the thread itself end
    // before the join.
    usleep(1000);
    joinThread(finished);
    joinThread(nullptr);
}

// isReady is a plain bool because it is touched under the mutex; the two atomics are polled or set
// across threads.
struct Handover {
    Mutex* mutex;
    ConditionVariable* condition;
    bool isReady;
    std::atomic<bool> hasReturned;
    std::atomic<bool> hasReleased;
};

void waitForReady(void* argument) {
    Handover* handover = (Handover*)argument;
    lockMutex(handover->mutex);
    while (!handover->isReady) waitConditionVariable(handover->condition, handover->mutex);
    handover->hasReturned = true;
    usleep(50000);  // still holding the lock the wait gave back
    handover->hasReleased = true;
    unlockMutex(handover->mutex);
}

TEST(Threads, WokenWaiterHoldsTheMutexAgain) {
    Handover handover = {createMutex(), createConditionVariable(), false, {false}, {false}};
    Thread* waiter = createThread(waitForReady, &handover);
    // Time for the waiter to block. If it is late, it finds isReady already true and skips the
    // wait, so no wake-up is lost.
    usleep(10000);
    lockMutex(handover.mutex);
    handover.isReady = true;
    wakeAllConditionVariable(handover.condition);
    unlockMutex(handover.mutex);

    while (!handover.hasReturned) usleep(100);
    lockMutex(handover.mutex);  // blocks until the waiter lets go
    // Had the wait returned without the mutex, the lock above would succeed during the waiter's 50
    // ms sleep and this flag would still be false.
    EXPECT_TRUE(handover.hasReleased.load());
    unlockMutex(handover.mutex);

    joinThread(waiter);
    destroyConditionVariable(handover.condition);
    destroyMutex(handover.mutex);
}

struct Contender {
    Mutex* mutex;
    std::atomic<bool> hasLocked;
};

void lockAndRecord(void* argument) {
    Contender* contender = (Contender*)argument;
    lockMutex(contender->mutex);
    contender->hasLocked = true;
    unlockMutex(contender->mutex);
}

void waitFor(const std::atomic<int>& value, int wanted) {
    while (value.load() < wanted) usleep(100);
}

// The owner takes the lock again without waiting for itself, and the lock is
// free for others only once every level it took has been given back.
TEST(Threads, MutexIsRecursiveForItsOwner) {
    Mutex* mutex = createMutex();
    std::atomic<int> ownerStep{0};  // 1: holds two levels, 2: gave one back, 3: gave both back
    std::atomic<int> go{0};
    std::thread owner([&] {
        lockMutex(mutex);
        lockMutex(mutex);
        ownerStep = 1;
        waitFor(go, 1);
        unlockMutex(mutex);
        ownerStep = 2;
        waitFor(go, 2);
        unlockMutex(mutex);
        ownerStep = 3;
    });
    // Gives up after roughly 2 seconds (2000 sleeps of 1 ms), so a mutex that blocks its owner
    // fails the test instead of hanging it.
    for (int waited = 0; waited < 2000 && ownerStep.load() < 1; waited++) usleep(1000);
    if (ownerStep.load() < 1) {
        owner.detach();  // stuck on its own lock: nothing can release it
        FAIL() << "the owner waited for its own lock";
    }

    Contender contender = {mutex, {false}};
    Thread* other = createThread(lockAndRecord, &contender);
    usleep(50000);
    EXPECT_FALSE(contender.hasLocked.load()) << "got in while the owner held two levels";
    go = 1;
    // Step 2 is stored after the first unlock, so from here the owner holds exactly one level
    // until go becomes 2.
    waitFor(ownerStep, 2);
    usleep(50000);
    EXPECT_FALSE(contender.hasLocked.load()) << "got in while the owner held one level";
    go = 2;
    owner.join();
    joinThread(other);
    EXPECT_TRUE(contender.hasLocked.load());
    destroyMutex(mutex);
}

}  // namespace
