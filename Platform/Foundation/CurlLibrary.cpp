#include "Platform/Foundation/CurlLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Platform/Foundation/NetworkLibrary.h"

#ifndef CORVANE_CURL_SONAME
#define CORVANE_CURL_SONAME "libcurl.so.4"
#endif

namespace foundation {

namespace {

[[noreturn]] void cannotLoad(const char* what) {
  std::fprintf(stderr, "cannot load the network library %s: %s\n", CORVANE_CURL_SONAME, what);
  std::fflush(stderr);
  std::_Exit(127);
}

template <typename Function>
void resolve(void* handle, Function& function, const char* name) {
  void* symbol = ::dlsym(handle, name);
  if (!symbol) cannotLoad(name);
  function = reinterpret_cast<Function>(symbol);
}

CurlLibrary open() {
  // Bound lazily, as when the dynamic loader opened it at start; kept for the process.
  void* handle = ::dlopen(CORVANE_CURL_SONAME, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) cannotLoad(::dlerror());
  CurlLibrary curl{};
#define CORVANE_RESOLVE(member) resolve(handle, curl.member, "curl_" #member)
  CORVANE_RESOLVE(global_init);
  CORVANE_RESOLVE(free);
  CORVANE_RESOLVE(getdate);
  CORVANE_RESOLVE(slist_append);
  CORVANE_RESOLVE(slist_free_all);
  CORVANE_RESOLVE(url);
  CORVANE_RESOLVE(url_set);
  CORVANE_RESOLVE(url_get);
  CORVANE_RESOLVE(url_cleanup);
  CORVANE_RESOLVE(easy_init);
  CORVANE_RESOLVE(easy_cleanup);
  CORVANE_RESOLVE(easy_setopt);
  CORVANE_RESOLVE(easy_getinfo);
  CORVANE_RESOLVE(easy_perform);
  CORVANE_RESOLVE(easy_strerror);
  CORVANE_RESOLVE(easy_unescape);
  CORVANE_RESOLVE(easy_header);
  CORVANE_RESOLVE(easy_nextheader);
  CORVANE_RESOLVE(multi_init);
  CORVANE_RESOLVE(multi_cleanup);
  CORVANE_RESOLVE(multi_add_handle);
  CORVANE_RESOLVE(multi_remove_handle);
  CORVANE_RESOLVE(multi_perform);
  CORVANE_RESOLVE(multi_poll);
  CORVANE_RESOLVE(multi_wakeup);
  CORVANE_RESOLVE(multi_info_read);
#undef CORVANE_RESOLVE
  return curl;
}

// Plain pointers only: nothing here has a destructor that could run at exit while the worker
// still opens the library.
std::once_flag opened;
CurlLibrary library;

}  // namespace

const CurlLibrary& CurlLibrary::shared() {
  std::call_once(opened, [] { library = open(); });
  return library;
}

void startLoadingNetworkLibrary() {
  static std::once_flag started;
  std::call_once(started, [] { std::thread([] { CurlLibrary::shared(); }).detach(); });
}

}  // namespace foundation
