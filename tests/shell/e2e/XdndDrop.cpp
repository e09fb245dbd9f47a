// The XDND drag source of the end-to-end suites: a hidden window of its own owns the XdndSelection
// and talks to the target with client messages.
#include "tests/shell/e2e/XdndDrop.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

namespace e2e {

namespace {

// The protocol version this source speaks (the target may speak an older one).
constexpr long kXdndVersion = 5;
// XdndStatus and XdndFinished: bit 0 of their second field says the target takes the drop.
constexpr long kAccepted = 1;

bool Unreserved(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' ||
         C == '.' || C == '_' || C == '~' || C == '/';
}

struct TAtoms {
  Atom Aware, Selection, Enter, Position, StatusMessage, Drop, Finished, Leave, ActionCopy, UriList;
  explicit TAtoms(Display* D)
      : Aware(XInternAtom(D, "XdndAware", False)),
        Selection(XInternAtom(D, "XdndSelection", False)),
        Enter(XInternAtom(D, "XdndEnter", False)),
        Position(XInternAtom(D, "XdndPosition", False)),
        StatusMessage(XInternAtom(D, "XdndStatus", False)),
        Drop(XInternAtom(D, "XdndDrop", False)),
        Finished(XInternAtom(D, "XdndFinished", False)),
        Leave(XInternAtom(D, "XdndLeave", False)),
        ActionCopy(XInternAtom(D, "XdndActionCopy", False)),
        UriList(XInternAtom(D, "text/uri-list", False)) {}
};

// One drag from a hidden source window to the target; the display closes with it.
class TDrag {
 public:
  TDrag(Window ATarget, std::string AUriList)
      : FDisplay(XOpenDisplay(nullptr)), FTarget(ATarget), FUriList(std::move(AUriList)) {}
  ~TDrag() {
    if (!FDisplay) return;
    if (FSource) XDestroyWindow(FDisplay, FSource);
    XCloseDisplay(FDisplay);
  }
  TDrag(const TDrag&) = delete;
  TDrag& operator=(const TDrag&) = delete;

