#pragma once

// A temporary directory tree for one test, removed when the test ends.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace reelwright::test {

class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        const std::filesystem::path parent =
            base != nullptr && *base != '\0' ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            char name[40];
            std::snprintf(name, sizeof name, "reelwright-test-%016llx", static_cast<unsigned long long>(random()));
            std::error_code error;
            if (std::filesystem::create_directory(parent / name, error) && !error) {
                m_path = (parent / name).string();
            }
        }
        if (m_path.empty()) {
            ADD_FAILURE() << "no temporary directory could be made in " << parent.string();
        }
    }
    ~TempDir()
    {
        std::error_code ignored;
        // Make everything writable again so a test that took the write
        // permission away does not leave its tree behind (on Windows a
        // read-only file cannot be removed).
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (!it->is_symlink(ignored)) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
            }
        }
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& Path() const { return m_path; }
    [[nodiscard]] std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

    // Writes a file (creating its directories) and returns its full path.
    std::string Write(const std::string& relative, const std::string& content) const
    {
        const std::string full = *this / relative;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream out(full, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return full;
    }

    std::string MakeDir(const std::string& relative) const
    {
        const std::string full = *this / relative;
        std::filesystem::create_directories(full);
        return full;
    }

private:
    std::string m_path;
};

}  // namespace reelwright::test
