#include "tests/unit/delta/DeltaFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <stdexcept>

namespace deltatest {

std::string noise(unsigned seed, std::size_t size) {
  // Runs of repeated words with random ones between, so that it compresses somewhat, like code.
  std::mt19937 random(seed);
  std::string out;
  out.reserve(size);
  while (out.size() < size) {
    const auto word = random();
    const int repeats = static_cast<int>(random() % 4);
    for (int i = 0; i <= repeats && out.size() < size; ++i)
      for (int b = 0; b < 4 && out.size() < size; ++b) out += static_cast<char>(word >> (8 * b));
  }
  return out;
}

std::string touched(std::string text, std::size_t stride) {
  for (std::size_t i = stride / 2; i < text.size(); i += stride)
    text[i] = static_cast<char>(~text[i]);
  return text;
}

void makeTree(const std::string& root, const Tree& tree) {
  if (::mkdir(root.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + root);
  for (const auto& item : tree) {
    const std::string path = root + "/" + item.path;
    if (item.kind == 'd') {
      if (::mkdir(path.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + path);
    } else if (item.kind == 'l') {
      if (::symlink(item.content.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot link " + path);
    } else {
      std::ofstream(path, std::ios::binary) << item.content;
    }
  }
  // Modes after the content, deepest first, so read-only folders are filled before.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    if (it->kind == 'l') continue;
    const mode_t mode = it->mode ? it->mode : it->kind == 'd' ? 0755 : 0644;
    ::chmod((root + "/" + it->path).c_str(), mode);
  }
}

}  // namespace deltatest
