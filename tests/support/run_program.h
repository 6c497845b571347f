// A program of the build run on the host from a scratch folder of the test,
// its output caught: shared by the test folders that run the programs
// themselves.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kaz::test_support {

struct ProgramRun {
    int status = -1;  // 124: still running when the time ran out
    std::string out;
    std::string err;
};

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh, empty folder for the running test: host_<test name> under the
// build's tests/<folder>.
inline std::filesystem::path fresh_host_folder(const std::string& folder) {
    const std::filesystem::path dir =
        std::filesystem::path(KAZ_BINARY_DIR) / "tests" / folder /
        ("host_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Runs `command` through the shell in `dir`, standard input from /dev/null,
// standard output and error caught in files there.  `environment` (settings
// such as NAME=value, or nothing) goes before the command; a program that
// waits for ever is stopped after a generous time, which no sound run comes
// near.
inline ProgramRun run_in_folder(const std::filesystem::path& dir, const std::string& command,
                                const std::string& environment = "") {
    const std::filesystem::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    const std::string line = "cd '" + dir.string() + "' && " + (environment.empty() ? "" : environment + " ") +
                             "timeout 60 " + command + " > '" + out.string() + "' 2> '" + err.string() +
                             "' < /dev/null";
    const int raw = std::system(line.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

}  // namespace kaz::test_support
