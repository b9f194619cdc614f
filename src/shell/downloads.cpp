/*
 * Routes each WebKit download into the user's download folder and reports how it ended in a
 * WindowNotice. download_started hangs a DownloadRecord on the download, freed along with it, and
 * connects three handlers: decide_destination picks a free path or cancels through refuse,
 * download_failed shows the reason, and download_finished says where the file went and offers an
 * Open folder action. refuse stores its reason before cancelling, so the failure that follows
 * reports it instead of WebKit's own message.
 */
#include "shell/downloads.h"

#include "app/download_name.h"
#include "platform/shell_open.h"
#include "shell/notice.h"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

namespace lumenpage::shell {

namespace {

// What the download's notice needs, kept on the download object until it is gone.
struct DownloadRecord {
    // Not owned; the notice must outlive the download.
    WindowNotice* notice;
    std::string name;
    // Set when the shell itself refused the download, so the notice gives the real reason
    // rather than WebKit's "cancelled".
    std::string refusal;
    bool failed = false;
};

DownloadRecord* record_of(WebKitDownload* download)
{
    return static_cast<DownloadRecord*>(g_object_get_data(G_OBJECT(download), "lumenpage-download"));
}

std::filesystem::path download_folder()
{
    if (const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        return special;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

void refuse(WebKitDownload* download, DownloadRecord& record, std::string reason)
{
    record.refusal = std::move(reason);
    webkit_download_cancel(download);
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested_filename, gpointer)
{
    // Looked up by key, because this handler is connected without user data.
    auto& record = *record_of(download);
    record.name = app::safe_download_name(suggested_filename ? suggested_filename : "");
    auto folder = download_folder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The error may come from either call; is_directory also catches a path that exists as a plain
    // file.
    if (error || !std::filesystem::is_directory(folder, error)) {
        refuse(download, record, "the folder " + folder.string() + " could not be made"
            + (error ? " (" + error.message() + ")." : "."));
        // TRUE tells WebKit the destination has been handled, also after a cancel.
        return TRUE;
    }

    auto path = app::unique_download_path(folder, record.name);
    // Holds the final name, such as "report (1).pdf", so later notices name the file actually
    // written.
    record.name = path.filename().string();
    // WebKit replaces an existing file unless told not to; the unique name already avoids one,
    // and this closes the gap if another program creates it meanwhile.
    webkit_download_set_allow_overwrite(download, FALSE);
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
        refuse(download, record, "its path cannot be named.");
        return TRUE;
    }
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void download_failed(WebKitDownload*, GError* error, gpointer data)
{
    auto& record = *static_cast<DownloadRecord*>(data);
    record.failed = true;
    // The shell's own refusal comes first, then WebKit's non-empty error text with a period added,
    // then a fixed fallback.
    std::string reason = !record.refusal.empty() ? record.refusal
        : error && error->message && *error->message ? std::string(error->message) + "."
                                                      : std::string("the download was interrupted.");
    // The name is still empty when the failure comes before decide-destination chose one.
    auto name = record.name.empty() ? std::string("A download") : "“" + record.name + "”";
    record.notice->show(name + " could not be saved: " + reason, WindowNotice::Kind::Failure, WindowNotice::Closing::ByUser);
}

void download_finished(WebKitDownload* download, gpointer data)
{
    auto& record = *static_cast<DownloadRecord*>(data);
    // WebKit reports a failed download as finished as well, after "failed".
    if (record.failed)
        return;
    const char* destination = webkit_download_get_destination(download);
    gchar* file = destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr;
    // Without a usable local path, no notice is shown.
    if (!file)
        return;
    std::filesystem::path const path(file);
    g_free(file);
    auto folder = path.parent_path();
    gchar* folder_uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    // If the folder cannot become a URI, the action receives an empty string.
    std::string const open_uri = folder_uri ? folder_uri : "";
    g_free(folder_uri);

    auto* notice = record.notice;
    // Only the folder's last component is shown, so /home/u/Downloads reads as "Downloads"; the
    // full path appears only if opening fails.
    auto text = "Saved “" + path.filename().string() + "” in " + folder.filename().string() + ".";
    notice->show(text, WindowNotice::Kind::Information, WindowNotice::Closing::ByUserOrAfterAWhile, "Open folder",
        [notice, open_uri, folder] {
            if (auto opened = platform::shell_open_url(open_uri); !opened)
                notice->show("The folder " + folder.string() + " could not be opened: " + opened.error(),
                    WindowNotice::Kind::Failure, WindowNotice::Closing::ByUser);
        });
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    // failed starts false; the notice pointer arrives as the signal's user data.
    auto* record = new DownloadRecord { static_cast<WindowNotice*>(data), {}, {} };
    g_object_set_data_full(G_OBJECT(download), "lumenpage-download", record,
        [](gpointer owned) { delete static_cast<DownloadRecord*>(owned); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(download_failed), record);
    g_signal_connect(download, "finished", G_CALLBACK(download_finished), record);
}

}

void attach_download_handler(WebKitWebContext* context, WindowNotice& notice)
{
    g_signal_connect(context, "download-started", G_CALLBACK(download_started), &notice);
}

}
