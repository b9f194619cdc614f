#include "platform/process.h"

#include "platform/win32/command_line.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

#include <algorithm>
#include <array>
#include <vector>
#include <windows.h>

namespace lumenpage::platform {

using win32::UniqueHandle;

struct HiddenProcess::Native {
    UniqueHandle process;
    UniqueHandle output; // our end of the child's standard output
    std::size_t output_limit { 0 };
    std::string kept_output;
    bool output_ended { false };
    bool output_failed { false };

    bool has_ended() const { return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; }

    // Reads everything the pipe holds now without blocking (an anonymous pipe has no
    // overlapped reads, so PeekNamedPipe says how much a ReadFile can take at once). Bytes
    // beyond the limit are read and dropped, so the child never waits on a full pipe.
    void read_available()
    {
        std::array<char, 16384> chunk;
        while (!output_ended && !output_failed) {
            DWORD available = 0;
            if (!PeekNamedPipe(output.get(), nullptr, 0, nullptr, &available, nullptr)) {
                note_read_failure();
                return;
            }
            if (available == 0)
                return;
            DWORD got = 0;
            DWORD wanted = std::min<DWORD>(available, chunk.size());
            if (!ReadFile(output.get(), chunk.data(), wanted, &got, nullptr)) {
                note_read_failure();
                return;
            }
            std::size_t room = output_limit - std::min(output_limit, kept_output.size());
            kept_output.append(chunk.data(), std::min<std::size_t>(got, room));
        }
    }

    void note_read_failure()
    {
        // Every writer has closed its end: the normal end of the output, not a failure.
        if (GetLastError() == ERROR_BROKEN_PIPE)
            output_ended = true;
        else
            output_failed = true;
    }
};

namespace {

std::string describe_error(char const* step)
{
    return std::string(step) + " failed (Windows error " + std::to_string(GetLastError()) + ")";
}

// Holds the attribute list that names the only handles the child may inherit.
class InheritedHandles {
public:
    static std::expected<std::unique_ptr<InheritedHandles>, std::string> create(std::array<HANDLE, 2> handles)
    {
        auto created = std::unique_ptr<InheritedHandles>(new InheritedHandles(handles));
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        created->m_storage.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(created->m_storage.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
            return std::unexpected(describe_error("InitializeProcThreadAttributeList"));
        created->m_list = list;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, created->m_handles.data(),
                sizeof(HANDLE) * created->m_handles.size(), nullptr, nullptr))
            return std::unexpected(describe_error("UpdateProcThreadAttribute"));
        return created;
    }

    InheritedHandles(InheritedHandles const&) = delete;
    InheritedHandles& operator=(InheritedHandles const&) = delete;
    ~InheritedHandles()
    {
        if (m_list)
            DeleteProcThreadAttributeList(m_list);
    }

    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return m_list; }

private:
    explicit InheritedHandles(std::array<HANDLE, 2> handles)
        : m_handles(handles)
    {
    }
    // The list points into m_handles, so both live as long as this object.
    std::array<HANDLE, 2> m_handles;
    std::vector<std::byte> m_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list { nullptr };
};

}

HiddenProcess::HiddenProcess(std::unique_ptr<Native> native)
    : m_native(std::move(native))
{
}

HiddenProcess::~HiddenProcess()
{
    if (m_native && m_native->process && !m_native->has_ended())
        terminate_and_wait();
    // The handles close with m_native.
}

