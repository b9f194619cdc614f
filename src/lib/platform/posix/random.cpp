/*
 * Fills a buffer from getrandom, repeating the call until every byte is written.
 */
#include "platform/random.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace lumenpage::platform {

std::expected<void, std::string> fill_random(std::span<std::byte> buffer)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (got < 0) {
            // A call cut short by a signal is retried rather than reported as a failure.
            if (errno == EINTR)
                continue;
            return std::unexpected(std::string("getrandom failed: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}
