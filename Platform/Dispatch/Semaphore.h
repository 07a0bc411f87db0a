// Counting semaphores and run-once guards of the platform's dispatch library.
#pragma once

#include <chrono>
#include <mutex>
#include <semaphore>

namespace dispatch {

using Semaphore = std::counting_semaphore<>;
using OnceFlag = std::once_flag;
using std::call_once;

}  // namespace dispatch
