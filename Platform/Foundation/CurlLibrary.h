// Internal to Platform: libcurl, opened when it is first needed instead of by the dynamic
// loader as the program starts. libcurl brings some thirty libraries of its own (TLS, HTTP/2,
// IDN, Kerberos, LDAP, ...), about 6 ms of mapping and initialisers: a process that never
// fetches anything (the privileged helper, most tools) no longer pays for them, and one that
// does pays when it first parses a URL or starts a transfer. The windowed run opens it on a
// worker while the toolkit talks to the display (foundation::startLoadingNetworkLibrary).
//
// Every libcurl function Platform calls is reached through CurlLibrary::shared(); nothing links
// libcurl. The types, constants and the pointers' signatures come from libcurl's own header, so
// a pointer cannot be declared with the wrong type.
#pragma once

#include <curl/curl.h>

namespace foundation {

struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_free) free;
  decltype(&::curl_getdate) getdate;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_unescape) easy_unescape;
  decltype(&::curl_easy_header) easy_header;
  decltype(&::curl_easy_nextheader) easy_nextheader;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_info_read) multi_info_read;

  // The library, opened on the first call (a caller meanwhile waits for it; one that comes
  // while the worker opens it waits for the worker). A library that cannot be opened, or lacks
  // one of the functions, ends the process with a message, as the dynamic loader did when it
  // opened the library at start.
  static const CurlLibrary& shared();
};

// Short for CurlLibrary::shared(), as in foundation::curl().easy_perform(handle).
inline const CurlLibrary& curl() {
  return CurlLibrary::shared();
}

}  // namespace foundation
