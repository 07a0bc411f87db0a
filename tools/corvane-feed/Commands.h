// Sub-commands of corvane-feed, the publisher's tool for update feeds. Each takes the arguments
// after its name and returns the process exit status.
#pragma once

#include <string>
#include <vector>

using FeedArguments = std::vector<std::string>;

int runLint(const FeedArguments& args);
int runPlan(const FeedArguments& args);
int runBuild(const FeedArguments& args);
int runServe(const FeedArguments& args);
int runKeygen(const FeedArguments& args);
int runVerify(const FeedArguments& args);
int runSign(const FeedArguments& args);
