#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace lumenpage::shell {

class WindowNotice;

// Saves every download into the user's download folder under a name no existing file has, and
// tells the user in `notice` where it went, or why it failed: the page that started it cannot
// know the final name. `notice` must outlive the context's downloads.
void attach_download_handler(WebKitWebContext*, WindowNotice& notice);

}
