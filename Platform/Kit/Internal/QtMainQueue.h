// The main queue on the toolkit's event loop: blocks are posted as queued invocations, so they
// run on the GUI thread in order, in the main loop and in every nested (modal) loop alike.
#pragma once

#include <memory>

#include "Platform/Dispatch/MainQueue.h"

namespace kit {

std::shared_ptr<dispatch::MainQueue> makeQtMainQueue();

}  // namespace kit
