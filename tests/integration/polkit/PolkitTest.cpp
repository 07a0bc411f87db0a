// The privileged step against the real polkit daemon: pkexec asks polkitd, which answers for the
// installer's own action by a rules file of the test's (no password prompt: that needs a login
// session and an authentication agent, which a test machine has not).
//
// The suite starts a system bus and polkitd when none runs (and ends only those), adds two users
// of its own (one the rules allow, one they refuse), an action like the installer's whose
// exec.path is this build's helper, and the rules file, and removes all of it afterwards. A lock
// file keeps two runs of the suite on one machine (other work trees) apart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/System/Delta/DeltaWriter.h"
#include "Platform/System/Process.h"
#include "Platform/System/ShellQuote.h"
#include "tests/integration/update/ZipWriter.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;

namespace {

using updatetest::ZipWriter;

const std::string kTag = std::to_string(::getpid());
const std::string kAllowed = "cvp" + kTag + "y";  // the rules say YES
const std::string kRefused = "cvp" + kTag + "n";  // the rules say NO
const std::string kActionId = "com.norvale.corvane.installer.test" + kTag;
const std::string kActionFile = "/usr/share/polkit-1/actions/" + kActionId + ".policy";
const std::string kRulesFile = "/etc/polkit-1/rules.d/10-corvane-test-" + kTag + ".rules";

std::string helperProgram() { return CORVANE_INSTALL_HELPER; }
std::string installerBundle() { return CORVANE_INSTALLER_BUNDLE; }

std::string q(const std::string& word) { return sys::shellQuote(word); }

int sh(const std::string& command, std::string* output = nullptr) {
  return testsupport::run(command + " 2>&1", output);
}

bool nameHasOwner(const std::string& name) {
  std::string out;
  return sh("gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
            "--method org.freedesktop.DBus.NameHasOwner " +
                name,
            &out) == 0 &&
         out.find("true") != std::string::npos;
}

uid_t uidOf(const std::string& user) {
  std::string out;
  sh("id -u " + user, &out);
  return static_cast<uid_t>(std::stoul(out));
}

// Every item below folder, sorted: relative path, kind, owner, mode, and a file's bytes or a
// link's target.
std::vector<std::string> listing(const std::string& folder, bool withOwners) {
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string line = fs::relative(it->path(), folder).string();
    if (withOwners) line += " uid " + std::to_string(st.st_uid);
    if (S_ISLNK(st.st_mode)) {
      line += " -> " + fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      line += " /";
    } else {
      line += " = " + testsupport::readFile(it->path());
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class Polkit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lock_ = ::open("/run/lock/corvane-polkit-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock_, 0);
    ASSERT_EQ(::flock(lock_, LOCK_EX), 0);
    if (!fs::exists("/usr/bin/pkexec") || !fs::exists("/usr/lib/polkit-1/polkitd"))
      GTEST_SKIP() << "pkexec and polkitd are not installed (scripts/setup installs them)";
    removeLeftoversOfEndedSuites();

    // The world: a root-owned Applications folder and a home for each user.
    world_ = "/tmp/corvane-polkit-" + kTag;
    fs::remove_all(world_);
    fs::create_directories(world_ + "/Applications");
    ::chmod(world_.c_str(), 0755);
    ::chmod((world_ + "/Applications").c_str(), 0755);
    for (const auto& user : {kAllowed, kRefused}) {
      std::string out;
      ASSERT_EQ(sh("useradd -M -U -d " + q(home(user)) + " -s /usr/sbin/nologin " + user, &out), 0)
          << out;
      users_.push_back(user);
      fs::create_directories(home(user) + "/.config");
      fs::create_directories(home(user) + "/tmp");
      ASSERT_EQ(sh("chown -R " + user + ":" + user + " " + q(home(user))), 0);
    }

    // The action: the installer's own, for this build's helper under a name of the test's.
    std::string policy = testsupport::readFile(
        testsupport::sourceDir() + "/Resources/polkit/com.norvale.corvane.installer.policy");
    const std::string id = "id=\"com.norvale.corvane.installer\"";
    const std::string installed = "/usr/libexec/corvane-installer/corvane-install-helper";
    ASSERT_NE(policy.find(id), std::string::npos);
    ASSERT_NE(policy.find(installed), std::string::npos);
    policy.replace(policy.find(id), id.size(), "id=\"" + kActionId + "\"");
    policy.replace(policy.find(installed), installed.size(), helperProgram());
    // The installed action answers too, where a package is installed on this machine.
    const std::string rules = "polkit.addRule(function(action, subject) {\n"
                              "  if (action.id != \"" + kActionId +
                              "\" && action.id != \"com.norvale.corvane.installer\") return;\n"
                              "  if (subject.user == \"" + kAllowed + "\") return polkit.Result.YES;\n"
                              "  if (subject.user == \"" + kRefused + "\") return polkit.Result.NO;\n"
                              "});\n";

    if (!fs::exists("/run/dbus/system_bus_socket") || !nameHasOwner("org.freedesktop.DBus")) {
      fs::remove("/run/dbus/system_bus_socket");
      fs::create_directories("/run/dbus");
      std::string out;
      // --fork returns once the bus listens; it prints the daemon's process id.
      ASSERT_EQ(testsupport::run("dbus-daemon --system --fork --nopidfile --print-pid=1", &out), 0);
      bus_ = static_cast<pid_t>(std::stol(out));
    }
    const bool polkitRuns = nameHasOwner("org.freedesktop.PolicyKit1");
    if (!polkitRuns) {
      testsupport::writeFile(kActionFile, policy);
      testsupport::writeFile(kRulesFile, rules);
      auto started = sys::Process::startDetached("/usr/lib/polkit-1/polkitd", {"--no-debug"});
      ASSERT_TRUE(started);
      polkitd_ = *started;
      std::string out;
      ASSERT_EQ(sh("gdbus wait --system --timeout 30 org.freedesktop.PolicyKit1", &out), 0) << out;
    } else {
      // A running daemon reloads when the files change: each file is put in place in one
      // rename and waited for.
      const std::string staged = testsupport::makeTempDir("polkit");
      testsupport::writeFile(staged + "/action", policy);
      testsupport::writeFile(staged + "/rules", rules);
      for (const auto& [from, to] : {std::pair{staged + "/action", kActionFile},
                                     std::pair{staged + "/rules", kRulesFile}}) {
        std::string out;
        ASSERT_TRUE(changes("cp " + q(from) + " " + q(to + ".new") + " && mv " + q(to + ".new") +
                                " " + q(to),
                            &out))
            << out;
      }
    }
  }

  // What a suite that was killed left behind: while this one holds the lock no other runs, so
  // every test action, rules file, user and world of the suite's naming is an ended suite's. Its
  // action names this build's helper too, and pkexec would find either action by that path.
  static void removeLeftoversOfEndedSuites() {
    const auto ours = [](const std::string& name, const std::string& prefix,
                         const std::string& suffix) {
      if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
          !name.ends_with(suffix))
        return false;
      const std::string tag =
          name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
      return tag.find_first_not_of("0123456789") == std::string::npos;
    };
    const std::pair<std::string, std::pair<std::string, std::string>> places[] = {
        {"/usr/share/polkit-1/actions", {"com.norvale.corvane.installer.test", ".policy"}},
        {"/etc/polkit-1/rules.d", {"10-corvane-test-", ".rules"}},
        {"/tmp", {"corvane-polkit-", ""}}};
    for (const auto& [folder, naming] : places) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (ours(entry.path().filename().string(), naming.first, naming.second))
          fs::remove_all(entry.path(), ec);
      }
    }
    std::string users;
    sh("getent passwd | cut -d: -f1", &users);
    std::istringstream lines(users);
    for (std::string user; std::getline(lines, user);) {
      if (ours(user, "cvp", "y") || ours(user, "cvp", "n")) sh("userdel " + user);
    }
  }

  // Runs a shell command that changes polkit's actions or rules, and waits for the daemon's
  // Changed signal that follows (it reads the files again at the next question).
  static bool changes(const std::string& command, std::string* output) {
    const std::string script =
        "coproc M { exec stdbuf -oL gdbus monitor --system --dest org.freedesktop.PolicyKit1 "
        "--object-path /org/freedesktop/PolicyKit1/Authority; }\n"
        "read -r -t 30 line <&\"${M[0]}\" || exit 1\n"
        "eval \"$1\" || { kill \"$M_PID\"; exit 2; }\n"
        "while read -r -t 60 line <&\"${M[0]}\"; do\n"
        "  case $line in *.Changed*) kill \"$M_PID\"; exit 0 ;; esac\ndone\n"
        "kill \"$M_PID\"; exit 3\n";
    return testsupport::run("bash -c " + q(script) + " bash " + q(command) + " 2>&1", output) == 0;
  }

  static void TearDownTestSuite() {
    fs::remove(kRulesFile);
    fs::remove(kActionFile);
    for (const auto& user : users_) {
      endProcessesOf(user);
      sh("userdel " + user);
    }
    users_.clear();
    if (polkitd_ > 0) ::kill(polkitd_, SIGTERM);
    if (bus_ > 0) {
      ::kill(bus_, SIGTERM);
      fs::remove("/run/dbus/system_bus_socket");
    }
    polkitd_ = bus_ = -1;
    if (!world_.empty()) fs::remove_all(world_);
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
  }

  // Ends every process of a user of the suite's own (the application a run handed over).
  static void endProcessesOf(const std::string& user) {
    const uid_t uid = uidOf(user);
    for (const auto& entry : fs::directory_iterator("/proc")) {
      struct stat st {};
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (::stat(entry.path().c_str(), &st) == 0 && st.st_uid == uid)
        ::kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
    }
  }

  static std::string home(const std::string& user) { return world_ + "/home-" + user; }
  static std::string applications() { return world_ + "/Applications"; }

  // A command as user, with only the environment given.
  static int asUser(const std::string& user, const std::string& command, std::string* output,
                    const std::vector<std::string>& environment = {}) {
    std::string env = "env -i HOME=" + q(home(user)) + " PATH=/usr/bin:/bin";
    for (const auto& e : environment) env += " " + q(e);
    return sh("setpriv --reuid=" + user + " --regid=" + user + " --clear-groups " + env + " " +
                  command,
              output);
  }

  // The user's own files: readable by them, in a folder of theirs.
  static std::string userFile(const std::string& user, const std::string& name,
                              const std::string& bytes) {
    const std::string path = testsupport::writeFile(home(user) + "/" + name, bytes);
    sh("chown " + user + ":" + user + " " + q(path));
    return path;
  }

  static void settingsOf(const std::string& user, const std::string& entries) {
    const std::string path = userFile(
        user, ".config/com.norvale.corvane.installer.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
            "<key>ApplicationsFolder</key><string>" + applications() + "</string></dict></plist>\n");
    ::chmod(path.c_str(), 0600);
  }

  static inline int lock_ = -1;
  static inline pid_t bus_ = -1, polkitd_ = -1;
  static inline std::string world_;
  static inline std::vector<std::string> users_;
};

