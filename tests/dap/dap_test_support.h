// A debug adapter session over the headless machine, driven as an editor
// drives it: framed requests in, the responses and events it wrote read back.
#pragma once
#include <gtest/gtest.h>
#include <jansson.h>

#include <string>
#include <vector>

#include "dap/session.h"
#include "frontend/battery_file.h"
#include "headless/machine.h"

// Each request is written as framed JSON text and handed to dapReceive, and whatever the session
// put in its output buffer is parsed straight away into messages, which the lookup helpers then
// search. A launch comes back through the load callback, which builds the machine and passes it to
// the session. After that, runUntilStopped advances the program slice by slice, collecting after
// each one so that a stop is noticed at once.
struct DapHarness {
    DapSession session = {};
    HeadlessMachine machine = {};
    // Set only after the machine has loaded, so the destructor knows whether there is one to
    // release.
    bool loaded = false;
    int64_t seq = 0;
    // Holds one reference to each message until the destructor drops it. The lookup helpers return
    // borrowed pointers, so callers must not release them.
    std::vector<json_t*> messages;  // everything the session wrote, in order

    static bool load(void* context, const char* program, char* error, int32_t errorSize) {
        DapHarness* self = (DapHarness*)context;
        if (!loadHeadlessMachine(&self->machine, program, nullptr)) {
            snprintf(error, (size_t)errorSize, "cannot load");
            return false;
        }
        self->loaded = true;
        // Has to follow the load, because these pointers are read out of the loaded machine.
        dapUseMachine(&self->session, self->machine.cpu, self->machine.mmu, self->machine.debug, nullptr);
        makeSaveName(self->machine.program->gameTitle, self->session.saveName);  // as kaveo-headless does
        return true;
    }
    static void runFrame(void* context) { runHeadlessFrame(&((DapHarness*)context)->machine, false); }

    explicit DapHarness(bool attachOnly = false) {
        EXPECT_TRUE(initHeadlessMemory());
        DapHost host = {load, runFrame, this};
        dapBeginSession(&session, &host, attachOnly, generalStack());
    }
    ~DapHarness() {
        // The session ends first, while the machine whose parts it was given still exists.
        dapEndSession(&session);
        if (loaded) releaseHeadlessMachine(&machine);
        for (json_t* message : messages) json_decref(message);
    }

    static std::string romPath(const char* name) { return std::string(KAVEO_ROM_DIR) + "/" + name + ".gb"; }

    // Sends raw bytes; returns what dapReceive said (false: close the connection).
    bool sendBytes(const std::string& bytes) {
        bool open = dapReceive(&session, bytes.data(), (int64_t)bytes.size());
        collect();
        return open;
    }

    // A request with its arguments as JSON text; returns its seq.
    int64_t request(const std::string& command, const std::string& arguments = "{}") {
        ++seq;
        // The arguments are pasted in unescaped, so they must already be valid JSON.
        std::string body = "{\"seq\":" + std::to_string(seq) + ",\"type\":\"request\",\"command\":\"" + command +
                           "\",\"arguments\":" + arguments + "}";
        sendBytes("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return seq;
    }

    void collect() {
        // The reader lasts for this call only, so the output must hold whole frames each time; the
        // start of a frame would not carry over.
        DapReader reader = {};
        dapFeed(&reader, session.output.data, session.output.length);
        session.output.length = 0;
        for (;;) {
            const char* body = nullptr;
            int64_t size = 0;
            // Waiting and broken both end the loop; the check on reader.broken afterwards tells
            // them apart.
            if (dapNextFrame(&reader, &body, &size) != DapFrameReady) break;
            json_error_t error;
            json_t* message = json_loadb(body, (size_t)size, 0, &error);
            EXPECT_NE(message, nullptr) << "the session wrote JSON: " << std::string(body, (size_t)size);
            if (message) messages.push_back(message);
        }
        EXPECT_FALSE(reader.broken);
        dapReleaseReader(&reader);
    }

    json_t* response(int64_t requestSeq) {
        for (json_t* message : messages) {
            if (!strcmp(json_string_value(json_object_get(message, "type")), "response") &&
                json_integer_value(json_object_get(message, "request_seq")) == requestSeq) {
                return message;
            }
        }
        return nullptr;
    }

    // The response's body after checking it succeeded.
    json_t* body(int64_t requestSeq) {
        // A failed request is recorded as a test failure but its body is still returned, which may
        // be null.
        json_t* message = response(requestSeq);
        EXPECT_NE(message, nullptr) << "request " << requestSeq << " answered";
        if (!message) return nullptr;
        EXPECT_TRUE(json_is_true(json_object_get(message, "success")))
            << json_string_value(json_object_get(message, "message"));
        return json_object_get(message, "body");
    }

    // The newest event of that name, or null.
    json_t* lastEvent(const char* name) {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            const char* type = json_string_value(json_object_get(*it, "type"));
            const char* event = json_string_value(json_object_get(*it, "event"));
            if (type && !strcmp(type, "event") && event && !strcmp(event, name)) return *it;
        }
        return nullptr;
    }

    int countEvents(const char* name) {
        int count = 0;
        for (json_t* message : messages) {
            const char* event = json_string_value(json_object_get(message, "event"));
            if (event && !strcmp(event, name)) count++;
        }
        return count;
    }

    // Runs frames until the session stops; the stopped event's reason.
    std::string runUntilStopped(int maxFrames = 600) {
        // Counted beforehand so that an earlier stop is not taken for a new one: with one stop
        // already seen, a count still at 1 afterwards gives "(still running)".
        int stops = countEvents("stopped");
        // The frame limit keeps a program that never stops from hanging the test.
        for (int frame = 0; frame < maxFrames && session.running; frame++) {
            dapRunSlice(&session);
            collect();
        }
        if (countEvents("stopped") == stops) return "(still running)";
        return json_string_value(json_object_get(json_object_get(lastEvent("stopped"), "body"), "reason"));
    }

    // initialize, launch the ROM, configurationDone.
    void launch(const char* rom, const std::string& extra = "\"stopOnEntry\":true") {
        request("initialize", "{\"adapterID\":\"kaveo\"}");
        // The extra text follows a comma, so it needs at least one JSON member, without braces.
        int64_t launched = request("launch", "{\"program\":\"" + romPath(rom) + "\"," + extra + "}");
        body(launched);
        request("configurationDone");
    }

    // Null or a non-string gives an empty string, so a missing field fails a comparison instead of
    // crashing.
    static std::string str(json_t* value) { return value && json_is_string(value) ? json_string_value(value) : ""; }
};
