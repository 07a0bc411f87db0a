// The module install report: its record and its delivery on the main thread.
#include <gtest/gtest.h>

#include "App/Model/NPModuleReport.h"
#include "App/Model/NPUpdateHelper.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"

namespace {

using foundation::Dictionary;

// Checks how a section title and an install result become a report record, and how that record
// reaches observers. The title is split at underscores, and the third and fourth parts become the
// module's name and version. sendModuleInfo passes the record on as the userInfo of a
// notification, posted through the main queue, so the delivery tests must run the main loop before
// they can expect anything. A title that does not fit gives no record and only a log line.
TEST(ModuleReport, RecordsNameVersionAndOutcome) {
  auto success = NPModuleReport::record("Mac_Module_Backup_1.4.2", nullptr, true, 1048, 12);
  ASSERT_TRUE(success);
  EXPECT_EQ(*success, (Dictionary{{"moduleName", "Backup"},
                                  {"moduleVersion", "1.4.2"},
                                  {"firstInstallation", true},
                                  {"moduleDownloadSize", 1048},
                                  {"moduleDownloadDuration", 12},
                                  {"moduleInstallStatus", "success"},
                                  {"moduleFailureReason", ""}}));

  auto error = foundation::Error::make("NSURLErrorDomain", 2);
  auto failure = NPModuleReport::record("Mac_Module_Backup_1.4.2", error, false, 17, 3);
  ASSERT_TRUE(failure);
  // The outcome follows from the error alone: null gave success above, and an error object gives
  // this status with its description as the reason.
  EXPECT_EQ(failure->string("moduleInstallStatus"), "install_failure");
  EXPECT_EQ(failure->string("moduleFailureReason"), error->description());
  EXPECT_EQ(failure->boolean("firstInstallation"), false);
}

TEST(ModuleReport, NeedsExactlyFourNameParts) {
  // These titles have three, five and two parts. An underscore inside a module name therefore
  // makes its title unusable.
  for (const char* name : {"Mac_Module_Backup", "Mac_Module_Auto_Backup_1.4", "Device_XML"})
    EXPECT_FALSE(NPModuleReport::record(name, nullptr, true, 0, 0)) << name;
  // Empty parts count: the record then carries empty texts.
  auto empty = NPModuleReport::record("Mac_Module__", nullptr, true, 0, 0);
  // Mac_Module__ splits into Mac, Module and two empty parts, which still makes four.
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->string("moduleName"), "");
}

// Observes the install notification for the length of one test and keeps the records in the order
// they arrive.
class ModuleReportDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    token_ = foundation::NotificationCenter::defaultCenter().addObserver(
        NPPlugInInstalledNotification, [this](const foundation::Notification& n) {
          EXPECT_TRUE(dispatch::MainQueue::main().isMainThread());
          received_.push_back(n.userInfo);
        });
  }
  void TearDown() override {
    // The observer holds this, so it must be gone before the fixture is destroyed.
    foundation::NotificationCenter::defaultCenter().removeObserver(token_);
  }

  dispatch::RunLoopMainQueue& mainLoop() {
    return static_cast<dispatch::RunLoopMainQueue&>(dispatch::MainQueue::main());
  }

  foundation::NotificationCenter::Token token_ = 0;
  std::vector<Dictionary> received_;
};

TEST_F(ModuleReportDelivery, PostsOnTheMainQueueAfterReturningInOrder) {
  // The address is only needed to build the helper; the test calls nothing but sendModuleInfo on
  // it.
  auto helper =
      NPUpdateHelper::initWithUpdateURL(foundation::URL::URLWithString("http://127.0.0.1:1/m.ini"));
  helper->sendModuleInfo(*NPINISection::initWithName("Mac_Module_A_1"), nullptr, true, 1, 2);
  helper->sendModuleInfo(*NPINISection::initWithName("Mac_Module_B_2"), nullptr, false, 3, 4);
  // The test has not run the loop yet, so a record here would mean that sendModuleInfo had posted
  // directly.
  EXPECT_TRUE(received_.empty()) << "posted before the operation returned";
  ASSERT_TRUE(mainLoop().runUntil([&] { return received_.size() == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(received_[0].string("moduleName"), "A");
  EXPECT_EQ(received_[1].string("moduleName"), "B");
}

TEST_F(ModuleReportDelivery, WrongTitleIsLoggedAndNotPosted) {
  auto helper =
      NPUpdateHelper::initWithUpdateURL(foundation::URL::URLWithString("http://127.0.0.1:1/m.ini"));
  foundation::ScopedLogCapture log;
  helper->sendModuleInfo(*NPINISection::initWithName("Mac_Module_Backup"), nullptr, true, 0, 0);
  // Runs whatever is queued, so a record posted by mistake would have arrived before the check
  // below.
  mainLoop().drain();
  EXPECT_TRUE(received_.empty());
  auto messages = log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "NPUpdateHelper: wrong section title Mac_Module_Backup"),
            messages.end());
}

}  // namespace
