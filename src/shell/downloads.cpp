#include "shell/downloads.h"

#include "shell/download_name.h"

#include <webkit2/webkit2.h>

#include <filesystem>

namespace lumenpage::shell {

namespace {

std::filesystem::path download_folder()
{
    if (const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        return special;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested_filename, gpointer)
{
    auto folder = download_folder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);

    auto path = unique_download_path(folder, safe_download_name(suggested_filename ? suggested_filename : ""));
    // WebKit replaces an existing file unless told not to; the unique name already avoids one,
    // and this closes the gap if another program creates it meanwhile.
    webkit_download_set_allow_overwrite(download, FALSE);
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
}

}

void attach_download_handler(WebKitWebContext* context)
{
    g_signal_connect(context, "download-started", G_CALLBACK(download_started), nullptr);
}

}