const std::string kInfo =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
    "<key>CFBundleIdentifier</key><string>com.norvale.corvane</string>"
    "<key>CFBundleVersion</key><string>2.0</string></dict></plist>\n";

ZipWriter bundle() {
  ZipWriter zip;
  zip.folder("Corvane.app").folder("Corvane.app/Contents");
  zip.file("Corvane.app/Contents/Info.plist", kInfo);
  zip.file("Corvane.app/Contents/MacOS/Corvane", "#!/bin/sh\n", 0755);
  return zip;
}

// pkexec on the helper as each user, with the archive and digest a row gives: the rules decide,
// the helper refuses what it must.
TEST_F(Polkit, TheHelperThroughPkexec) {
  const std::string target = applications() + "/Corvane.app";
  const std::string elsewhere = world_ + "/Elsewhere";
  fs::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0755);
  for (const auto& user : {kAllowed, kRefused}) settingsOf(user, "");

  const std::string verified = bundle().file("Corvane.app/Contents/data", "verified").bytes();
  struct Row {
    const char* what;
    std::string user;
    std::string archive;           // its bytes, in the user's home
    std::string digestOf;          // the bytes the digest is taken of (empty: the archive's)
    std::string destination;       // empty: the Applications folder's Corvane.app
    int status;
    const char* says;              // on the helper's or pkexec's error output
  } rows[] = {
      {"allowed", kAllowed, verified, "", "", 0, ""},
      {"refused by the rules", kRefused, verified, "", "", 127, "Not authorized"},
      {"a destination outside the Applications folder", kAllowed, verified, "",
       elsewhere + "/Corvane.app", 1, "is not in a folder the installer manages"},
      {"an archive changed after the user's check", kAllowed,
       bundle().file("Corvane.app/Contents/data", "other").bytes(), verified, "", 1,
       "does not have the digest"},
      {"a link out of the bundle", kAllowed,
       bundle().folder("Other").link("Corvane.app/Contents/up", "../../Other").bytes(), "", "", 1,
       "points outside its bundle"},
      {"an entry climbing out of the folder", kAllowed,
       bundle().file("Corvane.app/../../escaped", "x").bytes(), "", "", 1,
       "cannot unpack the archive"},
      {"an absolute link", kAllowed,
       bundle().link("Corvane.app/Contents/passwd", "/etc/passwd").bytes(), "", "", 1,
       "cannot unpack the archive"},
  };
  int n = 0;
  for (const auto& r : rows) {
    fs::remove_all(target);
    const std::string archive = userFile(r.user, "row" + std::to_string(n++) + ".zip", r.archive);
    const std::string digestFile =
        r.digestOf.empty() ? archive : userFile(r.user, "digest-of.zip", r.digestOf);
    std::string md5;
    sh("md5sum < " + q(digestFile) + " | cut -c1-32", &md5);
    md5.resize(32);
    const std::string destination = r.destination.empty() ? target : r.destination;
    std::string out;
    const int status = asUser(
        r.user,
        "pkexec " + sys::shellQuoteWords({helperProgram(), destination, archive,
                                          fs::path(destination).parent_path().string(),
                                          "md5:" + md5, "Corvane.app"}),
        &out);
    EXPECT_EQ(status, r.status) << r.what << ": " << out;
    EXPECT_NE(out.find(r.says), std::string::npos) << r.what << ": " << out;
    if (r.status == 0) {
      ASSERT_TRUE(fs::exists(target)) << r.what;
      const auto lines = listing(target, true);
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.find(" uid 0 ") == std::string::npos; }),
                0)
          << r.what << ": everything is root's";
      EXPECT_EQ(testsupport::readFile(target + "/Contents/data"), "verified") << r.what;
    } else {
      EXPECT_FALSE(fs::exists(target)) << r.what << ": nothing installed";
      EXPECT_TRUE(fs::is_empty(elsewhere)) << r.what;
    }
    std::vector<std::string> inApplications;
    for (const auto& e : fs::directory_iterator(applications()))
      inApplications.push_back(e.path().filename());
    EXPECT_LE(inApplications.size(), 1u) << r.what << ": no staging folder left";
  }

  // A delta through pkexec: root builds the new bundle from the one it installed and the user's
  // delta; one whose digest root does not find is refused with the delta's own status.
  {
    fs::remove_all(target);
    const std::string archive = userFile(kAllowed, "base.zip", verified);
    std::string md5;
    sh("md5sum < " + q(archive) + " | cut -c1-32", &md5);
    md5.resize(32);
    std::string out;
    ASSERT_EQ(asUser(kAllowed,
                     "pkexec " + sys::shellQuoteWords({helperProgram(), target, archive,
                                                       applications(), "md5:" + md5,
                                                       "Corvane.app"}),
                     &out),
              0)
        << out;
    const std::string next = world_ + "/next/Corvane.app";
    fs::create_directories(fs::path(next).parent_path());
    fs::copy(target, next, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    testsupport::writeFile(next + "/Contents/data", "from the delta");
    foundation::ErrorPtr error;
    const std::string made = world_ + "/made.delta";
    auto summary = sys::delta::writeDelta(target, next, made, {}, &error);
    ASSERT_TRUE(summary);
    const std::string delta = userFile(kAllowed, "update.delta", testsupport::readFile(made));
    std::string sha256;
    sh("sha256sum < " + q(delta) + " | cut -c1-64", &sha256);
    sha256.resize(64);
    struct DeltaRow {
      const char* what;
      std::string user, digest;
      int status;
      const char* data;  // in the bundle afterwards
    } deltaRows[] = {
        {"a delta refused by the rules", kRefused, sha256, 127, "verified"},
        {"a delta with another digest", kAllowed, std::string(64, 'c'), 3, "verified"},
        {"a delta", kAllowed, sha256, 0, "from the delta"},
    };
    for (const auto& r : deltaRows) {
      const std::string file =
          r.user == kAllowed ? delta : userFile(r.user, "update.delta", testsupport::readFile(made));
      EXPECT_EQ(asUser(r.user,
                       "pkexec " + sys::shellQuoteWords({helperProgram(), "--delta", target, file,
                                                         applications(), "sha256:" + r.digest,
                                                         summary->treeSHA256}),
                       &out),
                r.status)
          << r.what << ": " << out;
      EXPECT_EQ(testsupport::readFile(target + "/Contents/data"), r.data) << r.what;
    }
    fs::remove_all(target);
  }

  // Started directly, without pkexec, the helper refuses an ordinary user.
  std::string out;
  EXPECT_EQ(asUser(kAllowed, sys::shellQuoteWords({helperProgram(), target, "/x.zip",
                                                   applications(), "md5:" + std::string(32, '0'),
                                                   "Corvane.app"}),
                   &out),
            1);
  EXPECT_NE(out.find("must be started by pkexec or by root"), std::string::npos) << out;
}

