// XdndDrop: drops files on a window the way a file manager does, through the XDND protocol
// (xdotool has no drag and drop), so that the end-to-end suites reach the viewer's drop handling
// through the X server. Depends on Xlib only.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// The text/uri-list of the files: "file://" and each absolute path with every byte outside the
// URI's unreserved characters and '/' percent-encoded, lines ended by CR LF.
std::string FileUriList(const std::vector<std::filesystem::path>& AFiles);

// Drags AFiles onto the window AWindow (an X window id, as xdotool prints it) and drops them over
// its centre: enter, position, the target's status, drop, the selection handed over, finished.
// Returns what went wrong (the window not XDND-aware, the drop refused, no answer within
// ATimeout), or an empty string once the target has said it finished.
std::string DropFiles(const std::string& AWindow, const std::vector<std::filesystem::path>& AFiles,
                      std::chrono::milliseconds ATimeout = std::chrono::seconds(10));

}  // namespace e2e
