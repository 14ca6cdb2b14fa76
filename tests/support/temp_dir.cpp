/*
 * Creates a uniquely named folder under the system temp directory, removes it recursively on
 * destruction, and writes or reads whole files in binary mode.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir()
{
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern names the created
    // folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "qon-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempDir::write(const std::string &name, const std::string &contents) const
{
    auto file = m_path / name;
    // A name such as "a/b.txt" creates the folder "a" first.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
    return file;
}

std::string fileContents(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::filesystem::path corpusDir()
{
    return QON_CORPUS_DIR;
}
