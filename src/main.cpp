/*
 * Starts the reader's window from the embedded content table and linked-in icon, runs it until it
 * ends, and turns a creation or run error into a written startup failure report and exit status 1.
 */
#include "app/identity.h"
#include "content/table.h"
#include "shell/shell.h"

#include <string>

extern const unsigned char lumenpage_window_icon_png[];
extern const std::size_t lumenpage_window_icon_png_size;

namespace {

int startup_failed(std::string const& description)
{
    lumenpage::shell::write_startup_failure(description);
    return 1;
}

}

int main()
{
    auto shell = lumenpage::shell::Shell::create({
        .content = &lumenpage::content::embedded_content(),
        .window_icon_png = { lumenpage_window_icon_png, lumenpage_window_icon_png_size },
    });
    if (!shell)
        return startup_failed(shell.error());
    if (auto ran = (*shell)->run(); !ran)
        return startup_failed(ran.error());
    return 0;
}
