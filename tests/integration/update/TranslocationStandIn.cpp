// A stand-in for the security framework's translocation functions (paths in place of URLs):
// the path in CORVANE_TEST_TRANSLOCATED is translocated, and its real place is the path in
// CORVANE_TEST_ORIGINAL; every other path is not.
#include <cstdlib>
#include <cstring>

extern "C" {

__attribute__((visibility("default"))) bool SecTranslocateIsTranslocatedURL(const char* path,
                                                                            bool* isTranslocated,
                                                                            void** /*error*/) {
  const char* translocated = std::getenv("CORVANE_TEST_TRANSLOCATED");
  *isTranslocated = translocated && std::strcmp(path, translocated) == 0;
  return true;
}

__attribute__((visibility("default"))) char* SecTranslocateCreateOriginalPathForURL(
    const char* /*path*/, void** /*error*/) {
  const char* original = std::getenv("CORVANE_TEST_ORIGINAL");
  return original ? ::strdup(original) : nullptr;
}
}
