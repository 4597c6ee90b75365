// kaveo-headless --jobs and --junit: many ROMs in one run give the lines of
// one run each, in order and prefixed; the report parses as XML with the right
// counts; per-ROM files land in folders; options that cannot be shared are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "headless/headless_process.h"

namespace fs = std::filesystem;
using namespace headless_process;

namespace {

const std::string romDir = KAVEO_ROM_DIR;

std::string rom(const std::string& name) { return romDir + "/" + name + ".gb"; }

std::string lastLine(const std::string& text) {
    std::vector<std::string> lines = linesOf(text);
    return lines.empty() ? "" : lines.back();
}

std::string prefixed(const std::string& prefix, const std::string& text) {
    std::string result;
    for (const std::string& line : linesOf(text)) result += prefix + "\t" + line + "\n";
    return result;
}

std::vector<std::string> withArgs(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

class HeadlessJobs : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        char pattern[] = "/tmp/kaveo-jobs-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    ProcessRun run(const std::vector<std::string>& args) { return runHeadless(args, dir); }

    std::string writeRom(const std::string& name, const std::vector<uint8_t>& bytes) {
        writeText(dir / name, std::string(bytes.begin(), bytes.end()));
        return name;
    }
    void copyRom(const std::string& name) { fs::copy_file(rom(name), dir / (name + ".gb")); }
};

// Every ROM the project builds, a missing one and a refused one, with the
// options that print the most: the same lines, each after its ROM's path, in
// the order named, and the highest status.
TEST_F(HeadlessJobs, JobsGiveTheLinesOfOneRunEachInTheOrderNamed) {
    std::vector<std::string> roms;
    for (const fs::directory_entry& entry : fs::directory_iterator(romDir)) {
        if (entry.path().extension() != ".gb") continue;
        // A cartridge clock reads the wall clock: two runs of it need not agree.
        std::string bytes = readText(entry.path());
        uint8_t type = bytes.size() > 0x147 ? (uint8_t)bytes[0x147] : 0;
        if (type == 0x0F || type == 0x10) continue;
        roms.push_back(entry.path().string());
    }
    std::sort(roms.begin(), roms.end());
    ASSERT_GT(roms.size(), 20u);
    std::vector<uint8_t> small(200, 0);
    roms.insert(roms.begin() + 3, writeRom("small.gb", small));
    roms.insert(roms.begin() + 7, "missing.gb");
    const std::vector<std::string> options = {"--serial", "--messages", "--until-ld-b-b", "--frames", "30"};

    std::string expectedOut, expectedErr;
    int expectedStatus = 0;
    std::map<int, int> statuses;
    for (const std::string& path : roms) {
        ProcessRun one = run(withArgs(options, {path}));
        expectedOut += prefixed(path, one.out);
        expectedErr += prefixed(path, one.err);
        expectedStatus = std::max(expectedStatus, one.status);
        statuses[one.status]++;
    }
    // The set holds passes, failures and refusals alike.
    EXPECT_GT(statuses[0], 0);
    EXPECT_GT(statuses[1], 0);
    EXPECT_EQ(statuses[2], 2);

    for (const char* jobs : {"2", "1"}) {
        SCOPED_TRACE(jobs);
        std::vector<std::string> args = withArgs({"--jobs", jobs}, options);
        ProcessRun all = run(withArgs(args, roms));
        EXPECT_EQ(all.status, expectedStatus);
        EXPECT_EQ(all.out, expectedOut);
        EXPECT_EQ(all.err, expectedErr);
    }
}

TEST_F(HeadlessJobs, OptionsThatCannotBeSharedAreRefused) {
    fs::create_directory(dir / "golden");
    writeText(dir / "taken", "a file, not a folder");
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    const std::string picture = rom("rom_picture"), alu = rom("cpu_alu");
    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    const Case cases[] = {
        {{"--jobs", "2", "--dap"}, "--dap, --dap-port and --disassemble"},
        {{"--jobs", "2", "--dap-port", "4711", picture}, "--dap, --dap-port and --disassemble"},
        {{"--jobs", "2", "--disassemble", picture}, "--dap, --dap-port and --disassemble"},
        {{"--jobs", "0", picture}, "--jobs"},
        {{"--jobs", "65", picture}, "--jobs"},
        {{"--jobs", "two", picture}, "--jobs"},
        {{"--jobs=-1", picture}, "--jobs"},
        {{"--jobs", "2"}, "no ROM named"},
        {{picture, alu}, "--jobs runs several"},
        {{"--jobs", "2", "--screenshot", "shots", "a/x.gb", "b/x.gb"}, "would both write files named x"},
        {{"--jobs", "2", "--save-dir", "saves", "a/x.gb", "b/x.gbc"}, "would both write files named x"},
        {{"--jobs", "2", "--screenshot", "shots", "a/"}, "no file name"},
        {{"--jobs", "2", "--expect", "absent", picture}, "--expect: absent is not a folder"},
        {{"--jobs", "2", "--expect", "taken", picture}, "--expect: taken is not a folder"},
        {{"--jobs", "2", "--audio", "taken", picture}, "--audio: taken is not a folder"},
        {{"--jobs", "2", "--screenshot", "no/such/folder", picture}, "--screenshot"},
        {{"--jobs", "2", "--junit", "no/such/folder/report.xml", picture}, "--junit"},
        {{"--junit", "no/such/folder/report.xml", picture}, "--junit"},
        {{"--junit", "report.xml", "--disassemble", picture}, "--disassemble"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        ProcessRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // Refused before any ROM ran: the one result line, without a prefix.
        ASSERT_EQ(linesOf(r.out).size(), 1u) << r.out;
        EXPECT_EQ(r.out.rfind("frames=0 ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("result=fail"), std::string::npos) << r.out;
    }
    EXPECT_FALSE(fs::exists(dir / "shots"));
    EXPECT_FALSE(fs::exists(dir / "report.xml"));
    // A debug adapter owns standard output; it refuses as it refuses any run option.
    ProcessRun adapter = run({"--junit", "report.xml", "--dap"});
    EXPECT_EQ(adapter.status, 1);
    EXPECT_NE(adapter.err.find("with --dap or --dap-port only --sym"), std::string::npos) << adapter.err;
    EXPECT_EQ(adapter.out, "");
    ProcessRun help = run({"--help"});
    EXPECT_NE(help.out.find("--jobs N"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--junit FILE"), std::string::npos) << help.out;
}

// Screenshots, sounds and battery files go to one file or folder per ROM,
// named after the ROM, holding what a run of that ROM alone writes; a save
// directory (which becomes the current one while a machine runs) does not
// move the relative paths of the ROMs after it.
TEST_F(HeadlessJobs, FolderOptionsHoldOneFilePerRomNamedAfterIt) {
    copyRom("rom_battery");
    copyRom("rom_picture");
    const std::vector<std::string> options = {"--frames", "5"};
    ProcessRun alone = run(withArgs(options, {"--screenshot", "alone.png", "--audio", "alone.wav", "rom_picture.gb"}));
    ASSERT_EQ(alone.status, 0) << alone.out << alone.err;

    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        ProcessRun r = run(withArgs(options, {"--jobs", jobs, "--screenshot", "shots", "--audio", "sounds",
                                              "--save-dir", "saves", "rom_battery.gb", "rom_picture.gb"}));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::vector<std::string> lines = linesOf(r.out);
        ASSERT_EQ(lines.size(), 2u) << r.out;
        EXPECT_EQ(lines[0].rfind("rom_battery.gb\tframes=5 ", 0), 0u) << r.out;
        EXPECT_EQ(lines[1].rfind("rom_picture.gb\tframes=5 ", 0), 0u) << r.out;
        EXPECT_EQ(readText(dir / "shots" / "rom_picture.png"), readText(dir / "alone.png"));
        EXPECT_EQ(readText(dir / "sounds" / "rom_picture.wav"), readText(dir / "alone.wav"));
        EXPECT_TRUE(fs::exists(dir / "shots" / "rom_battery.png"));
        EXPECT_TRUE(fs::exists(dir / "sounds" / "rom_battery.wav"));
        EXPECT_EQ(fs::file_size(dir / "saves" / "rom_battery" / "ROM_BATTERY.sav"), 8192u);
        EXPECT_TRUE(fs::is_directory(dir / "saves" / "rom_picture"));
    }
    // The battery file was kept between the two runs: the program counts its starts.
    ProcessRun third = run({"--jobs", "2", "--until-ld-b-b", "--frames", "5", "--save-dir", "saves", "rom_battery.gb"});
    EXPECT_EQ(third.status, 0) << third.out << third.err;
    EXPECT_NE(third.out.find(" a=03 "), std::string::npos) << third.out;

    // --expect: a folder of pictures named after the ROMs; a ROM without one is refused.
    fs::create_directory(dir / "golden");
    fs::copy_file(std::string(KAVEO_TEST_SOURCE_DIR) + "/golden/rom_picture.png", dir / "golden" / "rom_picture.png");
    ProcessRun judged = run({"--jobs", "2", "--frames", "5", "--expect", "golden", "rom_picture.gb", "rom_battery.gb"});
    EXPECT_EQ(judged.status, 2) << judged.out << judged.err;
    std::vector<std::string> lines = linesOf(judged.out);
    ASSERT_EQ(lines.size(), 2u) << judged.out;
    EXPECT_EQ(lines[0].rfind("rom_picture.gb\t", 0), 0u);
    EXPECT_NE(lines[0].find("result=pass"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("result=fail"), std::string::npos) << lines[1];
    EXPECT_EQ(judged.err, "rom_battery.gb\tkaveo-headless: --expect: cannot read golden/rom_battery.png as a PNG picture\n");
}

// A refused ROM's picture and sound files are closed: a long list of them in
// one process must not run out of file handles before the ROMs after it.
TEST_F(HeadlessJobs, RefusedRomsLeaveNoFilesOpen) {
    copyRom("rom_picture");
    std::vector<std::string> args = {"-c", "ulimit -n 40 && exec \"$0\" \"$@\"", KAVEO_HEADLESS_PATH, "--jobs", "1",
                                      "--frames", "5", "--screenshot", "shots", "--audio", "sounds"};
    for (int i = 0; i < 60; i++) args.push_back("missing" + std::to_string(i) + ".gb");
    args.push_back("rom_picture.gb");
    ProcessRun r = runProcess("sh", args, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lastLine(r.out).rfind("rom_picture.gb\tframes=5 ", 0), 0u) << lastLine(r.out);
    EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err.substr(0, 2000);
    ASSERT_TRUE(fs::exists(dir / "shots" / "rom_picture.png"));
    EXPECT_GT(fs::file_size(dir / "shots" / "rom_picture.png"), 0u);
}

// The report as a JUnit reader sees it, through Python's XML parser: counts,
// and for each test case its name, kind, message and output, as hex of UTF-8.
const char* const readReport = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
hexed = lambda text: 'x' + (text or '').encode('utf-8').hex()
suites = root.findall('testsuite')
print(root.tag, root.get('tests'), root.get('failures'), root.get('errors'), len(suites))
for suite in suites:
    print('suite', suite.get('tests'), suite.get('failures'), suite.get('errors'), len(suite.findall('testcase')))
for case in root.iter('testcase'):
    kind, message = 'pass', ''
    for tag in ('failure', 'error'):
        found = case.find(tag)
        if found is not None:
            kind, message = tag, found.get('message')
    print(kind, hexed(case.get('name')), hexed(message), hexed(case.findtext('system-out')))
)";

struct ReportCase {
    std::string kind, name, message, out;
};

std::string unhex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 1; i + 1 < hex.size(); i += 2) bytes += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return bytes;
}

std::vector<ReportCase> parseReport(const fs::path& dir, const std::string& report, std::vector<std::string>* counts) {
    writeText(dir / "read_report.py", readReport);
    ProcessRun parsed = runProcess("python3", {"read_report.py", report}, dir);
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    std::vector<ReportCase> cases;
    for (const std::string& line : linesOf(parsed.out)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "pass" || kind == "failure" || kind == "error") {
            std::string name, message, out;
            words >> name >> message >> out;
            cases.push_back({kind, unhex(name), unhex(message), unhex(out)});
        } else {
            counts->push_back(line);
        }
    }
    return cases;
}

// The serial line sends XML's markup characters, control characters XML 1.0
// cannot carry and bytes that are not UTF-8, then passes by LD B,B.
std::vector<uint8_t> markupSender() {
    const std::string text = "<&>\"']]>\x01\x1b\xff\xc3\xa9\t\r\n";
    std::vector<uint8_t> program;
    for (char byte : text) {
        // ld a,byte; ldh (SB),a; ld a,$81; ldh (SC),a; wait until SC bit 7 clears
        std::vector<uint8_t> send = {0x3E, (uint8_t)byte, 0xE0, 0x01, 0x3E, 0x81, 0xE0, 0x02,
                                     0xF0, 0x02, 0xCB, 0x7F, 0x20, 0xFA};
        program.insert(program.end(), send.begin(), send.end());
    }
    std::vector<uint8_t> fibonacci = {0x06, 3, 0x0E, 5, 0x16, 8, 0x1E, 13, 0x26, 21, 0x2E, 34, 0x40, 0x18, 0xFE};
    program.insert(program.end(), fibonacci.begin(), fibonacci.end());
    return program;
}

TEST_F(HeadlessJobs, JunitReportParsesWithOneCasePerRomAndTheRightCounts) {
    const std::string odd = writeRom("odd &<\"'> \xc3\xa9.gb", makeRom(markupSender()));
    const std::vector<std::string> roms = {rom("cpu_alu"), rom("rom_illegal"), "missing.gb", odd,
                                           rom("rom_cart_report")};
    // An older report is replaced whole.
    writeText(dir / "report.xml", "old");
    ProcessRun r = run(withArgs({"--jobs", "2", "--serial", "--until-ld-b-b", "--frames", "5", "--junit", "report.xml"},
                                roms));
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename().string().rfind("report.xml.", 0), std::string::npos) << entry.path();
    }

