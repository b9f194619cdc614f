#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace lumenpage::shell {

// Saves every download into the user's download folder under a name no existing file has.
void attach_download_handler(WebKitWebContext*);

}
