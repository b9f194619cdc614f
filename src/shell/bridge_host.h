#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace lumenpage::bridge {
class Bridge;
}

namespace lumenpage::shell {

// The page side of the command bridge: places `window.lumenpageNative` into the top frame of
// one window's pages and carries its calls to the bridge under that window's label.
//
// WebKit's message channel is reachable from every frame of the view, framed documents
// included, so the entry point adds a secret made fresh for each run that only the top frame
// receives; a message without it is answered as a call from outside the main window.
class BridgeHost {
public:
    static std::expected<std::unique_ptr<BridgeHost>, std::string> attach(
        bridge::Bridge&, WebKitUserContentManager*, WebKitWebView*, std::string_view window_label);

    BridgeHost(BridgeHost const&) = delete;
    BridgeHost& operator=(BridgeHost const&) = delete;
    ~BridgeHost();

    struct State;

private:
    explicit BridgeHost(std::unique_ptr<State>);
    std::unique_ptr<State> m_state;
};

// Hands work to the GTK main loop; the bridge's replies reach the page through it.
void dispatch_to_ui_thread(std::function<void()>);

}