    std::vector<std::string> counts;
    std::vector<ReportCase> cases = parseReport(dir, "report.xml", &counts);
    std::vector<std::string> expectedCounts = {"testsuites 5 2 1 1", "suite 5 2 1 5"};
    EXPECT_EQ(counts, expectedCounts);
    ASSERT_EQ(cases.size(), roms.size());
    const char* kinds[] = {"pass", "failure", "error", "pass", "failure"};
    std::map<std::string, std::string> outOf;
    for (const std::string& line : linesOf(r.out)) {
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        outOf[line.substr(0, tab)] += line.substr(tab + 1) + "\n";
    }
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(roms[i]);
        EXPECT_EQ(cases[i].name, roms[i]);
        EXPECT_EQ(cases[i].kind, kinds[i]);
        if (cases[i].kind == "failure") {
            EXPECT_EQ(cases[i].message, lastLine(outOf[roms[i]]));
        }
        if (i != 3) {
            EXPECT_EQ(cases[i].out, outOf[roms[i]]);
        }
    }
    EXPECT_EQ(cases[2].message, "Could not open ROM: missing.gb. File not found.");
    // Markup and line ends survive; what XML cannot hold reads as U+FFFD.
    std::string sent = "<&>\"']]>\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xc3\xa9\t\r\n";
    EXPECT_EQ(cases[3].out.substr(0, sent.size()), sent);
    EXPECT_EQ(cases[3].out.substr(sent.size()), lastLine(outOf[odd]) + "\n");
}

// Without --jobs the report has the one ROM and the output is unchanged.
TEST_F(HeadlessJobs, JunitWithOneRomLeavesTheOutputAsItIs) {
    const std::vector<std::string> args = {"--serial", "--until-ld-b-b", "--frames", "10", rom("rom_serial")};
    ProcessRun plain = run(args);
    ProcessRun reported = run(withArgs({"--junit", "one.xml"}, args));
    EXPECT_EQ(reported.status, plain.status);
    EXPECT_EQ(reported.out, plain.out);
    EXPECT_EQ(reported.err, plain.err);
    std::vector<std::string> counts;
    std::vector<ReportCase> cases = parseReport(dir, "one.xml", &counts);
    ASSERT_EQ(cases.size(), 1u);
    EXPECT_EQ(cases[0].kind, "pass");
    EXPECT_EQ(cases[0].name, rom("rom_serial"));
    EXPECT_EQ(cases[0].out, plain.out);
}

}  // namespace
