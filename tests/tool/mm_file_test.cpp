/*
 * Tests mapping a file into memory for reading, by plain path and by file URL, and the cases where
 * open answers null. The fixture gives each test its own temporary folder; write() creates a file
 * there and returns its path, and c() turns that path into the type open takes. Several tests use
 * one mm_file for more than one open, so they also check what a failed or repeated open leaves in
 * its fields.
 */
#include "tool/mm_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tool/url.h"
#include "tool/utf8.h"

namespace {

// A scratch folder with a few files, removed afterwards.
class mm_file_test : public ::testing::Test {
 protected:
  std::string folder;
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
    // real folder name afterwards.
    std::string pattern = std::filesystem::temp_directory_path() / "mm_file_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    // rmdir removes an empty folder only, so a test that writes under a new name must add it to
    // this list. Names that a test did not create just make remove fail, which is ignored.
    for (const char* name : {"/data.bin", "/empty", "/a b.txt", "/huge"}) std::remove((folder + name).c_str());
    rmdir(folder.c_str());
  }
  // The name must start with a slash, because it is appended to the folder as it stands.
  std::string write(const char* name, const std::string& bytes) {
    std::string path = folder + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path;
  }
  static tool::chars c(const std::string& s) { return tool::chars(s.data(), static_cast<int32_t>(s.size())); }
};

}  // namespace

TEST_F(mm_file_test, maps_the_whole_file) {
  // The explicit length keeps the zero byte and what follows; without it the string would end
  // after "abc".
  std::string bytes("abc\0def", 7);
  std::string path = write("/data.bin", bytes);
  tool::mm_file f;
  const uint8_t* data = f.open(c(path));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(f.size, 7u);
  EXPECT_EQ(std::memcmp(data, bytes.data(), 7), 0);
  EXPECT_TRUE(f.read_only);
  EXPECT_EQ(tool::to_utf8(f.real_path.chars()), c(path));
  f.close();
  EXPECT_EQ(f.data, nullptr);
  f.close();  // twice is harmless
}

TEST_F(mm_file_test, file_url_and_path_give_the_same_bytes) {
  std::string path = write("/a b.txt", "hello");
  tool::mm_file by_path, by_url;
  ASSERT_NE(by_path.open(c(path)), nullptr);
  tool::string file_url = tool::url::path_to_file_url(c(path));
  // The space is escaped as %20, while the slashes of the path stay as they are.
  EXPECT_EQ(std::string(file_url.c_str()), "file://" + folder + "/a%20b.txt");
  ASSERT_NE(by_url.open(file_url.chars()), nullptr);
  EXPECT_EQ(by_url.size, by_path.size);
  EXPECT_EQ(std::memcmp(by_url.data, by_path.data, by_path.size), 0);
  EXPECT_TRUE(by_url.real_path.equals(by_path.real_path));
}

TEST_F(mm_file_test, refuses_what_cannot_be_mapped) {
  std::string empty = write("/empty", "");
  tool::mm_file f;
  // Each refusal must leave the same object fit for the next open, with no descriptor or mapping
  // recorded.
  EXPECT_EQ(f.open(c(empty)), nullptr);
  EXPECT_EQ(f.file, -1);
  EXPECT_EQ(f.open(c(folder + "/missing")), nullptr);
  EXPECT_EQ(f.open(c(folder)), nullptr);  // a folder
  EXPECT_EQ(f.open(tool::chars()), nullptr);
  EXPECT_EQ(f.file, -1);
  EXPECT_EQ(f.data, nullptr);
}

TEST_F(mm_file_test, reopening_closes_the_first_mapping) {
  std::string a = write("/data.bin", "first");
  std::string b = write("/a b.txt", "second!");
  tool::mm_file f;
  ASSERT_NE(f.open(c(a)), nullptr);
  ASSERT_NE(f.open(c(b)), nullptr);
  // There is no close between the two opens; the size has to change from the 5 bytes of "first" to
  // the 7 of "second!".
  EXPECT_EQ(f.size, 7u);
  EXPECT_EQ(std::memcmp(f.data, "second!", 7), 0);
}

TEST_F(mm_file_test, refuses_files_of_4_gib_or_more) {
  // A sparse file: no disk space is used.
  std::string path = write("/huge", "");
  // The length is 2^32, one more than 32 bits can hold; cut to 32 bits it would look like an empty
  // file.
  ASSERT_EQ(truncate(path.c_str(), 0x100000000LL), 0);
  tool::mm_file f;
  EXPECT_EQ(f.open(c(path)), nullptr);
  EXPECT_EQ(f.file, -1);
  EXPECT_EQ(f.size, 0u);
}
