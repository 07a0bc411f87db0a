// The synchronous GET against a real server on 127.0.0.1: answers of every kind come back
// unchanged, transport failures come back as the right NSURLErrorDomain codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Net/HttpClient.h"
#include "Platform/Net/TransportError.h"
#include "tests/integration/net/LocalServer.h"
#include "tests/support/Sandbox.h"

namespace {

using namespace foundation;
using net::HttpClient;
using nettest::LocalServer;

// The explicit length is needed because of the embedded zero byte: built from a plain C string,
// the value would end after two bytes.
const std::string kNotUTF8("\xff\xfe\x00\x80\xc3\x28 [Mac_Installer]\r\n", 21);
const std::string kNotFoundPage = "<html><body><h1>404 Not Found</h1></body></html>";

// One server serves the whole suite, created before the first test and deleted after the last. It
// is a static member so that the handlers, which capture nothing, can reach it.
class SynchronousRequestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The tests speak to 127.0.0.1 directly; a proxy of the machine must not be in the way.
    nettest::clearProxyEnvironment();
    server_ = new LocalServer([](httplib::Server& s) {
      s.Get("/ok", [](const auto&, auto& res) { res.set_content("hello", "text/plain"); });
      s.Get("/missing", [](const auto&, auto& res) {
        res.status = 404;
        res.set_content(kNotFoundPage, "text/html");
      });
      s.Get("/empty", [](const auto&, auto& res) { res.set_content("", "text/plain"); });
      s.Get("/binary",
            [](const auto&, auto& res) { res.set_content(kNotUTF8, "application/octet-stream"); });
      s.Get("/cut", [](const auto&, auto& res) {
        // Promises 1000 bytes, sends 100, then drops the connection.
        res.set_content_provider(1000, "text/plain", [](size_t offset, size_t, auto& sink) {
          if (offset > 0) return false;
          sink.write(std::string(100, 'x').data(), 100);
          return true;
        });
      });
      s.Get("/slow", [](const auto&, auto& res) {
        // Longer than the half second the timeout test allows, so the client gives up first.
        // Deleting the server ends the wait early.
        server_->stall(std::chrono::seconds(5));
        res.set_content("late", "text/plain");
      });
      // Each answer redirects to a number one lower until 0 is reached, so /hop/3 costs exactly
      // three redirects before "arrived" comes back.
      s.Get(R"(/hop/(\d+))", [](const auto& req, auto& res) {
        int left = std::stoi(req.matches[1]);
        if (left == 0) {
          res.set_content("arrived", "text/plain");
        } else {
          res.set_redirect("/hop/" + std::to_string(left - 1));
        }
      });
      // These two redirects leave HTTP. The client must refuse to follow them rather than read a
      // local file or open an FTP connection.
      s.Get("/to-file", [](const auto&, auto& res) { res.set_redirect("file:///etc/passwd"); });
      s.Get("/to-ftp", [](const auto&, auto& res) { res.set_redirect("ftp://127.0.0.1/x.ini"); });
      s.Get("/headers", [](const auto& req, auto& res) {
        std::string names;
        for (const auto& [name, value] : req.headers) {
          // The server's own notes about the connection, not header fields of the request.
          if (name.rfind("REMOTE_", 0) != 0 && name.rfind("LOCAL_", 0) != 0) names += name + ";";
        }
        // The method comes first, so the one string compared in the test covers both the verb and
        // the header names.
        res.set_content(req.method + " " + names, "text/plain");
      });
    });
  }
  static void TearDownTestSuite() {
    // Blocks until the stalled handlers are released and the server thread has been joined.
    delete server_;
    server_ = nullptr;
  }

  // Copies by iterators, so zero bytes in the body survive into the comparison.
  static std::string bodyText(const net::HttpResponse& r) {
    return std::string(r.body.begin(), r.body.end());
  }

  static LocalServer* server_;
};
LocalServer* SynchronousRequestTest::server_ = nullptr;