// What the prompt would say: the action's description and message in each of the installer's
// languages, as polkitd hands them to an authentication agent.
TEST_F(Polkit, ThePromptSpeaksTheUsersLanguage) {
  struct Row {
    const char* locale;
    const char* message;
  } rows[] = {
      {"en_US", "Authentication is required to install or update Corvane."},
      {"de_DE", "Zum Installieren oder Aktualisieren von Corvane ist eine Authentifizierung"},
      {"fr_FR", "Une authentification est nécessaire pour installer ou mettre à jour Corvane."},
      {"es_ES", "Se requiere autenticación para instalar o actualizar Corvane."},
      {"ja_JP", "Corvane をインストールまたはアップデートするには認証が必要です。"},
      {"ko_KR", "Corvane을(를) 설치하거나 업데이트하려면 인증이 필요합니다."},
      {"zh_CN", "安装或更新 Corvane 需要认证。"},
      {"zh_TW", "安裝或更新 Corvane 需要驗證。"},
  };
  for (const auto& r : rows) {
    std::string out;
    ASSERT_EQ(sh(std::string("gdbus call --system --dest org.freedesktop.PolicyKit1 --object-path "
                             "/org/freedesktop/PolicyKit1/Authority --method "
                             "org.freedesktop.PolicyKit1.Authority.EnumerateActions ") +
                     r.locale,
                 &out),
              0)
        << out;
    const auto at = out.find("'" + kActionId + "'");
    ASSERT_NE(at, std::string::npos) << r.locale;
    EXPECT_NE(out.substr(at, 1000).find(r.message), std::string::npos) << r.locale;
  }
}

