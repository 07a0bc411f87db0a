// Internal to Platform/Net: the NSURLErrorDomain errors the HTTP client reports.
//
// Every error carries an English NSLocalizedDescriptionKey, the requested URL under
// NSURLErrorFailingURLStringErrorKey and, where there is one, the library's own detail as
// NSLocalizedFailureReasonErrorKey (it names host, port and the system's reason, which is what a
// log reader needs).
#pragma once

#include <curl/curl.h>

#include <string>

#include "Platform/Foundation/Error.h"

namespace net::detail {

// An NSURLErrorDomain error with the description that belongs to code.
foundation::ErrorPtr makeURLError(long code, const std::string& url, const std::string& reason = {},
                                  foundation::ErrorPtr underlying = nullptr);

// The NSURLError code for a failed transfer. osErrno is the system error of the last
// connection attempt (CURLINFO_OS_ERRNO); it separates "no network" from "server refused".
long urlErrorCode(CURLcode result, long osErrno);

// The error for a failed transfer; detail is the library's error text (may be empty).
foundation::ErrorPtr transportError(CURLcode result, long osErrno, const std::string& url,
                                    const std::string& detail);

// Null when url is an absolute http or https URL; otherwise the bad-URL or unsupported-URL
// error. Checked before any handle is made, so a malformed text never reaches the network.
foundation::ErrorPtr checkRequestURL(const std::string& url);

}  // namespace net::detail
