#include "app/identity.h"
#include "content/table.h"
#include "shell/shell.h"

#include <cstdio>

extern const unsigned char lumenpage_window_icon_png[];
extern const std::size_t lumenpage_window_icon_png_size;

int main()
{
    auto shell = lumenpage::shell::Shell::create({
        .content = &lumenpage::content::embedded_content(),
        .window_icon_png = { lumenpage_window_icon_png, lumenpage_window_icon_png_size },
    });
    if (!shell) {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(lumenpage::k_startup_failure_message.size()),
            lumenpage::k_startup_failure_message.data(), shell.error().c_str());
        return 1;
    }
    (*shell)->run();
    return 0;
}
