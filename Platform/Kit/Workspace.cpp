/*
 * Opens an address through a replaceable opener kept in a function-local static, or through the
 * desktop when none is set.
 */
#include "Platform/Kit/Workspace.h"

#include <QDesktopServices>
#include <QUrl>

#include "Platform/Kit/Application.h"
#include "Platform/Kit/Internal/QtBridge.h"

namespace kit {

namespace {
Workspace::URLOpener& opener() {
  static Workspace::URLOpener o;
  return o;
}
}  // namespace

bool Workspace::openURL(const std::string& url) {
  const QUrl parsed(toQString(url), QUrl::StrictMode);
  // An address without a scheme counts as relative and is refused before an opener sees it.
  if (!parsed.isValid() || parsed.isRelative()) return false;
  if (opener()) return opener()(url);
  Application::shared();
  return QDesktopServices::openUrl(parsed);
}

void Workspace::setURLOpener(URLOpener o) {
  opener() = std::move(o);
}

}  // namespace kit