TEST_F(SynchronousRequestTest, AnswersComeBackUnchangedWhateverTheirStatus) {
  struct Case {
    const char* path;
    long status;
    std::string body;
  };
  // A 404 counts as a good answer here: the error stays null and the page is returned, unlike a
  // download, which fails on such a status.
  const Case cases[] = {
      {"/ok", 200, "hello"},      {"/missing", 404, kNotFoundPage}, {"/empty", 200, ""},
      {"/binary", 200, kNotUTF8}, {"/hop/3", 200, "arrived"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = HttpClient::sendSynchronousRequest(server_->url(c.path));
    // The message is guarded because the error is null in the expected case.
    EXPECT_EQ(r.error, nullptr) << (r.error ? r.error->description() : "");
    EXPECT_EQ(r.statusCode, c.status);
    EXPECT_EQ(bodyText(r), c.body);
  }
}

TEST_F(SynchronousRequestTest, ResponseHeadersAreThoseOfTheLastResponse) {
  // Two responses arrive: a redirect with a Location header, then the final one with the 7 bytes
  // of "arrived". Only the headers of the second may be visible.
  auto r = HttpClient::sendSynchronousRequest(server_->url("/hop/1"));
  ASSERT_EQ(r.statusCode, 200);
  // Asked for in lower case to show that the lookup ignores the case of header names.
  EXPECT_EQ(r.header("content-type"), "text/plain");
  EXPECT_EQ(r.header("Content-Length"), "7");
  EXPECT_FALSE(r.header("Location")) << "the redirect's header leaked into the final answer";
}

TEST_F(SynchronousRequestTest, SendsAPlainGetWithOnlyTheUserAgentOfItsOwn) {
  auto r = HttpClient::sendSynchronousRequest(server_->url("/headers"));
  ASSERT_EQ(r.statusCode, 200);
  // Host and Accept are the protocol's minimum, the agent names the installer; no encoding or
  // cache fields unless asked for.
  EXPECT_EQ(bodyText(r), "GET Accept;Host;User-Agent;");
}

TEST_F(SynchronousRequestTest, TransportFailuresMapToURLErrorCodes) {
  struct Case {
    const char* name;
    std::string url;
    double timeout;
    long code;
  };
  // The timeouts are 10 s except for the silent server, where 0.5 s keeps the test short. Names
  // under .invalid are reserved and never resolve, and /hop/11 needs one redirect more than the
  // limit of ten.
  const Case cases[] = {
      {"connection closed mid-body", server_->url("/cut"), 10, NSURLErrorNetworkConnectionLost},
      {"silent server", server_->url("/slow"), 0.5, NSURLErrorTimedOut},
      {"nothing listening", "http://127.0.0.1:" + std::to_string(nettest::closedPort()) + "/ok", 10,
       NSURLErrorCannotConnectToHost},
      {"unknown host", "http://corvane-no-such-host.invalid/update_mac.ini", 10,
       NSURLErrorCannotFindHost},
      {"redirect to a local file", server_->url("/to-file"), 10, NSURLErrorUnsupportedURL},
      {"redirect to ftp", server_->url("/to-ftp"), 10, NSURLErrorUnsupportedURL},
      {"too many redirects", server_->url("/hop/11"), 10, NSURLErrorUnknown},
      {"ftp URL", "ftp://127.0.0.1/update_mac.ini", 10, NSURLErrorUnsupportedURL},
      {"not a URL", "update server", 10, NSURLErrorBadURL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = HttpClient::sendSynchronousRequest(c.url, c.timeout);
    ASSERT_NE(r.error, nullptr);
    EXPECT_EQ(r.error->domain(), NSURLErrorDomain);
    EXPECT_EQ(r.error->code(), c.code) << r.error->description();
    // For the redirect cases this is the URL the caller asked for, not the target that was
    // refused.
    EXPECT_EQ(r.error->userInfo().string(NSURLErrorFailingURLStringErrorKey), c.url);
    EXPECT_FALSE(r.error->localizedDescription().empty());
  }
}

// The upper edge of the redirect limit: ten pass here, while eleven fail in the table above.
TEST_F(SynchronousRequestTest, TenRedirectsAreFollowed) {
  auto r = HttpClient::sendSynchronousRequest(server_->url("/hop/10"));
  EXPECT_EQ(r.error, nullptr);
  EXPECT_EQ(bodyText(r), "arrived");
}

TEST_F(SynchronousRequestTest, ProxyFromTheEnvironmentIsUsed) {
  // Written by the proxy's thread and read only after the request has returned, by which time the
  // handler is done.
  std::string seenTarget;
  LocalServer proxy([&](httplib::Server& s) {
    s.Get(".*", [&](const auto& req, auto& res) {
      seenTarget = req.target;
      res.set_content("from the proxy", "text/plain");
    });
  });
  setenv("http_proxy", proxy.url("").c_str(), 1);
  // The host cannot be resolved, so an answer can only have come through the proxy.
  auto r = HttpClient::sendSynchronousRequest("http://updates.corvane-proxied.invalid/m.ini");
  // Cleared before the assertions, because a failing ASSERT leaves the test at once and the tests
  // after it would still go through the proxy.
  nettest::clearProxyEnvironment();
  ASSERT_EQ(r.error, nullptr) << r.error->description();
  EXPECT_EQ(bodyText(r), "from the proxy");
  // A proxy is sent the whole URL in the request line, not just the path, and this is how the test
  // knows the client treated it as one.
  EXPECT_EQ(seenTarget, "http://updates.corvane-proxied.invalid/m.ini");
}

TEST_F(SynchronousRequestTest, UntrustedCertificateIsRefused) {
  const std::string dir = testsupport::makeTempDir("tls");
  const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
  if (testsupport::run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                       " -addext subjectAltName=IP:127.0.0.1 -keyout " +
                       key + " -out " + cert + " 2>/dev/null") != 0) {
    GTEST_SKIP() << "the openssl tool is needed to make a self-signed certificate";
  }
  LocalServer tls(
      [](httplib::Server& s) {
        s.Get("/ok", [](const auto&, auto& res) { res.set_content("secret", "text/plain"); });
      },
      std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()), "https");
  auto r = HttpClient::sendSynchronousRequest(tls.url("/ok"));
  ASSERT_NE(r.error, nullptr) << "a self-signed certificate was accepted";
  EXPECT_EQ(r.error->code(), NSURLErrorServerCertificateUntrusted) << r.error->description();
  // The handshake fails before any request is sent, so not a byte of the answer may reach the
  // caller.
  EXPECT_TRUE(r.body.empty());
}

// A failure no local server can provoke: without a route the connect fails in the kernel, which
// is "offline", not a server that refused.
TEST(TransportErrorCodes, ConnectFailuresAreSplitBySystemReason) {
  struct Case {
    CURLcode result;
    long osErrno;
    long code;
  };
  const Case cases[] = {
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, NSURLErrorCannotConnectToHost},
      {CURLE_COULDNT_CONNECT, ENETUNREACH, NSURLErrorNotConnectedToInternet},
      {CURLE_COULDNT_CONNECT, EHOSTUNREACH, NSURLErrorNotConnectedToInternet},
  };
  for (const auto& c : cases) {
    // Calls the mapping directly with a made-up system error. The curl result is the same in each
    // row, so the errno alone decides between a refused connection and being offline.
    EXPECT_EQ(net::detail::urlErrorCode(c.result, c.osErrno), c.code)
        << curl_easy_strerror(c.result) << " errno " << c.osErrno;
  }
}

}  // namespace
