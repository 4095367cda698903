#pragma once

// A fresh folder for each test, removed afterwards, and reading a file back whole. Builds
// natively and for Windows (the tests that run under Wine use it too).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace hosttest {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The folder is named after the suite, the test and the process, so that test programs
// running at once never share one.
class TestFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
#ifdef _WIN32
        const int process = _getpid();
#else
        const int process = ::getpid();
#endif
        dir = fs::temp_directory_path() /
              ("tm-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(process));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
};

}  // namespace hosttest
