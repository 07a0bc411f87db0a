// The network library (libcurl) is opened when the first URL is parsed or the first transfer
// starts, not as the program starts. A program that will need it soon, but first has other
// work that needs none of it (the window's first frame), may open it on a worker meanwhile.
#pragma once

namespace foundation {

// Starts opening the network library on a worker thread of its own, once per process; returns
// at once. Whoever needs the library before the worker is done waits for it.
void startLoadingNetworkLibrary();

}  // namespace foundation
