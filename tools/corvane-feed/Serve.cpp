// corvane-feed serve DIR [--port N]: serves a feed folder over HTTP on 127.0.0.1, to try a feed
// locally (point the installer's TestConfigsFilePath file or AppUpdateURL at it).
//
// Only GET and HEAD of regular files below DIR are answered; paths that would leave DIR are
// refused. --port 0 (the default) takes a free port. The first line on standard output is the
// address, "http://127.0.0.1:PORT/", so a script can read it. Runs until SIGINT or SIGTERM.
// Exit 0 after a signal, 1 when the folder or the port cannot be used, 2 on usage.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <thread>

#include "Platform/Foundation/FileManager.h"
#include "tools/corvane-feed/Commands.h"

int runServe(const FeedArguments& args) {
  std::optional<std::string> dir;
  int port = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--port" && i + 1 < args.size()) {
      try {
        port = std::stoi(args[++i]);
      } catch (const std::exception&) {
        port = -1;
      }
    } else if (!dir) {
      dir = args[i];
    } else {
      port = -1;
    }
  }
  bool isFolder = false;
  if (!dir || port < 0 || port > 65535) {
    std::cerr << "usage: corvane-feed serve DIR [--port N]\n";
    return 2;
  }
  if (!foundation::FileManager::defaultManager().fileExistsAtPath(*dir, &isFolder) || !isFolder) {
    std::cerr << "corvane-feed serve: " << *dir << " is not a folder\n";
    return 1;
  }

  // The signals are taken by one thread that stops the server; every other thread blocks them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  httplib::Server server;
  if (!server.set_mount_point("/", *dir)) {
    std::cerr << "corvane-feed serve: cannot serve " << *dir << "\n";
    return 1;
  }
  server.set_file_extension_and_mimetype_mapping("ini", "text/plain; charset=utf-8");
  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                        : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    std::cerr << "corvane-feed serve: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << "http://127.0.0.1:" << bound << "/" << std::endl;

  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
  });
  server.listen_after_bind();
  // listen_after_bind() also returns when the socket fails; wake the stopper then too.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}
