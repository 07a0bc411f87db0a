/*
 * Gives each event handler the same default: pass the event unchanged to the same handler of
 * nextResponder(), so it climbs until an override keeps it. Where nextResponder() is null, the
 * event is dropped silently. The calls nest, so a chain must not loop back on itself.
 */
#include "Platform/Kit/Responder.h"

namespace kit {

void Responder::mouseDown(const Event& e) {
  if (Responder* n = nextResponder()) n->mouseDown(e);
}
void Responder::mouseUp(const Event& e) {
  if (Responder* n = nextResponder()) n->mouseUp(e);
}
void Responder::mouseDragged(const Event& e) {
  if (Responder* n = nextResponder()) n->mouseDragged(e);
}
void Responder::mouseMoved(const Event& e) {
  if (Responder* n = nextResponder()) n->mouseMoved(e);
}
void Responder::mouseEntered(const Event& e) {
  if (Responder* n = nextResponder()) n->mouseEntered(e);
}
void Responder::mouseExited(const Event& e) {
  if (Responder* n = nextResponder()) n->mouseExited(e);
}
void Responder::scrollWheel(const Event& e) {
  if (Responder* n = nextResponder()) n->scrollWheel(e);
}
void Responder::keyDown(const Event& e) {
  if (Responder* n = nextResponder()) n->keyDown(e);
}
void Responder::keyUp(const Event& e) {
  if (Responder* n = nextResponder()) n->keyUp(e);
}

}  // namespace kit
