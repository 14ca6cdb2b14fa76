// A temporary folder for a test's outputs, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    // Writes `contents` to `name` inside the folder and returns its path.
    std::filesystem::path write(const std::string &name, const std::string &contents) const;

private:
    std::filesystem::path m_path;
};

// The whole of a file, byte for byte; empty when it cannot be read.
std::string fileContents(const std::filesystem::path &file);

// Where the shared Spin corpus lives.
std::filesystem::path corpusDir();
