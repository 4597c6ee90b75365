// Running kaveo-headless (or any tool) as a separate process from a folder of
// the test's own, and the small cartridge images the tests write.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace headless_process {

struct ProcessRun {
    int status;
    std::string out;
    std::string err;
};

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline void writeText(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the program with the arguments in the folder; its standard streams go
// to files there (named so that no test file is taken for them).
inline ProcessRun runProcess(const std::string& program, const std::vector<std::string>& args,
                             const std::filesystem::path& folder) {
    std::filesystem::path outPath = folder / ".stdout", errPath = folder / ".stderr";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back((char*)program.c_str());
        for (const std::string& arg : args) argv.push_back((char*)arg.c_str());
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProcessRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readText(outPath);
    run.err = readText(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

inline ProcessRun runHeadless(const std::vector<std::string>& args, const std::filesystem::path& folder) {
    return runProcess(KAVEO_HEADLESS_PATH, args, folder);
}

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// A 32 KB cartridge image with the program at 0x150 and both checksums right.
inline std::vector<uint8_t> makeRom(const std::vector<uint8_t>& program, uint8_t type = 0x00) {
    std::vector<uint8_t> rom(32768, 0x00);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    memcpy(&rom[0x100], entry, sizeof(entry));
    memcpy(&rom[0x134], "HEADLESS", 8);
    rom[0x147] = type;
    memcpy(&rom[0x150], program.data(), program.size());
    uint8_t x = 0;
    for (int i = 0x134; i <= 0x14C; i++) x = (uint8_t)(x - rom[i] - 1);
    rom[0x14D] = x;
    uint16_t sum = 0;
    for (size_t i = 0; i < rom.size(); i++) {
        if (i != 0x14E && i != 0x14F) sum = (uint16_t)(sum + rom[i]);
    }
    rom[0x14E] = (uint8_t)(sum >> 8);
    rom[0x14F] = (uint8_t)sum;
    return rom;
}

}  // namespace headless_process
