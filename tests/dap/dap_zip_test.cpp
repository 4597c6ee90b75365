// Launching a ROM kept in a Zip archive: the labels beside the archive name the
// code, and an archive without a ROM gets an error answer.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dap_test_support.h"
#include "support/zip_archives.h"

namespace {

// Each test builds an archive in its own temporary directory, launches it through DapHarness and
// inspects the answer. A file that cannot be read comes back from here as an empty vector, so
// callers have to check for that themselves.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a launch opens the file.
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

class DapZipTest : public ::testing::Test {
protected:
    std::string directory;
    void SetUp() override {
        char pattern[] = "/tmp/kaveo_dap_zip_XXXXXX";
        // mkdtemp fills in the X's in place, which is why the pattern is a writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + directory + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
};

}  // namespace

TEST_F(DapZipTest, LaunchOpensTheArchivedROMWithTheLabelsBesideTheArchive) {
    std::vector<uint8_t> rom = fileBytes(DapHarness::romPath("dap_target"));
    ASSERT_FALSE(rom.empty());
    std::string archive = directory + "/game.zip";
    writeBytes(archive, zip_archives::makeArchive({{"dap_target.gb", rom, true}}));
    // Saved as game.sym to match game.zip, not the ROM inside it, so the labels can only be found
    // through the archive's name.
    writeBytes(directory + "/game.sym", fileBytes(std::string(KAVEO_ROM_DIR) + "/dap_target.sym"));

    DapHarness dap;
    dap.request("initialize", "{\"adapterID\":\"kaveo\"}");
    dap.body(dap.request("launch", "{\"program\":\"" + archive + "\",\"stopOnEntry\":true}"));
    dap.request("configurationDone");
    json_t* frames = json_object_get(dap.body(dap.request("stackTrace", "{\"threadId\":1}")), "stackFrames");
    // The name of the top frame shows that the labels were loaded as well as the ROM.
    EXPECT_EQ(dap.str(json_object_get(json_array_get(frames, 0), "name")), "entry");
}

TEST_F(DapZipTest, AnArchiveWithoutAROMGetsAnErrorAnswer) {
    std::string archive = directory + "/notes.zip";
    writeBytes(archive, zip_archives::makeArchive({{"a.txt", {'a'}}, {"b.txt", {'b'}}}));
    DapHarness dap;
    dap.request("initialize", "{\"adapterID\":\"kaveo\"}");
    // Uses response() because body() would report the expected refusal as a failure.
    json_t* answer = dap.response(dap.request("launch", "{\"program\":\"" + archive + "\"}"));
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(json_is_false(json_object_get(answer, "success")));
    // The flag stays false unless the load callback succeeded.
    EXPECT_FALSE(dap.loaded);
}
