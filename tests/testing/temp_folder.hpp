// A test fixture with a fresh temporary folder per test, removed afterwards, and the
// file helpers the tests in it use.
#pragma once

#include <dirent.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "tests/testing/program_run.hpp"

namespace test_support {

// The whole file at path, or "" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes or replaces the file at path to hold content.
inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The SHA-256 of the file at path in lower-case hex, as sha256sum gives it, or ""
// when sha256sum cannot be run or gives nothing.
inline std::string Sha256(const std::string& path) {
  FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
  char digest[65] = {};
  const bool read = pipe && std::fscanf(pipe, "%64s", digest) == 1;
  if (pipe) pclose(pipe);
  return read ? digest : "";
}

class TempFolderTest : public testing::Test {
 protected:
  // The folder is made under TempDirectory() with a name that starts with prefix.
  explicit TempFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    std::string pattern = TempDirectory() + "/" + prefix_ + ".XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Names in the folder, without "." and "..".
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    DIR* dir = opendir(folder_.c_str());
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
    return names;
  }

  std::string folder_;

 private:
  std::string prefix_;
};

}  // namespace test_support
