/*
 * Posts blocks to the thread of the QCoreApplication instance, which must exist before either
 * method is called.
 */
#include "Platform/Kit/Internal/QtMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace kit {

namespace {

class QtMainQueue : public dispatch::MainQueue {
 public:
  // Queued even when called on the main thread, so the block never runs inside this call.
  void async(std::function<void()> block) override {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
  }
  bool isMainThread() const override {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
  }
};

}  // namespace

std::shared_ptr<dispatch::MainQueue> makeQtMainQueue() {
  return std::make_shared<QtMainQueue>();
}

}  // namespace kit
