// The viewer's X error filter on the real X server: an event sent to a window that is gone does not
// reach the handler before it (Xlib's default one ends the process); any other error still does.
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include "shell/XErrorFilter.h"

namespace {

int GSeen = 0;
unsigned char GLastRequest = 0;

int RecordXError(Display*, XErrorEvent* AError) {
  ++GSeen;
  GLastRequest = AError->request_code;
  return 0;
}

}  // namespace

TEST(XErrorFilter, DropsOnlyAnEventSentToAWindowThatIsGone) {
  Display* Owner = XOpenDisplay(nullptr);
  if (!Owner) GTEST_SKIP() << "needs an X server";
  Display* Sender = XOpenDisplay(nullptr);
  ASSERT_NE(Sender, nullptr);
  const XErrorHandler Before = XSetErrorHandler(RecordXError);
  InstallXErrorFilter();
  InstallXErrorFilter();  // twice: still one filter in front of the recorder

  // The window goes on one connection; the other still sends to it, as SDL's wake-up does.
  const Window Gone = XCreateSimpleWindow(Owner, DefaultRootWindow(Owner), 0, 0, 8, 8, 0, 0, 0);
  XSync(Owner, False);
  XDestroyWindow(Owner, Gone);
  XSync(Owner, False);
  XEvent Wake{};
  Wake.xclient.type = ClientMessage;
  Wake.xclient.window = Gone;
  Wake.xclient.message_type = XInternAtom(Sender, "WAKE_UP", False);
  Wake.xclient.format = 8;
  XSendEvent(Sender, Gone, False, NoEventMask, &Wake);
  XSync(Sender, False);
  EXPECT_EQ(GSeen, 0);

  // Any other request on a window that is gone is still an error for the handler before.
  XMapWindow(Sender, Gone);
  XSync(Sender, False);
  EXPECT_EQ(GSeen, 1);
  EXPECT_EQ(GLastRequest, 8);  // X_MapWindow

  XSetErrorHandler(Before);
  XCloseDisplay(Sender);
  XCloseDisplay(Owner);
}
