#pragma once
// With OSTRELLE_REPORT_FIRST_FRAME set, prints one line on standard error once the page has painted
// its first frame with content: "ostrelle: first frame 412.3 ms after process start". The start is
// the process's own start time in /proc/self/stat, so the figure covers exec, dynamic loading, GTK
// and WebKit start-up and the page. The start-up benchmark reads it.
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace ostrelle::shell {

// Call on the GTK thread before the view loads its first page. Does nothing when the variable is unset.
void reportFirstFrameWhenAsked(WebKitUserContentManager* contentManager);

}  // namespace ostrelle::shell