// The installer itself, run unattended by each user against the sample feed on 127.0.0.1:
// pkexec on the helper of its build, authorized by the rules or not.
class PolkitInstaller : public Polkit {
 protected:
  static void SetUpTestSuite() {
    Polkit::SetUpTestSuite();
    if (IsSkipped() || HasFatalFailure()) return;
    port_ = testsupport::freeLoopbackPort();
    feed_ = world_ + "/feed";
    const std::string base = "http://127.0.0.1:" + std::to_string(port_) + "/";
    std::string out;
    ASSERT_EQ(sh(testsupport::sourceDir() + "/scripts/make-sample-feed " + q(feed_) + " --build " +
                     q(testsupport::binaryDir()) + " --base-url " + base,
                 &out),
              0)
        << out;
    auto server = sys::Process::startDetached(
        testsupport::binaryDir() + "/tools/corvane-feed/corvane-feed",
        {"serve", feed_, "--port", std::to_string(port_)});
    ASSERT_TRUE(server);
    server_ = *server;
    // corvane-feed serve prints its address once it listens; it is detached here, so the port
    // is watched instead, for at most 10 s.
    for (int i = 0; i < 500 && !testsupport::loopbackPortAccepts(port_); ++i)
      ::usleep(20000);
    ASSERT_TRUE(testsupport::loopbackPortAccepts(port_));
    manifest_ = base + "update_mac.ini";
  }
  static void TearDownTestSuite() {
    if (server_ > 0) ::kill(server_, SIGTERM);
    server_ = -1;
    Polkit::TearDownTestSuite();
  }

