// kaveo-headless's debug adapter options as a separate process sees them:
// refusals name the problem on standard error, leave standard output empty
// (in --dap mode it belongs to the protocol) and end with status 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Status is the exit code of a normal exit, or 128 when the process ended in another way such as a
// signal, so a crash can't pass for the 1 or 0 the tests expect.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// A file that can't be opened reads as an empty string, since the stream then has nothing to give.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs kaveo-headless with standard input closed.
Outcome runHeadless(const std::vector<std::string>& args) {
    // mkdtemp writes the unique name over the X's, so the pattern has to be an array and not a
    // literal. A directory per call keeps the output of two runs apart.
    char pattern[] = "/tmp/kaveo-dap-args-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string outPath = dir + "/out", errPath = dir + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        // Reading /dev/null gives the end of the input at once. The output goes to files and not
        // pipes, so the child can't block on a full pipe while the parent sits in waitpid.
        int none = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        // execv wants the program's name first and a null last. The pointers lead into args, which
        // stays alive until execv replaces the process.
        std::vector<char*> argv = {(char*)KAVEO_HEADLESS_PATH};
        for (const std::string& arg : args) argv.push_back((char*)arg.c_str());
        argv.push_back(nullptr);
        execv(KAVEO_HEADLESS_PATH, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers
        // inherited from the test process, and 127 matches no status expected here.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Read after waitpid, when the child has ended and written what it was going to write.
    Outcome outcome = {WIFEXITED(status) ? WEXITSTATUS(status) : 128, readText(outPath), readText(errPath)};
    std::string cleanup = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cleanup.c_str()), 0);
    return outcome;
}

struct RefusalCase {
    std::vector<std::string> args;
    const char* named;  // a piece of the message
};

TEST(DapArgumentsTest, ConflictingOrBadOptionsAreRefusedOnStandardError) {
    const std::string rom = std::string(KAVEO_ROM_DIR) + "/dap_target.gb";
    // The port cases sit just outside both ends of the range: 0 is one below 1, and 65536 is one
    // above 65535, the largest number 16 bits hold.
    const std::vector<RefusalCase> cases = {
        {{"--dap", "--serial"}, "--serial and --messages"},
        {{"--dap", "--messages"}, "--serial and --messages"},
        {{"--dap-port", "4711", "--messages", rom}, "--serial and --messages"},
        {{"--dap", rom}, "launch request names the ROM"},
        {{"--dap", "--frames", "3"}, "only --sym"},
        {{"--dap", "--dap-port", "4711", rom}, "choose one"},
        {{"--dap-port", "4711"}, "needs the ROM"},
        {{"--dap-port", "0", rom}, "1 to 65535"},
        {{"--dap-port", "65536", rom}, "1 to 65535"},
        {{"--dap-port=-5", rom}, "1 to 65535"},
        {{"--dap-port", rom}, "1 to 65535"},
    };
    for (const RefusalCase& test : cases) {
        std::string shown;
        for (const std::string& arg : test.args) shown += arg + " ";
        Outcome outcome = runHeadless(test.args);
        EXPECT_EQ(outcome.status, 1) << shown;
        EXPECT_EQ(outcome.out, "") << shown;
        EXPECT_NE(outcome.err.find(test.named), std::string::npos) << shown << "said: " << outcome.err;
    }
}

TEST(DapArgumentsTest, TheHelpDocumentsTheDebugAdapterOptions) {
    Outcome outcome = runHeadless({"--help"});
    EXPECT_EQ(outcome.status, 0);
    // The space after --dap matters: without it the text of --dap-port would satisfy this search
    // too.
    EXPECT_NE(outcome.out.find("--dap "), std::string::npos);
    EXPECT_NE(outcome.out.find("--dap-port N"), std::string::npos);
}

TEST(DapArgumentsTest, TheEndOfTheInputEndsTheAdapterWithNothingOnStandardOutput) {
    // Standard input is at its end from the start, so the adapter leaves without having seen a
    // request.
    Outcome outcome = runHeadless({"--dap"});
    EXPECT_EQ(outcome.status, 1) << "the client went away without a disconnect";
    EXPECT_EQ(outcome.out, "");
}

}  // namespace
