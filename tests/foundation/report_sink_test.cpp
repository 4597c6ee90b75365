// A thread's report sink takes that thread's log lines and messages only:
// another thread reporting meanwhile still reaches standard output and the
// installed callback.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "foundation/report.h"

namespace {

std::string shownByCallback;
void recordShown(const char* text) { shownByCallback += text; }

struct Taken {
    std::string lines;
    std::string messages;
};
void takeLine(const char* line, void* context) { ((Taken*)context)->lines += line; }
void takeMessage(const char* text, void* context) { ((Taken*)context)->messages += text; }

TEST(ReportSink, TakesOnlyItsOwnThreadsReports) {
    shownByCallback.clear();
    setMessageCallback(recordShown);
    Taken taken;
    std::promise<void> sinkSet, otherDone;
    std::future<void> otherFinished = otherDone.get_future();
    std::thread worker([&] {
        ReportSink sink = {takeLine, takeMessage, &taken};
        setThreadReportSink(&sink);
        logError("ERROR: from the worker\n");
        sinkSet.set_value();
        // The main thread reports while this sink is in place.
        otherFinished.wait();
        showMessageDirect("worker message");
        setThreadReportSink(nullptr);
    });
    sinkSet.get_future().wait();
    testing::internal::CaptureStdout();
    logError("ERROR: from the main thread\n");
    showMessageDirect("main message");
    std::string printed = testing::internal::GetCapturedStdout();
    otherDone.set_value();
    worker.join();
    setMessageCallback(nullptr);

    EXPECT_EQ(taken.lines, "ERROR: from the worker\n");
    EXPECT_EQ(taken.messages, "worker message");
    EXPECT_EQ(printed, "ERROR: from the main thread\n");
    EXPECT_EQ(shownByCallback, "main message");
}

}  // namespace
