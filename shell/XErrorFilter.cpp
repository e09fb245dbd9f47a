// The X error filter (see XErrorFilter.h).
#include "shell/XErrorFilter.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

// The handler found at install, to which every other error goes on.
XErrorHandler GNextHandler = nullptr;

int FilterXError(Display* ADisplay, XErrorEvent* AError) {
  // Returning 0 drops the error.
  if (AError->error_code == BadWindow && AError->request_code == X_SendEvent) return 0;
  return GNextHandler ? GNextHandler(ADisplay, AError) : 0;
}

}  // namespace

void InstallXErrorFilter() {
  const XErrorHandler Previous = XSetErrorHandler(FilterXError);
  // This guard stops a second install from chaining the filter to itself.
  if (Previous != FilterXError) GNextHandler = Previous;
}