std::expected<std::unique_ptr<HiddenProcess>, std::string> HiddenProcess::start(
    std::string const& program, std::span<const std::string> arguments, std::size_t output_limit)
{
    auto wide_program = win32::to_wide(program);
    if (!wide_program)
        return std::unexpected("the program path: " + wide_program.error());
    std::vector<std::wstring> wide_arguments;
    for (auto const& argument : arguments) {
        auto wide = win32::to_wide(argument);
        if (!wide)
            return std::unexpected("an argument: " + wide.error());
        wide_arguments.push_back(std::move(*wide));
    }
    auto command_line = win32::build_command_line(*wide_program, wide_arguments);
    if (!command_line)
        return std::unexpected(command_line.error());

    // Both ends start uninheritable; only the child's ends become inheritable, and the handle
    // list below keeps any other inheritable handle of this process (another thread may be
    // starting a program at the same moment) out of the child.
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0))
        return std::unexpected(describe_error("CreatePipe"));
    UniqueHandle output_read(read_end);
    UniqueHandle output_write(write_end);
    if (!SetHandleInformation(output_write.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return std::unexpected(describe_error("SetHandleInformation"));

    // One handle on the null device serves as standard input (reads end at once) and standard
    // error (writes vanish).
    SECURITY_ATTRIBUTES inheritable { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    UniqueHandle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!null_device)
        return std::unexpected(describe_error("opening the null device"));

    auto inherited = InheritedHandles::create({ null_device.get(), output_write.get() });
    if (!inherited)
        return std::unexpected(inherited.error());

    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_device.get();
    startup.StartupInfo.hStdOutput = output_write.get();
    startup.StartupInfo.hStdError = null_device.get();
    startup.lpAttributeList = (*inherited)->list();

    // CreateProcessW may write into the command line, so it gets its own copy. The program is
    // given as the application name too, so it is never looked up on the search path.
    std::vector<wchar_t> writable_line(command_line->begin(), command_line->end());
    writable_line.push_back(L'\0');
    PROCESS_INFORMATION created {};
    if (!CreateProcessW(wide_program->c_str(), writable_line.data(), nullptr, nullptr, TRUE,
            CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &created))
        return std::unexpected(describe_error("CreateProcessW"));
    UniqueHandle process(created.hProcess);
    // Nothing here ever needs the child's first thread.
    UniqueHandle(created.hThread).close();

    auto native = std::make_unique<Native>();
    native->process = std::move(process);
    native->output = std::move(output_read);
    native->output_limit = output_limit;
    // The child's ends (output_write, null_device) close here: the pipe then ends when the
    // child and whatever it started have closed theirs.
    return std::unique_ptr<HiddenProcess>(new HiddenProcess(std::move(native)));
}

std::expected<std::optional<int>, std::string> HiddenProcess::poll_exit()
{
    // The exit code alone cannot tell a running child from one that ended with STILL_ACTIVE
    // (259), so the process object is asked first.
    switch (WaitForSingleObject(m_native->process.get(), 0)) {
    case WAIT_TIMEOUT:
        return std::optional<int> {};
    case WAIT_OBJECT_0:
        break;
    default:
        return std::unexpected(describe_error("WaitForSingleObject"));
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(m_native->process.get(), &code))
        return std::unexpected(describe_error("GetExitCodeProcess"));
    return std::optional<int>(static_cast<int>(code));
}

void HiddenProcess::drain_output_for(std::chrono::milliseconds interval)
{
    using namespace std::chrono;
    constexpr auto step = 10ms;
    auto deadline = steady_clock::now() + interval;
    bool const ended_before = m_native->output_ended || m_native->output_failed;
    while (true) {
        m_native->read_available();
        auto remaining = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (remaining <= 0ms)
            return;
        if (m_native->output_ended || m_native->output_failed) {
            // The moment the output ends is reported at once (a child that prints and ends is
            // usually ending too); after that, nothing more will come, so the wait is for the
            // child's end, without spinning.
            if (ended_before)
                WaitForSingleObject(m_native->process.get(), static_cast<DWORD>(remaining.count()));
            return;
        }
        if (WaitForSingleObject(m_native->process.get(), static_cast<DWORD>(std::min(remaining, step).count())) == WAIT_OBJECT_0) {
            // Ended: what it wrote is in the pipe already. (A program it started may still hold
            // the pipe open; nothing waits for that.)
            m_native->read_available();
            return;
        }
    }
}

void HiddenProcess::terminate_and_wait()
{
    // Termination of our own child fails only when it has already ended; the wait then
    // returns at once.
    TerminateProcess(m_native->process.get(), 1);
    WaitForSingleObject(m_native->process.get(), INFINITE);
}

std::expected<std::string, std::string> HiddenProcess::collect_output()
{
    m_native->read_available();
    if (m_native->output_failed)
        return std::unexpected(std::string("reading the program's output failed"));
    return m_native->kept_output;
}

}
