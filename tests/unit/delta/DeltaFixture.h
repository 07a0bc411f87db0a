// Trees for the delta tests: described as lists of items, made in the sandbox.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace deltatest {

struct Item {
  char kind;            // 'd' folder, 'f' file, 'l' link
  std::string path;     // relative to the tree's folder
  std::string content;  // file content, link target
  mode_t mode = 0;      // 0: 0755 for folders, 0644 for files
};
using Tree = std::vector<Item>;

// size bytes that look like a compiled program: the same seed gives the same bytes.
std::string noise(unsigned seed, std::size_t size);
// text with a few bytes changed every stride bytes.
std::string touched(std::string text, std::size_t stride);

// Makes the tree at root (which must not exist).
void makeTree(const std::string& root, const Tree& tree);

}  // namespace deltatest