  std::string Run(std::chrono::milliseconds ATimeout) {
    if (!FDisplay) return "cannot open the X display";
    const TAtoms A(FDisplay);
    FAtoms = &A;
    // A window takes drops when it names the protocol version it speaks in XdndAware.
    const long Version = std::min(AwareVersion(), kXdndVersion);
    if (Version < 0) return "the window is not XdndAware";
    FSource = XCreateSimpleWindow(FDisplay, DefaultRootWindow(FDisplay), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(FDisplay, A.Selection, FSource, CurrentTime);
    if (XGetSelectionOwner(FDisplay, A.Selection) != FSource) return "cannot own XdndSelection";

    // The target's centre in root coordinates, where the pointer would be.
    XWindowAttributes Attributes;
    if (!XGetWindowAttributes(FDisplay, FTarget, &Attributes)) return "no such window";
    int RootX = 0, RootY = 0;
    Window Child;
    XTranslateCoordinates(FDisplay, FTarget, DefaultRootWindow(FDisplay), Attributes.width / 2,
                          Attributes.height / 2, &RootX, &RootY, &Child);

    // Three types or fewer travel in the message itself (bit 0 of the second field clear).
    Send(A.Enter, {static_cast<long>(FSource), Version << 24, static_cast<long>(A.UriList), 0, 0});
    Send(A.Position, {static_cast<long>(FSource), 0, (long(RootX) << 16) | long(RootY),
                      static_cast<long>(CurrentTime), static_cast<long>(A.ActionCopy)});
    XClientMessageEvent Answer{};
    if (!WaitForMessage(A.StatusMessage, Answer, ATimeout)) return "no XdndStatus from the window";
    if (!(Answer.data.l[1] & kAccepted)) {
      Send(A.Leave, {static_cast<long>(FSource), 0, 0, 0, 0});
      XFlush(FDisplay);
      return "the window refuses the drop";
    }
    Send(A.Drop, {static_cast<long>(FSource), 0, static_cast<long>(CurrentTime), 0, 0});
    // Meanwhile the target asks for the selection's text/uri-list.
    XClientMessageEvent Finished{};
    if (!WaitForMessage(A.Finished, Finished, ATimeout)) return "no XdndFinished from the window";
    if (Version >= 5 && !(Finished.data.l[1] & kAccepted)) return "the window did not take it";
    return {};
  }

 private:
  // The version in the target's XdndAware property, or -1 without one.
  long AwareVersion() {
    Atom Type = None;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    long Version = -1;
    if (XGetWindowProperty(FDisplay, FTarget, FAtoms->Aware, 0, 1, False, AnyPropertyType, &Type,
                           &Format, &Count, &After, &Data) == Success &&
        Data && Count == 1 && Format == 32)
      Version = *reinterpret_cast<long*>(Data);
    if (Data) XFree(Data);
    return Version;
  }

  void Send(Atom AType, std::initializer_list<long> AData) {
    XEvent Event{};
    XClientMessageEvent& M = Event.xclient;
    M.type = ClientMessage;
    M.display = FDisplay;
    M.window = FTarget;
    M.message_type = AType;
    M.format = 32;
    std::copy(AData.begin(), AData.end(), M.data.l);
    XSendEvent(FDisplay, FTarget, False, NoEventMask, &Event);
    XFlush(FDisplay);
  }

  // Hands the file list to a target that converts the XdndSelection; anything else is refused.
  void AnswerSelectionRequest(const XSelectionRequestEvent& ARequest) {
    XEvent Reply{};
    XSelectionEvent& N = Reply.xselection;
    N.type = SelectionNotify;
    N.display = FDisplay;
    N.requestor = ARequest.requestor;
    N.selection = ARequest.selection;
    N.target = ARequest.target;
    N.time = ARequest.time;
    N.property = None;
    if (ARequest.selection == FAtoms->Selection && ARequest.target == FAtoms->UriList) {
      const Atom Property = ARequest.property != None ? ARequest.property : ARequest.target;
      XChangeProperty(FDisplay, ARequest.requestor, Property, FAtoms->UriList, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(FUriList.data()),
                      static_cast<int>(FUriList.size()));
      N.property = Property;
    }
    XSendEvent(FDisplay, ARequest.requestor, False, NoEventMask, &Reply);
    XFlush(FDisplay);
  }

  // Handles the events that reach the source until the client message AType comes (true) or
  // ATimeout passes (false).
  bool WaitForMessage(Atom AType, XClientMessageEvent& AMessage,
                      std::chrono::milliseconds ATimeout) {
    const auto End = std::chrono::steady_clock::now() + ATimeout;
    for (;;) {
      while (XPending(FDisplay)) {
        XEvent Event;
        XNextEvent(FDisplay, &Event);
        if (Event.type == SelectionRequest) AnswerSelectionRequest(Event.xselectionrequest);
        if (Event.type == ClientMessage && Event.xclient.message_type == AType) {
          AMessage = Event.xclient;
          return true;
        }
      }
      const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
          End - std::chrono::steady_clock::now());
      if (Left.count() <= 0) return false;
      pollfd Connection{ConnectionNumber(FDisplay), POLLIN, 0};
      poll(&Connection, 1, static_cast<int>(std::min<long long>(Left.count(), 100)));
    }
  }

  Display* FDisplay;
  Window FTarget;
  std::string FUriList;
  Window FSource = 0;
  const TAtoms* FAtoms = nullptr;
};

}  // namespace

std::string FileUriList(const std::vector<std::filesystem::path>& AFiles) {
  std::string List;
  for (const std::filesystem::path& File : AFiles) {
    List += "file://";
    for (unsigned char C : std::filesystem::absolute(File).string()) {
      if (Unreserved(C)) {
        List += static_cast<char>(C);
      } else {
        char Escape[4];
        std::snprintf(Escape, sizeof Escape, "%%%02X", C);
        List += Escape;
      }
    }
    List += "\r\n";
  }
  return List;
}

std::string DropFiles(const std::string& AWindow, const std::vector<std::filesystem::path>& AFiles,
                      std::chrono::milliseconds ATimeout) {
  const Window Target = std::strtoul(AWindow.c_str(), nullptr, 0);
  if (Target == 0) return "no window id in \"" + AWindow + "\"";
  return TDrag(Target, FileUriList(AFiles)).Run(ATimeout);
}

}  // namespace e2e
