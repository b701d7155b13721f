#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tool/resource.h"

namespace html {
class document;
class view;
}  // namespace html

namespace vorlix_dev {

// An inspection command: `vorlix-dev <name> args...`; returns the exit code.
using command_fn = int (*)(int argc, char** argv);

// Adds a command; called by VORLIX_DEV_COMMAND before main.
bool register_command(const char* name, const char* help, command_fn fn);

// Runs the command called `name` with the arguments after it; false when
// there is no such command.
bool run_command(const char* name, int argc, char** argv, int& exit_code);

// Prints one line per command.
void print_command_help();

// Writes `size` bytes to `out`; an empty output may have no buffer at all,
// so nothing is handed to fwrite then.
void write_bytes(std::FILE* out, const void* data, size_t size);

// Reads a whole file into `out`. False when it cannot be opened or read,
// or when it holds 2^31 - 1 bytes or more (sizes go on as int32).
bool read_file(const char* path, std::vector<uint8_t>& out);

// The "file:///..." URL of a local path, made absolute, so that relative
// references in the page resolve against its folder.
std::string file_url(const char* path);

// A document at the file URL of `path`, attached to `v` as its root, with
// `bytes` (the file's content) parsed into it as a page of that view.
tool::handle<html::document> load_page(const char* path, const std::vector<uint8_t>& bytes, html::view* v);

// Sends the PDF printer's documents to the folder of `out` ("x/name.pdf")
// and answers the document name that makes it write there ("name").
std::string print_output(const std::string& out);

// Reads a whole decimal argument in [low, high] into `out`; false for
// anything else (empty, trailing characters, out of range).
bool read_int(const char* text, long low, long high, int32_t& out);

}  // namespace vorlix_dev

#define VORLIX_DEV_COMMAND(name, help)                                        \
  static int dev_command_##name(int argc, char** argv);                      \
  static const bool dev_command_registered_##name =                          \
      vorlix_dev::register_command(#name, help, &dev_command_##name);        \
  static int dev_command_##name(int argc, char** argv)