  static int runInstaller(const std::string& user, std::string* output) {
    userFile(user, "test-config.json", "{\"ApplicationUpdate\": \"" + manifest_ + "\"}");
    settingsOf(user, "<key>TestConfigsFilePath</key><string>" + home(user) +
                         "/test-config.json</string>");
    return asUser(user,
                  q(installerBundle() + "/Contents/MacOS/Corvane Installer") +
                      " --unattended --accept-license",
                  output,
                  {"XDG_CONFIG_HOME=" + home(user) + "/.config",
                   "XDG_DATA_HOME=" + home(user) + "/share", "TMPDIR=" + home(user) + "/tmp",
                   "QT_QPA_PLATFORM=offscreen"});
  }

  static inline int port_ = 0;
  static inline pid_t server_ = -1;
  static inline std::string feed_, manifest_;
};

TEST_F(PolkitInstaller, AnOrdinaryUserInstallsIntoARootOwnedFolder) {
  const std::string app = applications() + "/Corvane.app";
  struct Row {
    const char* what;
    std::string user;
    int status;
  } rows[] = {
      {"the rules refuse", kRefused, 1},
      {"the rules allow", kAllowed, 0},
  };
  // The old application, root's: a refusal leaves it exactly as it was.
  fs::remove_all(app);
  fs::create_directories(app + "/Contents");
  testsupport::writeFile(app + "/Contents/Info.plist", kInfo);
  const auto before = listing(app, true);
  // What the feed's package holds, as root unpacks it.
  const std::string expected = testsupport::makeTempDir("expected");
  ASSERT_EQ(sh("cd " + q(expected) + " && unzip -qq " + q(feed_ + "/Corvane.zip")), 0);

  for (const auto& r : rows) {
    std::string out;
    EXPECT_EQ(runInstaller(r.user, &out), r.status) << r.what << ":\n" << out;
    endProcessesOf(r.user);
    if (r.status != 0) {
      EXPECT_EQ(listing(app, true), before) << r.what << ": nothing changed";
      // The failed update as the window shows it; the log keeps pkexec's reason.
      EXPECT_NE(out.find("could not finish the update"), std::string::npos) << r.what << ":\n"
                                                                           << out;
      EXPECT_EQ(sh("grep -rq 'Not authorized' " + q(home(r.user) + "/share/Corvane/InstallerLog")),
                0)
          << r.what;
    } else {
      EXPECT_EQ(listing(app, false), listing(expected + "/Corvane.app", false))
          << r.what << ": byte for byte the verified package";
      for (const auto& line : listing(app, true))
        EXPECT_NE(line.find(" uid 0 "), std::string::npos) << line;
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(applications())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Corvane.app"}) << r.what;
  }
}


// The Debian package that scripts/package builds: dpkg -i puts the installer under /opt and the
// helper, its action, the menu entry and the icon in their places, all root's; an ordinary user
// then installs Corvane into /opt through the installed action; dpkg -r leaves nothing of it.
class PolkitPackage : public PolkitInstaller {};

TEST_F(PolkitPackage, InstallUseAndRemove) {
  const std::string app = "/opt/Corvane.app";
  if (fs::exists(app) || fs::exists("/opt/Corvane Installer.app"))
    GTEST_SKIP() << "this machine has a Corvane in /opt already; it is left alone";
  std::string out;
  // A few jobs only: other builds share the machine.
  ASSERT_EQ(sh("CORVANE_JOBS=4 " + testsupport::sourceDir() + "/scripts/package", &out), 0) << out;
  // It prints the package's path, then the tarball's.
  const auto deb = out.find(".deb\n" + testsupport::sourceDir() + "/build/packages/");
  ASSERT_NE(deb, std::string::npos) << out;
  const auto start = out.rfind('\n', deb) + 1;
  const std::string package = out.substr(start, deb + 4 - start);
  // The daemon learns the installed action before anybody asks for it.
  ASSERT_TRUE(changes("dpkg -i " + q(package), &out)) << out;
  std::string files;
  ASSERT_EQ(testsupport::run("dpkg -L corvane-installer", &files), 0);

  struct Installed {
    const char* path;
    mode_t mode;
  } installed[] = {
      {"/opt/Corvane Installer.app/Contents/MacOS/Corvane Installer", 0755},
      {"/opt/Corvane Installer.app/Contents/Info.plist", 0644},
      {"/usr/libexec/corvane-installer/corvane-install-helper", 0755},
      {"/usr/share/polkit-1/actions/com.norvale.corvane.installer.policy", 0644},
      {"/usr/share/applications/com.norvale.corvane.installer.desktop", 0644},
      {"/usr/share/icons/hicolor/scalable/apps/corvane-installer.svg", 0644},
  };
  for (const auto& i : installed) {
    struct stat st {};
    ASSERT_EQ(::lstat(i.path, &st), 0) << i.path;
    EXPECT_EQ(st.st_uid, 0u) << i.path;
    EXPECT_EQ(st.st_mode & 07777, i.mode) << i.path;
  }
  EXPECT_FALSE(fs::exists("/opt/Corvane Installer.app/Contents/Helpers"))
      << "only the installed helper, which the action names";
  std::string exec;
  sh("sed -n 's/^Exec=//p' /usr/share/applications/com.norvale.corvane.installer.desktop", &exec);
  EXPECT_EQ(exec, "\"/opt/Corvane Installer.app/Contents/MacOS/Corvane Installer\"\n");

  // An ordinary user, the Applications folder as installed systems have it (/opt).
  userFile(kAllowed, "test-config.json", "{\"ApplicationUpdate\": \"" + manifest_ + "\"}");
  const std::string settings = userFile(
      kAllowed, ".config/com.norvale.corvane.installer.plist",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>TestConfigsFilePath</key><string>" + home(kAllowed) +
          "/test-config.json</string></dict></plist>\n");
  ::chmod(settings.c_str(), 0600);
  const int status = asUser(kAllowed,
                            q("/opt/Corvane Installer.app/Contents/MacOS/Corvane Installer") +
                                " --unattended --accept-license",
                            &out,
                            {"XDG_CONFIG_HOME=" + home(kAllowed) + "/.config",
                             "XDG_DATA_HOME=" + home(kAllowed) + "/share",
                             "TMPDIR=" + home(kAllowed) + "/tmp", "QT_QPA_PLATFORM=offscreen"});
  endProcessesOf(kAllowed);
  EXPECT_EQ(status, 0) << out;
  const std::string expected = testsupport::makeTempDir("expected");
  ASSERT_EQ(sh("cd " + q(expected) + " && unzip -qq " + q(feed_ + "/Corvane.zip")), 0);
  if (fs::exists(app)) {
    EXPECT_EQ(listing(app, false), listing(expected + "/Corvane.app", false));
    for (const auto& line : listing(app, true))
      EXPECT_NE(line.find(" uid 0 "), std::string::npos) << line;
    fs::remove_all(app);
  } else {
    ADD_FAILURE() << "Corvane was not installed into /opt";
  }

  // The installed installer updates itself through the same helper and action: a feed that
  // offers a newer installer to this one (1.0.0). It replaces itself (exit 5) and the new one
  // carries on by itself; the run is over when no installer of the user's runs any more.
  const std::string newer = world_ + "/feed-installer";
  const int port = testsupport::freeLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  ASSERT_EQ(sh(testsupport::sourceDir() + "/scripts/make-sample-feed " + q(newer) + " --build " +
                   q(testsupport::binaryDir()) + " --base-url " + base + " --installer-for 1.0.0",
               &out),
            0)
      << out;
  auto server = sys::Process::startDetached(
      testsupport::binaryDir() + "/tools/corvane-feed/corvane-feed",
      {"serve", newer, "--port", std::to_string(port)});
  ASSERT_TRUE(server);
  for (int i = 0; i < 500 && !testsupport::loopbackPortAccepts(port); ++i) ::usleep(20000);
  userFile(kAllowed, "test-config.json", "{\"ApplicationUpdate\": \"" + base + "update_mac.ini\"}");
  const int replaced = asUser(kAllowed,
                              q("/opt/Corvane Installer.app/Contents/MacOS/Corvane Installer") +
                                  " --unattended --accept-license",
                              &out,
                              {"XDG_CONFIG_HOME=" + home(kAllowed) + "/.config",
                               "XDG_DATA_HOME=" + home(kAllowed) + "/share",
                               "TMPDIR=" + home(kAllowed) + "/tmp", "QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(replaced, 5) << out;
  const uid_t uid = uidOf(kAllowed);
  // An installer of the user's, or a launch script that will start one.
  auto installerRuns = [&] {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      struct stat st {};
      std::error_code ec;
      if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != uid) continue;
      const auto exe = fs::read_symlink(entry.path() / "exe", ec).string();
      const auto cmdline = testsupport::readFile(entry.path() / "cmdline");
      if (exe.find("/Corvane Installer") != std::string::npos ||
          cmdline.find("Corvane Installer.app") != std::string::npos)
        return true;
    }
    return false;
  };
  // The relaunched installer's run is over when its log says how it ended (it logs its start
  // and end at once) and nothing of it runs any more; up to two minutes (download, privileged
  // step, hand-over).
  const std::string log = home(kAllowed) + "/share/Corvane/InstallerLog";
  auto ended = [&](const std::string& how) {
    return sh("cat " + q(log) + "/* | sed -n '/unattended run of version 1.1.0/,$p' | grep -q " +
              q("unattended run ends with status" + how)) == 0;
  };
  for (int i = 0; i < 1200 && (!ended("") || installerRuns()); ++i) ::usleep(100000);
  if (!ended(" 0")) {
    std::string text;
    sh("tail -n 40 " + q(log) + "/*", &text);
    ADD_FAILURE() << "the relaunched installer did not end its run with status 0; its log:\n"
                  << text;
  }
  EXPECT_FALSE(installerRuns());
  endProcessesOf(kAllowed);
  ::kill(*server, SIGTERM);
  std::string version;
  sh("grep -A1 CFBundleVersion '/opt/Corvane Installer.app/Contents/Info.plist'", &version);
  EXPECT_NE(version.find("<string>1.1.0</string>"), std::string::npos) << version;
  for (const auto& line : listing("/opt/Corvane Installer.app", true))
    EXPECT_NE(line.find(" uid 0 "), std::string::npos) << line;
  fs::remove_all(app);

  ASSERT_EQ(sh("dpkg -r corvane-installer", &out), 0) << out;
  EXPECT_FALSE(fs::exists("/opt/Corvane Installer.app")) << "what the self-update brought goes too";
  std::string state;
  testsupport::run("dpkg-query -W -f='${Status}' corvane-installer 2>/dev/null", &state);
  EXPECT_EQ(state.find("install"), std::string::npos) << state << ": not even its configuration";
  for (const auto& entry : fs::directory_iterator("/var/lib/dpkg/info"))
    EXPECT_NE(entry.path().filename().string().rfind("corvane-installer.", 0), 0u) << entry.path();
  // Every file and folder of its own is gone; the shared folders it used stay.
  for (std::size_t start = 0, end; (end = files.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string path = files.substr(start, end - start);
    if (path.empty() || path == "/." || fs::is_directory(path)) {
      if (path.find("corvane") != std::string::npos || path.find("Corvane") != std::string::npos)
        EXPECT_FALSE(fs::exists(path)) << path;
      continue;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path << " is left behind";
  }
}

}  // namespace
