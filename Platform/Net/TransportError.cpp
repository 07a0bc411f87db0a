/*
 * Turns failed URL requests into NSURLErrorDomain errors. checkRequestURL() judges the URL text
 * before a transfer, while transportError() translates libcurl's result afterwards by way of
 * urlErrorCode(). Both end in makeURLError(), which adds the fixed description for the code and
 * assembles the info dictionary. No state is kept between calls.
 */
#include "Platform/Net/TransportError.h"

#include <cerrno>

#include "Platform/Foundation/URL.h"

namespace net::detail {

using namespace foundation;

namespace {

// The texts are literals, so the returned pointer stays valid. A code without a case of its own,
// such as NSURLErrorUnknown, gets the general sentence.
const char* descriptionFor(long code) {
  switch (code) {
    case NSURLErrorCancelled:
      return "The transfer was cancelled.";
    case NSURLErrorBadURL:
      return "The URL is not valid.";
    case NSURLErrorTimedOut:
      return "The request timed out.";
    case NSURLErrorUnsupportedURL:
      return "The URL uses a scheme other than http or https.";
    case NSURLErrorCannotFindHost:
      return "No server with the host name of the URL could be found.";
    case NSURLErrorCannotConnectToHost:
      return "Could not connect to the server.";
    case NSURLErrorNetworkConnectionLost:
      return "The network connection was lost.";
    case NSURLErrorNotConnectedToInternet:
      return "The network cannot be reached; the computer appears to be offline.";
    case NSURLErrorBadServerResponse:
      return "The server gave an unusable answer.";
    case NSURLErrorDataLengthExceedsMaximum:
      return "The answer of the server is larger than allowed.";
    case NSURLErrorSecureConnectionFailed:
      return "A secure connection to the server could not be made.";
    case NSURLErrorServerCertificateUntrusted:
      return "The certificate of the server is not trusted.";
    case NSURLErrorCannotCreateFile:
      return "The file for the download could not be created.";
    case NSURLErrorCannotWriteToFile:
      return "The download could not be written to its file.";
    case NSURLErrorCannotMoveFile:
      return "The downloaded file could not be moved to its destination.";
    default:
      return "The request failed.";
  }
}

}  // namespace

ErrorPtr makeURLError(long code, const std::string& url, const std::string& reason,
                      ErrorPtr underlying) {
  Dictionary info{{NSLocalizedDescriptionKey, descriptionFor(code)},
                  {NSURLErrorFailingURLStringErrorKey, url}};
  // The optional keys are set only when there is something to tell, so a reader can take their
  // presence as meaningful.
  if (!reason.empty()) info.set(NSLocalizedFailureReasonErrorKey, reason);
  if (underlying) info.set(NSUnderlyingErrorKey, underlying);
  return Error::make(NSURLErrorDomain, code, std::move(info));
}

// osErrno counts only for CURLE_COULDNT_CONNECT: with ENETUNREACH that becomes
// NSURLErrorNotConnectedToInternet, with ECONNREFUSED NSURLErrorCannotConnectToHost.
long urlErrorCode(CURLcode result, long osErrno) {
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
      return NSURLErrorTimedOut;
    // Host and proxy share one code; libcurl's text in the failure reason tells which name failed.
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return NSURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
      // Without a route the kernel refuses the connect itself: that is "offline", not a server
      // that turned us away.
      return osErrno == ENETUNREACH || osErrno == EHOSTUNREACH ? NSURLErrorNotConnectedToInternet
                                                               : NSURLErrorCannotConnectToHost;
    // The exchange broke off after it had begun, for example when fewer bytes arrived than the
    // server announced.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return NSURLErrorNetworkConnectionLost;
    // Here the server's certificate itself was rejected; the next group covers TLS that could not
    // be set up, including unreadable local certificate files.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return NSURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return NSURLErrorSecureConnectionFailed;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return NSURLErrorUnsupportedURL;
    case CURLE_FILESIZE_EXCEEDED:
      return NSURLErrorDataLengthExceedsMaximum;
    case CURLE_URL_MALFORMAT:
      return NSURLErrorBadURL;
    // Results such as CURLE_WRITE_ERROR and CURLE_ABORTED_BY_CALLBACK are not told apart here and
    // come out as unknown, as CURLE_OK would: call this only for a failed transfer.
    default:
      return NSURLErrorUnknown;
  }
}

ErrorPtr transportError(CURLcode result, long osErrno, const std::string& url,
                        const std::string& detail) {
  // With no detail, libcurl's general text for the result stands in, so the error still carries a
  // reason.
  return makeURLError(urlErrorCode(result, osErrno), url,
                      detail.empty() ? std::string(curl_easy_strerror(result)) : detail);
}

ErrorPtr checkRequestURL(const std::string& url) {
  auto parsed = URL::URLWithString(url);
  if (!parsed) return makeURLError(NSURLErrorBadURL, url);
  if (parsed->scheme() != "http" && parsed->scheme() != "https") {
    return makeURLError(NSURLErrorUnsupportedURL, url);
  }
  if (parsed->host().empty()) return makeURLError(NSURLErrorBadURL, url);
  return nullptr;
}

}  // namespace net::detail
