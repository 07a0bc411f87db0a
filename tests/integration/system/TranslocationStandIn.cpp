// A stand-in for the security framework's translocation functions, with file-system paths in
// place of URLs. Paths below /private/var/folders/tr/AppTranslocation/<id>/d/ are translocated;
// their real place is /Applications/<last component>.
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr const char* kTranslocated = "/private/var/folders/tr/AppTranslocation/";
}

extern "C" {

__attribute__((visibility("default"))) bool SecTranslocateIsTranslocatedURL(const char* path,
                                                                            bool* isTranslocated,
                                                                            void** /*error*/) {
  *isTranslocated = std::strncmp(path, kTranslocated, std::strlen(kTranslocated)) == 0;
  return true;
}

#ifndef STANDIN_WITHOUT_ORIGINAL_PATH
__attribute__((visibility("default"))) char* SecTranslocateCreateOriginalPathForURL(
    const char* path, void** /*error*/) {
  std::string p(path);
  std::string original = "/Applications/" + p.substr(p.rfind('/') + 1);
  return ::strdup(original.c_str());
}
#endif
}
