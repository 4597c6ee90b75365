// Requests of the Debug Adapter Protocol over dap_target.gb and its labels:
// what an editor sends and what it must get back, hostile input included.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/hardware_timing.h"
#include "core/inspect.h"
#include "dap_test_support.h"

namespace {

// dap_target.s's addresses (dap_target.sym names them).
constexpr uint16_t MainLoop = 0x0200;
// Return addresses are the address of the CALL plus its three bytes: 0x0200 + 3 = 0x0203 here, and
// 0x0240 + 3 = 0x0243 in add_one.
constexpr uint16_t AfterCallInMainLoop = 0x0203;
constexpr uint16_t AfterCallInAddOne = 0x0243;
// The byte bump increments. The tests read it through peekByte to tell how often bump has run.
constexpr uint16_t Counter = 0xC000;

// Index 0 is the innermost frame, higher ones its callers. jansson's getters hand out borrowed
// references, so nothing is released here.
std::string frameName(json_t* body, size_t index) {
    return DapHarness::str(json_object_get(json_array_get(json_object_get(body, "stackFrames"), index), "name"));
}
std::string frameReference(json_t* body, size_t index) {
    return DapHarness::str(
        json_object_get(json_array_get(json_object_get(body, "stackFrames"), index), "instructionPointerReference"));
}

// The body is sent behind a correct header. initializeFirst gets a message past the rule that
// initialize comes first, so that the fault named by the case is what is left to refuse.
struct HostileCase {
    const char* name;
    std::string body;
    bool initializeFirst;
};

TEST(DapSessionTest, HostileMessagesGetAnErrorResponseAndTheSessionGoesOn) {
    const std::vector<HostileCase> cases = {
        {"not JSON", "hello", false},
        {"empty", "", false},
        {"JSON after the object", "{\"seq\":1,\"type\":\"request\",\"command\":\"threads\"} x", true},
        {"an array", "[1,2]", false},
        {"no command", "{\"seq\":1,\"type\":\"request\"}", false},
        {"seq as text", "{\"seq\":\"1\",\"type\":\"request\",\"command\":\"threads\"}", true},
        {"a response, not a request", "{\"seq\":1,\"type\":\"response\",\"command\":\"threads\"}", true},
        {"command not a string", "{\"seq\":1,\"type\":\"request\",\"command\":7}", true},
        {"unknown command", "{\"seq\":1,\"type\":\"request\",\"command\":\"fly\"}", true},
        {"arguments an array", "{\"seq\":1,\"type\":\"request\",\"command\":\"threads\",\"arguments\":[]}", true},
        {"before initialize", "{\"seq\":1,\"type\":\"request\",\"command\":\"threads\"}", false},
        {"launch with a number for program",
         "{\"seq\":1,\"type\":\"request\",\"command\":\"launch\",\"arguments\":{\"program\":5}}", true},
        {"launch of a missing ROM",
         "{\"seq\":1,\"type\":\"request\",\"command\":\"launch\",\"arguments\":{\"program\":\"/nonexistent.gb\"}}",
         true},
        {"stackTrace with no game", "{\"seq\":1,\"type\":\"request\",\"command\":\"stackTrace\"}", true},
        {"NUL inside a string", "{\"seq\":1,\"type\":\"request\",\"command\":\"thr\\u0000eads\"}", true},
        {"bytes that are not UTF-8", "{\"seq\":1,\"type\":\"request\",\"command\":\"\xff\xfe\"}", true},
        {"duplicate keys", "{\"seq\":1,\"seq\":2,\"type\":\"request\",\"command\":\"threads\"}", true},
        {"nested too deep", std::string(100000, '[') + std::string(100000, ']'), true},
    };
    // A new harness per case, so that no case depends on what an earlier one left in the session.
    for (const HostileCase& test : cases) {
        DapHarness dap;
        if (test.initializeFirst) dap.request("initialize");
        // Counted after initialize, whose own messages must not be taken for the answer.
        size_t before = dap.messages.size();
        // The length is computed from the body, so the framing is right and the connection stays
        // usable even when the body is empty or 200000 brackets long. A wrong length would test
        // the framing instead.
        EXPECT_TRUE(dap.sendBytes("Content-Length: " + std::to_string(test.body.size()) + "\r\n\r\n" + test.body))
            << test.name;
        // Exactly one message more: the refusal, with no event beside it and no second answer. The
        // ASSERT also keeps back() from being called on an empty list.
        ASSERT_EQ(dap.messages.size(), before + 1) << test.name;
        json_t* answer = dap.messages.back();
        EXPECT_EQ(DapHarness::str(json_object_get(answer, "type")), "response") << test.name;
        EXPECT_TRUE(json_is_false(json_object_get(answer, "success"))) << test.name;
        EXPECT_FALSE(DapHarness::str(json_object_get(answer, "message")).empty()) << test.name;
        EXPECT_FALSE(dap.session.ended) << test.name;
    }
}

TEST(DapSessionTest, AFramingFaultClosesTheConnection) {
    DapHarness dap;
    // Unlike a bad body, a bad header gets no answer: sendBytes returns false and nothing is sent.
    // The length limit must lie between the 200000 bytes the nested case above gets through and
    // these 2000000.
    EXPECT_FALSE(dap.sendBytes("Content-Length: 2000000\r\n\r\n"));
    EXPECT_TRUE(dap.messages.empty());
}

TEST(DapSessionTest, InitializeDeclaresWhatWorksAndNothingElse) {
    DapHarness dap;
    json_t* body = dap.body(dap.request("initialize", "{\"adapterID\":\"kaveo\"}"));
    for (const char* capability : {"supportsConfigurationDoneRequest", "supportsFunctionBreakpoints",
                                   "supportsInstructionBreakpoints", "supportsDataBreakpoints", "supportsStepBack",
                                   "supportsReadMemoryRequest", "supportsWriteMemoryRequest",
                                   "supportsDisassembleRequest", "supportsHitConditionalBreakpoints"}) {
        EXPECT_TRUE(json_is_true(json_object_get(body, capability))) << capability;
    }
    // Capabilities that are not offered are left out altogether, not sent as false, so the lookup
    // gives a null pointer.
    for (const char* capability : {"supportsConditionalBreakpoints", "supportsLogPoints", "supportsGotoTargetsRequest",
                                   "supportsCompletionsRequest", "supportsBreakpointLocationsRequest"}) {
        EXPECT_EQ(json_object_get(body, capability), nullptr) << capability;
    }
}

// Standard output is the protocol's: the version line reaches the client's
// console as an output event, once, after the initialize response.
TEST(DapSessionTest, TheGreetingFollowsTheInitializeResponseOnce) {
    DapHarness dap;
    // Set before the first initialize, since that request is what sends it. The second initialize
    // is there to show that the text isn't sent again.
    dap.session.greeting = "Kaveo -- Version 9.9.9\n";
    int64_t first = dap.request("initialize", "{\"adapterID\":\"kaveo\"}");
    dap.request("initialize", "{\"adapterID\":\"kaveo\"}");
    ASSERT_GE(dap.messages.size(), 2u);
    // The request_seq of the very first message ties it to the first initialize, which proves that
    // the output event came after the response.
    EXPECT_EQ(json_integer_value(json_object_get(dap.messages[0], "request_seq")), first) << "the response comes first";
    EXPECT_EQ(dap.countEvents("output"), 1);
    json_t* output = json_object_get(dap.lastEvent("output"), "body");
    EXPECT_EQ(dap.str(json_object_get(output, "category")), "console");
    EXPECT_EQ(dap.str(json_object_get(output, "output")), "Kaveo -- Version 9.9.9\n");
}

TEST(DapSessionTest, LaunchTakesTheLabelsBesideTheRomAndStopsOnEntry) {
    DapHarness dap;
    // Launch as the harness does it by default leaves the machine stopped at 0x0100, before the
    // program's first instruction. The tests below build on that: they set breakpoints and memory
    // before anything has run.
    dap.launch("dap_target");
    EXPECT_NE(dap.lastEvent("initialized"), nullptr);
    EXPECT_EQ(dap.str(json_object_get(json_object_get(dap.lastEvent("stopped"), "body"), "reason")), "entry");
    json_t* stack = dap.body(dap.request("stackTrace", "{\"threadId\":1}"));
    // The name can only come from the symbol file, which the test never mentions to the session.
    EXPECT_EQ(frameName(stack, 0), "entry");
    EXPECT_EQ(frameReference(stack, 0), "0x0100");
    EXPECT_TRUE(dap.machine.debug->clientAttached) << "an attached client arms the machine";
}

TEST(DapSessionTest, FunctionBreakpointStackTraceStepOutStepOverAndBack) {
    DapHarness dap;
    dap.launch("dap_target");
    // One name that exists and one that doesn't: the request as a whole succeeds, and the answers
    // come in the order asked, with verified telling for each whether it was set.
    json_t* set = dap.body(dap.request("setFunctionBreakpoints", "{\"breakpoints\":[{\"name\":\"bump\"},{\"name\":\"nosuch\"}]}"));
    json_t* answers = json_object_get(set, "breakpoints");
    EXPECT_TRUE(json_is_true(json_object_get(json_array_get(answers, 0), "verified")));
    EXPECT_TRUE(json_is_false(json_object_get(json_array_get(answers, 1), "verified")));
    EXPECT_NE(dap.str(json_object_get(json_array_get(answers, 1), "message")).find("nosuch"), std::string::npos);

    // Going forward takes two steps in these tests: the request sets the machine going, then
    // runUntilStopped runs it and returns the reason of the stop. stepBack and reverseContinue
    // need no such run, their stopped event is there once the request returns.
    dap.body(dap.request("continue", "{\"threadId\":1}"));
    EXPECT_EQ(dap.runUntilStopped(), "function breakpoint");
    json_t* stopped = json_object_get(dap.lastEvent("stopped"), "body");
    // The id given when the breakpoint was set is what lets a client tell which one was hit.
    EXPECT_EQ(json_integer_value(json_array_get(json_object_get(stopped, "hitBreakpointIds"), 0)),
              json_integer_value(json_object_get(json_array_get(answers, 0), "id")));
    json_t* stack = dap.body(dap.request("stackTrace", "{\"threadId\":1}"));
    EXPECT_EQ(frameName(stack, 0), "bump");
    // The callers show their return addresses, not the addresses of their CALLs: add_one at 0x0240
    // called bump with a three byte instruction, so its frame reads 0x0243, or add_one+0x3.
    EXPECT_EQ(frameName(stack, 1), "add_one+0x3");
    EXPECT_EQ(frameName(stack, 2), "main_loop+0x3");
    EXPECT_EQ(frameReference(stack, 1), "0x0243");

    // Runs the rest of bump, its increment included, and stops on the return address in add_one.
    dap.body(dap.request("stepOut", "{\"threadId\":1}"));
    EXPECT_EQ(dap.runUntilStopped(), "step");
    EXPECT_EQ(dap.machine.cpu->PC, AfterCallInAddOne);

    // Function and instruction breakpoints are set by separate requests, and each request replaces
    // its own list. The one on bump must go first, or the Step Over below would stop inside the
    // call.
    dap.body(dap.request("setFunctionBreakpoints", "{\"breakpoints\":[]}"));
    dap.body(dap.request("setInstructionBreakpoints", "{\"breakpoints\":[{\"instructionReference\":\"main_loop\"}]}"));
    dap.body(dap.request("continue", "{\"threadId\":1}"));
    EXPECT_EQ(dap.runUntilStopped(), "instruction breakpoint");
    EXPECT_EQ(dap.machine.cpu->PC, MainLoop);
    // Read before the step, because earlier passes have already counted. The test needs the
    // difference, not the value.
    uint8_t counter = peekByte(Counter, dap.machine.mmu);

    dap.body(dap.request("next", "{\"threadId\":1}"));
    EXPECT_EQ(dap.runUntilStopped(), "step");
    EXPECT_EQ(dap.machine.cpu->PC, AfterCallInMainLoop) << "Step Over runs the whole call";
    // The cast makes the sum wrap as the byte does: counter + 1 is an int, and after 255 it would
    // be 256 where memory holds 0.
    EXPECT_EQ(peekByte(Counter, dap.machine.mmu), (uint8_t)(counter + 1));

    // Step Back undoes one instruction, not one call. From 0x0203 the instruction run last is
    // add_one's RET at 0x0243, and the one before it is bump's RET at 0x0264, so going back leads
    // into the routines that next ran over.
    dap.body(dap.request("stepBack", "{\"threadId\":1}"));
    EXPECT_EQ(dap.str(json_object_get(json_object_get(dap.lastEvent("stopped"), "body"), "reason")), "step");
    EXPECT_EQ(dap.machine.cpu->PC, AfterCallInAddOne) << "back before add_one's RET";
    dap.body(dap.request("stepBack", "{\"threadId\":1}"));
    EXPECT_EQ(dap.machine.cpu->PC, 0x0264) << "and back before bump's RET";
}

TEST(DapSessionTest, InstructionBreakpointHitConditionCountsFromTheNthHit) {
    DapHarness dap;
    dap.launch("dap_target");
    // Four entries, four answers at the same places. The offset of the last one counts bytes:
    // 0x0240 + 3 gives 0x0243. The hit condition must be a number, so "three" is turned down.
    json_t* set = dap.body(dap.request(
        "setInstructionBreakpoints",
        "{\"breakpoints\":[{\"instructionReference\":\"bump\",\"hitCondition\":\"3\"},"
        "{\"instructionReference\":\"bump\",\"hitCondition\":\"three\"},"
        "{\"instructionReference\":\"0x0240\",\"condition\":\"a == 1\"},"
        "{\"instructionReference\":\"0x0240\",\"offset\":3}]}"));
    json_t* answers = json_object_get(set, "breakpoints");
    EXPECT_TRUE(json_is_true(json_object_get(json_array_get(answers, 0), "verified")));
    EXPECT_TRUE(json_is_false(json_object_get(json_array_get(answers, 1), "verified"))) << "not a count";
    EXPECT_TRUE(json_is_false(json_object_get(json_array_get(answers, 2), "verified"))) << "no conditions";
    EXPECT_EQ(dap.str(json_object_get(json_array_get(answers, 3), "instructionReference")), "0x0243");
    // This list replaces the one above. Without that, the breakpoint at 0x0243, which add_one
    // passes after its first call of bump, would stop the machine long before the third hit.
    dap.body(dap.request("setInstructionBreakpoints",
                         "{\"breakpoints\":[{\"instructionReference\":\"bump\",\"hitCondition\":\"3\"}]}"));
    dap.body(dap.request("continue", "{\"threadId\":1}"));
    EXPECT_EQ(dap.runUntilStopped(), "instruction breakpoint");
    // A breakpoint stops before its instruction runs. The counter starts at 0, the first two
    // arrivals pass and add one each, and the third stops with the counter still at 2.
    EXPECT_EQ(peekByte(Counter, dap.machine.mmu), 2) << "bump ran twice before its third hit";
}

TEST(DapSessionTest, BreakpointsThatCannotBeSetSaySo) {
    DapHarness dap;
    dap.launch("dap_target");
    // A breakpoint on a source line is answered, not refused as a request: the entry comes back
    // unverified with the reason in its message.
    json_t* lines = dap.body(dap.request("setBreakpoints",
                                         "{\"source\":{\"path\":\"/x/game.s\"},\"breakpoints\":[{\"line\":3}]}"));
    json_t* line = json_array_get(json_object_get(lines, "breakpoints"), 0);
    EXPECT_TRUE(json_is_false(json_object_get(line, "verified")));
    EXPECT_NE(dap.str(json_object_get(line, "message")).find("no line information"), std::string::npos);

    std::string many = "{\"breakpoints\":[";
    for (int i = 0; i < MaxBreakpoints + 1; i++) {
        // The decimal digits are read as hexadecimal: i = 0 gives 0x1000, i = 9 gives 0x1009 and i
        // = 10 gives 0x1010. The addresses differ from one another, so each entry needs a place of
        // its own.
        many += std::string(i ? "," : "") + "{\"instructionReference\":\"0x" + std::to_string(1000 + i) + "\"}";
    }
    json_t* full = dap.body(dap.request("setInstructionBreakpoints", many + "]}"));
    // Index MaxBreakpoints is the one entry too many, the 17th. The expected text spells out 16,
    // so changing MaxBreakpoints means changing this test as well.
    json_t* last = json_array_get(json_object_get(full, "breakpoints"), MaxBreakpoints);
    EXPECT_TRUE(json_is_false(json_object_get(last, "verified")));
    EXPECT_EQ(dap.str(json_object_get(last, "message")), "All 16 breakpoints are in use.");
}

TEST(DapSessionTest, DataBreakpointOnAWorkRamLabel) {
    DapHarness dap;
    dap.launch("dap_target");
    // The dataId answered here is the address the label stands for, and it is what
    // setDataBreakpoints takes below.
    json_t* info = dap.body(dap.request("dataBreakpointInfo", "{\"name\":\"counter\"}"));
    EXPECT_EQ(dap.str(json_object_get(info, "dataId")), "0xC000");
    json_t* nothing = dap.body(dap.request("dataBreakpointInfo", "{\"name\":\"no such thing\"}"));
    // The key is present with a JSON null. json_is_null is false for a missing key, so leaving
    // dataId out would fail here.
    EXPECT_TRUE(json_is_null(json_object_get(nothing, "dataId")));
    dap.body(dap.request("setDataBreakpoints",
                         "{\"breakpoints\":[{\"dataId\":\"0xC000\",\"accessType\":\"write\"}]}"));
    dap.body(dap.request("continue", "{\"threadId\":1}"));
    EXPECT_EQ(dap.runUntilStopped(), "data breakpoint");
    // The counter is already 0 at entry, so this write changes nothing and still stops: the
    // breakpoint watches for writes, not for new values. PC has moved on to the instruction after
    // the write.
    EXPECT_EQ(dap.machine.cpu->PC, 0x0158) << "start clears the counter";
    dap.body(dap.request("continue", "{\"threadId\":1}"));
    EXPECT_EQ(dap.runUntilStopped(), "data breakpoint");
    // INC (HL) is one byte long and sits at 0x0263, so the stop after it shows 0x0264, where
    // bump's RET is.
    EXPECT_EQ(dap.machine.cpu->PC, 0x0264) << "just after bump's INC (HL), the first count";
    EXPECT_EQ(peekByte(Counter, dap.machine.mmu), 1);
}

// "timing" in launch picks the model the game runs in from power-on; in
// either, breakpoints stop where they do (a data breakpoint after the
// instruction that wrote), and the instruction stays the stepping unit.
TEST(DapSessionTest, LaunchChoosesTheTimingModelAndBreakpointsStopAlikeInBoth) {
    struct ModelCase {
        const char* timing;
        TimingModel model;
    } models[] = {{"specified", TimingSpecified}, {"hardware", TimingHardware}};
    for (const ModelCase& m : models) {
        DapHarness dap;
        // The second argument is a piece of JSON without its braces. It says stopOnEntry because
        // the data breakpoint has to be in place before the start code clears the counter.
        dap.launch("dap_target", std::string("\"stopOnEntry\":true,\"timing\":\"") + m.timing + "\"");
        EXPECT_EQ(timingModelOf(dap.machine.mmu), m.model) << m.timing;
        dap.body(dap.request("setDataBreakpoints",
                             "{\"breakpoints\":[{\"dataId\":\"0xC000\",\"accessType\":\"write\"}]}"));
        dap.body(dap.request("continue", "{\"threadId\":1}"));
        EXPECT_EQ(dap.runUntilStopped(), "data breakpoint") << m.timing;
        EXPECT_EQ(dap.machine.cpu->PC, 0x0158) << m.timing;
        dap.body(dap.request("continue", "{\"threadId\":1}"));
        EXPECT_EQ(dap.runUntilStopped(), "data breakpoint") << m.timing;
        EXPECT_EQ(dap.machine.cpu->PC, 0x0264) << m.timing;
        EXPECT_EQ(peekByte(Counter, dap.machine.mmu), 1) << m.timing;
        // Left in place, it would stop the machine at the next increment, before the hit count
        // below is reached.
        dap.body(dap.request("setDataBreakpoints", "{\"breakpoints\":[]}"));
        dap.body(dap.request("setInstructionBreakpoints",
                             "{\"breakpoints\":[{\"instructionReference\":\"bump\",\"hitCondition\":\"3\"}]}"));
        dap.body(dap.request("continue", "{\"threadId\":1}"));
        EXPECT_EQ(dap.runUntilStopped(), "instruction breakpoint") << m.timing;
        // Hits count from when the breakpoint is set. bump has run once by now, so the counter is
        // 1. Two more arrivals pass and make it 3, and the third stops before its increment.
        EXPECT_EQ(peekByte(Counter, dap.machine.mmu), 3) << m.timing;
        // Moves the breakpoint from bump to the loop's start, so that next can run through the
        // whole call without being stopped inside it.
        dap.body(dap.request("setInstructionBreakpoints",
                             "{\"breakpoints\":[{\"instructionReference\":\"main_loop\"}]}"));
        dap.body(dap.request("continue", "{\"threadId\":1}"));
        EXPECT_EQ(dap.runUntilStopped(), "instruction breakpoint") << m.timing;
        uint8_t counter = peekByte(Counter, dap.machine.mmu);
        dap.body(dap.request("next", "{\"threadId\":1}"));
        EXPECT_EQ(dap.runUntilStopped(), "step") << m.timing;
        EXPECT_EQ(dap.machine.cpu->PC, AfterCallInMainLoop) << m.timing;
        EXPECT_EQ(peekByte(Counter, dap.machine.mmu), (uint8_t)(counter + 1)) << m.timing;
    }
    // A word that names no model, a value that isn't a string, and a right word in the wrong case.
    // Each brings its own quotes, so that 5 goes out as a number.
    for (const char* refused : {"\"cycle\"", "5", "\"Hardware\""}) {
        DapHarness dap;
        dap.request("initialize", "{\"adapterID\":\"kaveo\"}");
        // Sent by hand and not through dap.launch, because this launch is meant to fail and its
        // response is what gets checked.
        int64_t seq = dap.request("launch", "{\"program\":\"" + dap.romPath("dap_target") + "\",\"timing\":" +
                                                refused + "}");
        json_t* answer = dap.response(seq);
        EXPECT_TRUE(json_is_false(json_object_get(answer, "success"))) << refused;
        EXPECT_EQ(dap.str(json_object_get(answer, "message")), "\"timing\" is \"specified\" or \"hardware\".");
    }
}

// The result is compared as text, so the width of the hexadecimal, the brackets and the spaces are
// part of what is tested.
struct EvaluateCase {
    const char* expression;
    const char* result;  // null: an error response
};

TEST(DapSessionTest, MemoryRegistersAndExpressions) {
    DapHarness dap;
    dap.launch("dap_target");
    // AQI= is base64 for the two bytes 01 02. They are written by label and read back as 0xC000
    // plus offset 2, which shows both ways lead to 0xC002. The machine stays stopped at entry
    // throughout this test, so the program can't change them in between.
    int64_t written = dap.request("writeMemory", "{\"memoryReference\":\"crash_request\",\"data\":\"AQI=\"}");
    EXPECT_EQ(json_integer_value(json_object_get(dap.body(written), "bytesWritten")), 2);
    json_t* read = dap.body(dap.request("readMemory", "{\"memoryReference\":\"0xC000\",\"offset\":2,\"count\":2}"));
    EXPECT_EQ(dap.str(json_object_get(read, "address")), "0xC002");
    EXPECT_EQ(dap.str(json_object_get(read, "data")), "AQI=");
    // 0xFFFF is the last address there is. Of the three bytes asked for one exists, and the other
    // two are reported as unreadable. The read doesn't wrap round to 0x0000.
    json_t* edge = dap.body(dap.request("readMemory", "{\"memoryReference\":\"0xFFFF\",\"count\":3}"));
    EXPECT_EQ(json_integer_value(json_object_get(edge, "unreadableBytes")), 2);

    // Brackets read the byte at an address and give just its value. A bare label gives the address
    // and the byte together. Register names work in either case. Sums of plain numbers are not
    // taken, so 1+1 is an error.
    const std::vector<EvaluateCase> cases = {
        {"[crash_request]", "0x01"}, {"[0xC003]", "0x02"},  {"pc", "0x0100"},  {"A", "0x01"},
        {"counter", "0xC000 = [0x00]"}, {"crash_request", "0xC002 = [0x01]"}, {"LCDC", "0x91"},
        {"[nothing]", nullptr}, {"1+1", nullptr},
    };
    for (const EvaluateCase& test : cases) {
        json_t* answer = dap.response(dap.request("evaluate", std::string("{\"expression\":\"") + test.expression + "\"}"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(json_is_true(json_object_get(answer, "success")), test.result != nullptr) << test.expression;
        if (test.result) {
            EXPECT_EQ(dap.str(json_object_get(json_object_get(answer, "body"), "result")), test.result) << test.expression;
        }
    }

    // Reference 1 holds the registers, 2 the flags and 3 the I/O registers. The reference decides
    // what a name means: C in 2 is the carry flag, not the register C. Writing the pair BC puts
    // the high byte 0x12 in B and the low byte 0x34 in C.
    dap.body(dap.request("setVariable", "{\"variablesReference\":1,\"name\":\"BC\",\"value\":\"0x1234\"}"));
    EXPECT_EQ(dap.machine.cpu->B, 0x12);
    EXPECT_EQ(dap.machine.cpu->C, 0x34);
    dap.body(dap.request("setVariable", "{\"variablesReference\":2,\"name\":\"C\",\"value\":\"1\"}"));
    // Bit 4 of F is the carry flag.
    EXPECT_TRUE(dap.machine.cpu->F & 0x10);
    // 0x100 needs nine bits and A has eight. The value is refused, not cut down to 0x00.
    json_t* refused = dap.response(dap.request("setVariable", "{\"variablesReference\":1,\"name\":\"A\",\"value\":\"0x100\"}"));
    EXPECT_TRUE(json_is_false(json_object_get(refused, "success")));
    json_t* io = dap.body(dap.request("variables", "{\"variablesReference\":3}"));
    bool sawLy = false;
    size_t index;
    json_t* entry;
    json_array_foreach(json_object_get(io, "variables"), index, entry) {
        // Stays false both when LY is missing from the list and when it is there with another
        // address.
        if (dap.str(json_object_get(entry, "name")) == "LY") sawLy = dap.str(json_object_get(entry, "memoryReference")) == "0xFF44";
    }
    EXPECT_TRUE(sawLy) << "the I/O registers by name";
}

// One table of I/O register names and one address reader behind every request.
TEST(DapSessionTest, EveryIoRegisterNameAndAddressFormReachesEachRequest) {
    DapHarness dap;
    dap.launch("dap_target");
    // A reference of 3 looks the name up among the I/O registers. With 0 the name belongs to no
    // scope and is read as an expression, which may be a label with an offset or a plain address.
    struct InfoCase {
        const char* name;
        int64_t reference;
        const char* dataId;  // null: none
    };
    // Wave RAM is the 16 bytes 0xFF30 to 0xFF3F: WAVE+15 is the last of them and WAVE+16 is past
    // the end, so it has no dataId. The name is found in lower case too. C000x is refused whole,
    // not read as C000 with something left over.
    const InfoCase infos[] = {
        {"WAVE+15", 3, "0xFF3F"}, {"BOOT", 3, "0xFF50"}, {"wave", 3, "0xFF30"}, {"LY", 3, "0xFF44"},
        {"NR15", 3, nullptr},     {"WAVE+16", 3, nullptr}, {"counter+1", 0, "0xC001"}, {"$C010", 0, "0xC010"},
        {"C000x", 0, nullptr},    {"WAVE+15", 0, "0xFF3F"},
    };
    for (const InfoCase& c : infos) {
        // Adds the name to the message of a failure in this round, since the checks below don't
        // print it.
        SCOPED_TRACE(c.name);
        json_t* info = dap.body(dap.request("dataBreakpointInfo", std::string("{\"name\":\"") + c.name +
                                                                      "\",\"variablesReference\":" +
                                                                      std::to_string(c.reference) + "}"));
        if (c.dataId) {
            EXPECT_EQ(dap.str(json_object_get(info, "dataId")), c.dataId);
        } else {
            EXPECT_TRUE(json_is_null(json_object_get(info, "dataId")));
        }
    }
    // The value written here is what the first two expressions below read back, once by the
    // register's name and once by its address. That is why the order matters.
    json_t* set = dap.response(
        dap.request("setVariable", "{\"variablesReference\":3,\"name\":\"WAVE+15\",\"value\":\"0x5A\"}"));
    EXPECT_TRUE(json_is_true(json_object_get(set, "success")));
    EXPECT_EQ(peekByte(0xFF3F, dap.machine.mmu), 0x5A);
    const std::vector<EvaluateCase> cases = {
        {"WAVE+15", "0x5A"}, {"$FF3F", "0xFF3F = [0x5A]"}, {"C000x", nullptr}, {"counter+", nullptr},
    };
    for (const EvaluateCase& test : cases) {
        SCOPED_TRACE(test.expression);
        json_t* answer =
            dap.response(dap.request("evaluate", std::string("{\"expression\":\"") + test.expression + "\"}"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(json_is_true(json_object_get(answer, "success")), test.result != nullptr);
        if (test.result) {
            EXPECT_EQ(dap.str(json_object_get(json_object_get(answer, "body"), "result")), test.result);
        }
    }
    // The answer carries the address behind the brackets as well as the value: 0xC000 + 2 =
    // 0xC002.
    json_t* offset = dap.body(dap.request("evaluate", "{\"expression\":\"[counter+2]\"}"));
    EXPECT_EQ(dap.str(json_object_get(offset, "memoryReference")), "0xC002");
}

// The cases stand in the order of the lines in the watches file, because the test compares them by
// position.
struct WatchCase {
    const char* expression;
    const char* value;
    const char* memoryReference;  // null: none
};

// The Watches scope shows the game's "<save name>.watches" as the Watches
// window does, through the peek, labels from the session's symbol file.
TEST(DapSessionTest, WatchesScopeShowsTheWatchesFileValues) {
    // The test moves to a directory of its own before the harness exists, so files made under
    // relative names don't land where the tests were started. mkdtemp fills in the X's, so this
    // must be an array.
    char directory[] = "/tmp/kaveo_dap_watches_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(directory), 0);
    {
        // The inner block ends the harness before the test leaves the directory and removes it.
        DapHarness dap;
        dap.launch("dap_target");
        // The watches file is named after this. An empty name would leave just ".watches" below,
        // and the test would be looking at the wrong file.
        ASSERT_NE(dap.session.saveName[0], 0);
        json_t* scopes = json_object_get(dap.body(dap.request("scopes", "{\"frameId\":0}")), "scopes");
        // The scope is found by its name. 0 serves as "not found", as the protocol uses 0 for
        // something without variables to list.
        int64_t reference = 0;
        size_t index;
        json_t* entry;
        json_array_foreach(scopes, index, entry) {
            if (dap.str(json_object_get(entry, "name")) == "Watches") {
                reference = json_integer_value(json_object_get(entry, "variablesReference"));
            }
        }
        ASSERT_NE(reference, 0) << "a Watches scope beside the registers";
        std::string variables = "{\"variablesReference\":" + std::to_string(reference) + "}";
        // The scope is offered even without a file, and asking for its contents gives an empty
        // list and not an error.
        EXPECT_EQ(json_array_size(json_object_get(dap.body(dap.request("variables", variables)), "variables")), 0u)
            << "no watches file: no watches";

        // 0xC002-0xC005 = 01 FE 'H' 'i', 0xC006 = 0.
        dap.body(dap.request("writeMemory", "{\"memoryReference\":\"0xC002\",\"data\":\"Af5IaQA=\"}"));
        std::string path = std::string(dap.session.saveName) + ".watches";
        FILE* file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // Nine lines, eight watches: the one starting with # is a comment. A word has its low byte
        // first, so 01 FE is $FE01. Signed, FE is -2. The text at $C004 ends at the zero in
        // 0xC006. The word range has three bytes, so it shows one pair and then the single 48. In
        // the text range the bytes 01 and FE, which can't be printed, appear as dots.
        fputs("# kept by the Watches window\nbyte crash_request\nword crash_request\nsigned 0xC003\n"
              "text $C004\nbyte C002-C005\nword C002-C004\ntext C002-C005\nbyte not_a_label\n",
              file);
        fclose(file);
        const std::vector<WatchCase> cases = {
            {"crash_request", "$01 (1)", "0xC002"},   {"crash_request", "$FE01 (65025)", "0xC002"},
            {"0xC003", "-2", "0xC003"},               {"$C004", "\"Hi\"", "0xC004"},
            {"C002-C005", "01 FE 48 69", "0xC002"},   {"C002-C004", "FE01 48", "0xC002"},
            {"C002-C005", "\"..Hi\"", "0xC002"},      {"not_a_label", "(label not known)", nullptr},
        };
        // Asked in the same session as the empty list above: the file is picked up without a new
        // launch.
        json_t* shown = json_object_get(dap.body(dap.request("variables", variables)), "variables");
        // An ASSERT, because the loop below takes as many entries from the list as there are
        // cases.
        ASSERT_EQ(json_array_size(shown), cases.size());
        for (size_t i = 0; i < cases.size(); i++) {
            json_t* watch = json_array_get(shown, i);
            EXPECT_EQ(dap.str(json_object_get(watch, "name")), cases[i].expression);
            EXPECT_EQ(dap.str(json_object_get(watch, "value")), cases[i].value) << cases[i].expression;
            // A watch whose label is not known has no address to offer. It is compared as an empty
            // string, and it keeps its place in the list.
            const char* expected = cases[i].memoryReference ? cases[i].memoryReference : "";
            EXPECT_EQ(dap.str(json_object_get(watch, "memoryReference")), expected) << cases[i].expression;
        }

        file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // The first line is good by itself, yet it doesn't show: one line that can't be read
        // discards the whole file.
        fputs("byte C000\nnonsense here\n", file);
        fclose(file);
        EXPECT_EQ(json_array_size(json_object_get(dap.body(dap.request("variables", variables)), "variables")), 0u)
            << "a damaged file: no watches";
        // rmdir removes empty directories only, so the file has to go first.
        remove(path.c_str());
    }
    // Back to where the tests were started, since later tests in this process share the working
    // directory.
    EXPECT_EQ(chdir(previous), 0);
    rmdir(directory);
}

// A damaged watches file says so once, not at every look at the scope; a
// changed file is read again.
TEST(DapSessionTest, TheWatchesFileIsReadOncePerChange) {
    char directory[] = "/tmp/kaveo_dap_watches_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(directory), 0);
    {
        DapHarness dap;
        dap.launch("dap_target");
        std::string path = std::string(dap.session.saveName) + ".watches";
        // Opening with "w" empties the file first, so each call replaces all of its contents. The
        // ASSERT leaves the lambda only, not the test.
        auto write = [&](const char* text) {
            FILE* file = fopen(path.c_str(), "w");
            ASSERT_NE(file, nullptr);
            fputs(text, file);
            fclose(file);
        };
        // Asks through the session each time and keeps nothing itself, so each call is one more
        // look at the scope.
        auto watchCount = [&]() {
            // The Watches scope's reference, as scopes gives it.
            return json_array_size(
                json_object_get(dap.body(dap.request("variables", "{\"variablesReference\":4}")), "variables"));
        };
        write("byte C000\nnonsense here\n");
        // The complaint about the file goes to standard output here. The capture spans all three
        // looks, or a repeated message on the second or third would go unnoticed.
        testing::internal::CaptureStdout();
        EXPECT_EQ(watchCount(), 0u);
        EXPECT_EQ(watchCount(), 0u);
        EXPECT_EQ(watchCount(), 0u);
        std::string logged = testing::internal::GetCapturedStdout();
        // The second search starts one character past the first match. It must find nothing, which
        // together with the ASSERT means the message was logged exactly once.
        size_t first = logged.find("is damaged");
        ASSERT_NE(first, std::string::npos) << logged;
        EXPECT_EQ(logged.find("is damaged", first + 1), std::string::npos) << "logged more than once:\n" << logged;

        write("byte C000\nword C002\n");
        // Having been found damaged before doesn't count against the file: after a change both of
        // its lines are shown.
        EXPECT_EQ(watchCount(), 2u) << "the mended file is read again";
        remove(path.c_str());
        // Removing the file is a change as well. The two watches read from it a moment ago must
        // not linger.
        EXPECT_EQ(watchCount(), 0u) << "no file, no watches";
    }
    EXPECT_EQ(chdir(previous), 0);
    rmdir(directory);
}

namespace {

// Refuses any one allocation of jansson's past the limit: room for a 40000
// character string, none for a text that holds it and anything more.
constexpr size_t JanssonLimit = 40050;
// Returns null as malloc does when it fails, so jansson takes its own out of memory path. The
// limit is for a single block, not for the sum. Allowed blocks come from malloc, so they can be
// freed after the allocator is switched back.
void* limitedAlloc(size_t size) { return size > JanssonLimit ? nullptr : malloc(size); }

}  // namespace

// A response whose text cannot be made still answers its request: an error
// response with the request's seq, so the client never waits for it.
TEST(DapSessionTest, AResponseThatCannotBeSerialisedBecomesAnErrorResponse) {
    DapHarness dap;
    dap.launch("dap_target");
    // 30000 bytes read as 40000 characters of base64: the string itself fits
    // the limit, the text of the whole response does not.
    json_set_alloc_funcs(limitedAlloc, free);
    // The counts: 30000 / 3 * 4 = 40000 characters, which with the closing zero stay under the
    // 40050 allowed. The response adds its keys, its seq and the address around them and goes
    // over.
    int64_t seq = dap.request("readMemory", "{\"memoryReference\":\"0x0000\",\"count\":30000}");
    // jansson's allocator is set for the whole process. It is put back before the first ASSERT,
    // which would otherwise leave the limit in force for the tests that follow.
    json_set_alloc_funcs(malloc, free);
    json_t* answer = dap.response(seq);
    ASSERT_NE(answer, nullptr) << "no response to the request";
    EXPECT_TRUE(json_is_false(json_object_get(answer, "success")));
    // The error response still names the command it answers, although the response first built was
    // dropped.
    EXPECT_EQ(dap.str(json_object_get(answer, "command")), "readMemory");
    // The session goes on.
    json_t* read = dap.body(dap.request("readMemory", "{\"memoryReference\":\"0xC000\",\"count\":2}"));
    EXPECT_EQ(dap.str(json_object_get(read, "address")), "0xC000");
}

TEST(DapSessionTest, AnIllegalOpcodeStopsWithAnException) {
    DapHarness dap;
    dap.launch("dap_target");
    // Runs the program up to its main loop first, so that the write below comes after the start
    // code.
    dap.body(dap.request("setFunctionBreakpoints", "{\"breakpoints\":[{\"name\":\"main_loop\"}]}"));
    dap.body(dap.request("continue", "{\"threadId\":1}"));
    EXPECT_EQ(dap.runUntilStopped(), "function breakpoint");
    // Cleared so that the next stop can only come from the illegal opcode and not from another
    // pass through main_loop.
    dap.body(dap.request("setFunctionBreakpoints", "{\"breakpoints\":[]}"));
    // AQ== is the single byte 01. With it in crash_request the program itself goes on to run the
    // bad opcode, so the exception is met while running and not forced from outside.
    dap.body(dap.request("writeMemory", "{\"memoryReference\":\"crash_request\",\"data\":\"AQ==\"}"));
    dap.body(dap.request("continue", "{\"threadId\":1}"));
    EXPECT_EQ(dap.runUntilStopped(), "exception");
    json_t* info = dap.body(dap.request("exceptionInfo", "{\"threadId\":1}"));
    EXPECT_EQ(dap.str(json_object_get(info, "exceptionId")), "illegal-opcode");
    // 0xDD is an opcode the processor doesn't have. The description must give both the byte and
    // the address it was found at.
    EXPECT_NE(dap.str(json_object_get(info, "description")).find("0xDD at 0x02A0"), std::string::npos);
}

TEST(DapSessionTest, DisassembleBeforeAnAddressDecodesFromAKnownBoundary) {
    DapHarness dap;
    dap.launch("dap_target");
    // Instructions are one to three bytes long, so the one before an address can't be found by
    // counting back. Here one before 0x0243 is the three byte CALL at 0x0240: CD, then 0x0260 with
    // its low byte first.
    json_t* listing = dap.body(dap.request(
        "disassemble", "{\"memoryReference\":\"0x0243\",\"instructionOffset\":-1,\"instructionCount\":4}"));
    json_t* lines = json_object_get(listing, "instructions");
    ASSERT_EQ(json_array_size(lines), 4u);
    EXPECT_EQ(dap.str(json_object_get(json_array_get(lines, 0), "address")), "0x0240");
    EXPECT_EQ(dap.str(json_object_get(json_array_get(lines, 0), "symbol")), "add_one");
    EXPECT_EQ(dap.str(json_object_get(json_array_get(lines, 0), "instructionBytes")), "CD 60 02");
    EXPECT_EQ(dap.str(json_object_get(json_array_get(lines, 1), "address")), "0x0243");
    // The form bank:address picks the bank for the range 0x4000 to 0x7FFF, where an address alone
    // could mean any bank.
    json_t* banked = dap.body(dap.request(
        "disassemble", "{\"memoryReference\":\"01:4000\",\"instructionOffset\":0,\"instructionCount\":1}"));
    EXPECT_EQ(dap.str(json_object_get(json_array_get(json_object_get(banked, "instructions"), 0), "address")), "01:4000")
        << "an address in the switchable bank is written with its bank";
    // Nothing comes before 0x0000. The three lines asked for ahead of it are filled in, so that
    // the address itself is still at index 3, where a client counts on finding it.
    json_t* start = dap.body(dap.request(
        "disassemble", "{\"memoryReference\":\"0x0000\",\"instructionOffset\":-3,\"instructionCount\":4}"));
    json_t* padded = json_object_get(start, "instructions");
    ASSERT_EQ(json_array_size(padded), 4u) << "as many instructions as asked, the missing ones marked invalid";
    EXPECT_EQ(dap.str(json_object_get(json_array_get(padded, 0), "presentationHint")), "invalid");
    EXPECT_EQ(dap.str(json_object_get(json_array_get(padded, 3), "address")), "0x0000");
}

TEST(DapSessionTest, LdDdMessagesBecomeOutputEvents) {
    DapHarness dap;
    dap.launch("dap_target");
    // The message is sent while the start code runs. Stopping at main_loop is simply a point by
    // which it must have arrived.
    dap.body(dap.request("setInstructionBreakpoints", "{\"breakpoints\":[{\"instructionReference\":\"main_loop\"}]}"));
    dap.body(dap.request("continue", "{\"threadId\":1}"));
    EXPECT_EQ(dap.runUntilStopped(), "instruction breakpoint");
    json_t* output = json_object_get(dap.lastEvent("output"), "body");
    EXPECT_EQ(dap.str(json_object_get(output, "output")), "dap_target started\n");
}

TEST(DapSessionTest, WithoutRecordingStepBackIsWithdrawn) {
    DapHarness dap;
    // stepBack was declared in the response to initialize, before launch could say that nothing is
    // to be recorded. The capabilities event takes it back.
    dap.launch("dap_target", "\"stopOnEntry\":true,\"record\":false");
    json_t* capabilities = json_object_get(json_object_get(dap.lastEvent("capabilities"), "body"), "capabilities");
    EXPECT_TRUE(json_is_false(json_object_get(capabilities, "supportsStepBack")));
    // One instruction forward first, so there is a step that could be undone. The refusal then
    // comes from the missing recording and not from standing at the very start.
    dap.body(dap.request("stepIn", "{\"threadId\":1}"));
    json_t* answer = dap.response(dap.request("stepBack", "{\"threadId\":1}"));
    EXPECT_TRUE(json_is_false(json_object_get(answer, "success")));
    // Not followed by runUntilStopped, as no breakpoint is set that would stop it. Continuing is
    // enough for the machine to settle which path it runs on.
    dap.body(dap.request("continue", "{\"threadId\":1}"));
    EXPECT_FALSE(dap.machine.debug->perInstruction) << "no breakpoint and no recording: the fast path";
}

TEST(DapSessionTest, DisconnectAfterLaunchEndsTheProcess) {
    DapHarness dap;
    dap.launch("dap_target");
    // After launch the session counts the process as its own, so a plain disconnect asks for the
    // process to end too. An attached session, tested below, leaves it running.
    dap.request("disconnect");
    EXPECT_TRUE(dap.session.ended);
    EXPECT_TRUE(dap.session.terminateProcess);
}

TEST(DapSessionTest, AnAttachOnlySessionRefusesToLoadAndLeavesTheGameRunning) {
    // true makes the session attach-only. The game is loaded directly below, before a client says
    // anything, as it would be when the program is already running.
    DapHarness dap(true);
    char error[64];
    ASSERT_TRUE(DapHarness::load(&dap, DapHarness::romPath("dap_target").c_str(), error, sizeof(error)));
    dap.request("initialize");
    // Both requests name another ROM and both are refused. What is wrong is the program, not the
    // attach: the same request without one is taken right after.
    for (const char* refused : {"launch", "attach"}) {
        json_t* answer = dap.response(dap.request(refused, "{\"program\":\"/tmp/other.gb\"}"));
        EXPECT_TRUE(json_is_false(json_object_get(answer, "success"))) << refused;
    }
    dap.body(dap.request("attach", "{}"));
    dap.body(dap.request("setInstructionBreakpoints", "{\"breakpoints\":[{\"instructionReference\":\"0x0260\"}]}"));
    // Shows that the breakpoint was really there, so that the 0 after disconnect means it was
    // removed.
    EXPECT_EQ(dap.machine.debug->breakpointCount, 1);
    dap.request("disconnect");
    EXPECT_TRUE(dap.session.ended);
    EXPECT_FALSE(dap.session.terminateProcess) << "after attach Kaveo keeps running";
    EXPECT_EQ(dap.machine.debug->breakpointCount, 0) << "the client's breakpoints go with it";
    EXPECT_FALSE(dap.machine.debug->clientAttached);
}

}  // namespace

namespace {

// The first breakpoint hit is the loop's start, the second is bump two calls deeper. Going back
// from there must reach the first again with the processor and memory as they were.
TEST(DapSessionTest, ReverseContinueGoesBackToTheLatestEarlierBreakpointOrTheHistorysStart) {
    DapHarness dap;
    dap.launch("dap_target");
    dap.body(dap.request("setInstructionBreakpoints",
                         "{\"breakpoints\":[{\"instructionReference\":\"main_loop\"},{\"instructionReference\":\"bump\"}]}"));
    dap.body(dap.request("continue", "{\"threadId\":1}"));
    EXPECT_EQ(dap.runUntilStopped(), "instruction breakpoint");
    ASSERT_EQ(dap.machine.cpu->PC, MainLoop);
    // Taken at the first stop for comparison later. On the way to bump two CALLs push two bytes
    // each, so SP is 4 lower at the second stop.
    uint16_t sp = dap.machine.cpu->SP;
    uint8_t counter = peekByte(Counter, dap.machine.mmu);
    dap.body(dap.request("continue", "{\"threadId\":1}"));
    EXPECT_EQ(dap.runUntilStopped(), "instruction breakpoint");
    ASSERT_EQ(dap.machine.cpu->PC, 0x0260);

    // The machine stands on bump's breakpoint when it sets off. That one doesn't count as a hit,
    // and the search starts with what came before it.
    dap.body(dap.request("reverseContinue", "{\"threadId\":1}"));
    EXPECT_EQ(dap.str(json_object_get(json_object_get(dap.lastEvent("stopped"), "body"), "reason")),
              "instruction breakpoint");
    EXPECT_EQ(dap.machine.cpu->PC, MainLoop);
    EXPECT_EQ(dap.machine.cpu->SP, sp) << "the calls' pushes undone";
    EXPECT_EQ(peekByte(Counter, dap.machine.mmu), counter);

    // With no breakpoints left nothing stops the way back, so it ends at the oldest recorded
    // point. No breakpoint was hit there, which is why the reason is "step" and the description
    // says where it ended.
    dap.body(dap.request("setInstructionBreakpoints", "{\"breakpoints\":[]}"));
    dap.body(dap.request("reverseContinue", "{\"threadId\":1}"));
    json_t* stopped = json_object_get(dap.lastEvent("stopped"), "body");
    EXPECT_EQ(dap.str(json_object_get(stopped, "reason")), "step");
    EXPECT_NE(dap.str(json_object_get(stopped, "description")).find("The start of the history"), std::string::npos);
    json_t* answer = dap.response(dap.request("stepBack", "{\"threadId\":1}"));
    EXPECT_TRUE(json_is_false(json_object_get(answer, "success"))) << "nothing earlier is recorded";
}

}  // namespace

namespace {

TEST(DapSessionTest, LdBBStopsAsABreakpointWithItsDescription) {
    DapHarness dap;
    // Without a stop on entry, the first stop reported is the one the program makes itself.
    dap.launch("debug_hooks", "\"stopOnEntry\":false");
    EXPECT_EQ(dap.runUntilStopped(), "breakpoint");
    json_t* stopped = json_object_get(dap.lastEvent("stopped"), "body");
    EXPECT_EQ(dap.str(json_object_get(stopped, "description")), "LD B,B in the program");
    EXPECT_EQ(dap.machine.cpu->C, 0x11) << "stopped after LD B,B, before the next instruction";
    // The text is gathered from all the output events so far, since several messages may come as
    // separate events. The expected result keeps %r1% as it is written in the ROM.
    std::string output;
    for (json_t* message : dap.messages) {
        if (dap.str(json_object_get(message, "event")) == "output") {
            output += dap.str(json_object_get(json_object_get(message, "body"), "output"));
        }
    }
    EXPECT_EQ(output, "Hello %r1% from Kaveo\n.tab\n");
    dap.body(dap.request("continue", "{\"threadId\":1}"));
    // The argument bounds the run. When no stop comes within it, the harness returns this text in
    // place of a reason, so a program that goes on doesn't hang the test. C has changed from 0x11
    // to 0x22 by then, which shows that it really went on.
    EXPECT_EQ(dap.runUntilStopped(3), "(still running)") << "a continue goes on past it";
    EXPECT_EQ(dap.machine.cpu->C, 0x22);
}

}  // namespace
