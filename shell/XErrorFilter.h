// One X error that must not end the viewer. SDL wakes an event loop that waits by sending its
// window an event from a second connection to the X server; at exit the window can be gone by the
// time that event arrives, and Xlib's default handler ends the process (status 1) for the error
// the server returns. Over Xlib only; harmless where SDL does not use X.
#pragma once

// Installs the filter as the process's X error handler: an event sent to a window that no longer
// exists is dropped (sending it could change nothing), every other error goes on to the handler
// that was installed before. Call it before SDL starts its video: SDL keeps the handler it finds
// and puts it back when it shuts down, before it closes its connections, which is when the error
// is read. Installing it twice keeps one filter.
void InstallXErrorFilter();
