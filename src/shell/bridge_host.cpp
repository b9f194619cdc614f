/*
 * Carries calls from the reader page into the command bridge over WebKit's script message channel,
 * which can send replies back. attach makes a random secret, registers the channel, connects
 * on_message and injects a top-frame script that keeps the secret and posts JSON holding secret,
 * command and args. on_message grants the window label only when the secret matches and the view
 * shows the content origin, then lets the bridge answer through a callback that wraps the outcome
 * in a JSON envelope for the page. Every other message gets the restricted refusal. Destroying the
 * host disconnects the handler from the manager.
 */
#include "shell/bridge_host.h"

#include "bridge/bridge.h"
#include "platform/random.h"
#include "text/hex.h"
#include "shell/gobject_ptr.h"
#include "shell/shell.h"

#include <nlohmann/json.hpp>

#include <array>
#include <webkit2/webkit2.h>

namespace lumenpage::shell {

namespace {

// Must match the signal detail "::lumenpage" in attach and the handlers.lumenpage name the script
// looks up.
constexpr const char* k_channel = "lumenpage";

// Calls from a document that does not carry the secret come from outside the main window's
// page: they are refused as such and do no work.
constexpr std::string_view k_outside_caller = "";

std::expected<std::string, std::string> make_secret()
{
    // 32 random bytes, turned into text by to_hex; if the platform cannot supply randomness,
    // attach fails with that error.
    std::array<std::byte, 32> bytes {};
    if (auto filled = platform::fill_random(bytes); !filled)
        return std::unexpected(filled.error());
    return text::to_hex(bytes);
}

bool same_secret(std::string_view given, std::string_view expected)
{
    if (given.size() != expected.size())
        return false;
    // ORs together the XOR of every byte pair, so the loop covers the whole length with no early
    // exit and its time does not depend on where the first difference lies; only a length mismatch
    // returns early.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

// The entry point the reader looks for. It keeps the secret and the channel in its closure,
// out of reach of the page's other scripts' globals, and turns the native answer envelope into
// a promise that resolves with the value or rejects with the refusal text.
std::string entry_point_script(std::string_view secret)
{
    // The script captures postMessage, JSON.stringify and JSON.parse at document start, so later
    // replacement of those globals does not change what invoke sends or how it reads replies;
    // arguments that cannot be stringified reject without posting.
    std::string script = R"JS((() => {
  if (location.protocol !== 'lumenpage:') return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.lumenpage;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const secret = "@SECRET@";
  function invoke(command, args) {
    let message;
    try {
      message = stringify({ secret, command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject('invalid args for command `' + String(command) + '`: the arguments cannot be sent');
    }
    return post(message).then((reply) => {
      const answer = parse(reply);
      if (answer.ok) return answer.value;
      throw answer.message;
    });
  }
  Object.defineProperty(window, 'lumenpageNative', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)JS";
    // The secret goes between double quotes without escaping, so it must never contain a quote or
    // backslash.
    script.replace(script.find("@SECRET@"), 8, secret);
    return script;
}

// A success pastes the reply text in unparsed, so it must already be one JSON value; a refusal is
// serialized with the replace handler, which turns invalid UTF-8 in the message into U+FFFD
// instead of throwing.
std::string envelope(bridge::Reply const& reply)
{
    if (reply)
        return R"({"ok":true,"value":)" + *reply + "}";
    nlohmann::json answer { { "ok", false }, { "message", reply.error() } };
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}

// Owned by BridgeHost; its address is on_message's user data, so it must stay put while the
// handler is connected.
struct BridgeHost::State {
    bridge::Bridge* bridge { nullptr };
    WebKitUserContentManager* manager { nullptr };
    WebKitWebView* web_view { nullptr };
    std::string window_label;
    std::string secret;
    gulong handler_id { 0 };
};

namespace {

// Compares the view's current URI with the content origin plus "/", so a host whose name merely
// begins with the origin's text does not pass.
bool view_shows_own_content(WebKitWebView* view)
{
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    std::string prefix = std::string(k_content_origin) + "/";
    return uri && g_str_has_prefix(uri, prefix.c_str());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* state = static_cast<BridgeHost::State*>(data);

    std::string command;
    std::string arguments;
    std::string_view label = k_outside_caller;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        // Parsed without exceptions: malformed text yields a discarded value, which is not an
        // object, so the caller stays an outside caller.
        auto message = nlohmann::json::parse(text ? text : "", nullptr, false);
        g_free(text);
        if (message.is_object()) {
            auto secret = message.find("secret");
            auto name = message.find("command");
            auto args = message.find("args");
            if (name != message.end() && name->is_string())
                command = name->get<std::string>();
            // Arguments are reserialized as compact JSON text for the bridge; without the key they
            // stay an empty string, as does a missing or non-string command.
            if (args != message.end())
                arguments = args->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            // The label is granted only when both checks hold: the secret matches and the view
            // still shows the content origin.
            if (secret != message.end() && secret->is_string() && same_secret(secret->get<std::string>(), state->secret)
                && view_shows_own_content(state->web_view))
                label = state->window_label;
        }
    }

    // The reply object and the value's context live until the answer is given on this thread.
    webkit_script_message_reply_ref(reply);
    // Each call of answer releases both references, so the bridge must call it exactly once.
    auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    auto answer = [reply, context](bridge::Reply outcome) {
        auto text = envelope(outcome);
        auto* answer = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        g_object_unref(context);
        webkit_script_message_reply_unref(reply);
    };
    // A message from anything but the top frame's entry point is not a call of the main
    // window's page, whatever it holds; it is refused before any of it is decoded further.
    if (label == k_outside_caller) {
        // The refusal goes through the main loop like any other reply rather than being given
        // inside this handler.
        dispatch_to_ui_thread([answer] { answer(std::unexpected(std::string(bridge::bridge_message::k_restricted))); });
        return TRUE;
    }
    state->bridge->invoke(label, command, arguments, answer);
    // TRUE tells WebKit this handler takes charge of the reply, which answer gives later.
    return TRUE;
}

}

// With no context given, GLib uses the default main context; if the calling thread already owns
// it, the work runs before this returns, otherwise it is queued. The destroy notify frees the heap
// copy afterwards.
void dispatch_to_ui_thread(std::function<void()> work)
{
    auto* owned = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::expected<std::unique_ptr<BridgeHost>, std::string> BridgeHost::attach(
    bridge::Bridge& bridge, WebKitUserContentManager* manager, WebKitWebView* web_view, std::string_view window_label)
{
    auto secret = make_secret();
    if (!secret)
        return std::unexpected(secret.error());

    auto state = std::make_unique<State>();
    state->bridge = &bridge;
    state->manager = manager;
    state->web_view = web_view;
    state->window_label = window_label;
    state->secret = std::move(*secret);

    if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, k_channel, nullptr))
        return std::unexpected(std::string("the command channel could not be registered"));
    // The State pointer stays valid after the unique_ptr moves into BridgeHost, since only
    // ownership moves, not the object.
    state->handler_id = g_signal_connect(manager, "script-message-with-reply-received::lumenpage", G_CALLBACK(on_message), state.get());

    auto source = entry_point_script(state->secret);
    // Top frame only, at document start: framed documents never get the secret, and the entry
    // point exists before the page's own scripts run.
    auto* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    return std::unique_ptr<BridgeHost>(new BridgeHost(std::move(state)));
}

BridgeHost::BridgeHost(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

BridgeHost::~BridgeHost()
{
    // Disconnecting keeps on_message from reaching the freed State once the host is gone.
    if (m_state->handler_id)
        g_signal_handler_disconnect(m_state->manager, m_state->handler_id);
}

}
