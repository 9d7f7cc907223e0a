// The Windows side of process.hpp: the child started with CreateProcessW on
// a wide command line, its streams through pipes drained by threads.
#include "process.hpp"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "format/cp437.hpp"

namespace dezarple::testing {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": error " + std::to_string(::GetLastError()));
}

// The cast to unsigned char comes first, so that a byte such as 0x84 is looked up as 132 and not
// as a negative number.
std::wstring wide(std::string_view bytes) {
    std::wstring out;
    for (const char c : bytes) out += static_cast<wchar_t>(cp437_name_character(static_cast<unsigned char>(c)));
    return out;
}

std::wstring wide_of_utf8(const std::string& bytes) {
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                             nullptr, 0);
    if (length == 0 && !bytes.empty()) fail("MultiByteToWideChar");
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), length);
    return out;
}

// As CommandLineToArgvW reads it back.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    // Backslashes are held back until what follows them is known, since only a run that meets a
    // quote is doubled. One before a letter stays one, one before a quote inside the argument
    // becomes three (1 * 2 + 1), and one at the very end becomes two, so that the closing quote
    // still closes.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The parent's environment with `changes` (NAME=VALUE) put over it.
std::wstring environment_block(const std::vector<std::string>& changes) {
    std::vector<std::wstring> entries;
    if (wchar_t* all = ::GetEnvironmentStringsW()) {
        for (const wchar_t* at = all; *at != L'\0'; at += std::wcslen(at) + 1) entries.emplace_back(at);
        ::FreeEnvironmentStringsW(all);
    }
    for (const std::string& change : changes) {
        const std::wstring entry = wide(change);
        // The key keeps its equals sign: TZ=UTC gives the key TZ=, which removes an inherited
        // tz=x, as names on Windows ignore case, but leaves TZDIR=x alone. Each change is in the
        // list before the next is looked at, so the last of two for one name wins.
        const std::wstring key = entry.substr(0, entry.find(L'=') + 1);
        std::erase_if(entries, [&](const std::wstring& e) { return _wcsnicmp(e.c_str(), key.c_str(), key.size()) == 0; });
        entries.push_back(entry);
    }
    std::wstring block;
    for (const auto& e : entries) block += e + L'\0';
    block += L'\0';
    return block;
}

// Both ends are created inheritable, then the parent's end loses that. Were the child to inherit
// the write end of its own input, it would never see that input end.
struct Pipe {
    HANDLE read = nullptr, write = nullptr;
    explicit Pipe(bool child_reads) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!::CreatePipe(&read, &write, &inherit, 0)) fail("CreatePipe");
        ::SetHandleInformation(child_reads ? write : read, HANDLE_FLAG_INHERIT, 0);
    }
};

void close(HANDLE& handle) {
    if (handle != nullptr) ::CloseHandle(handle);
    handle = nullptr;
}

void drain(HANDLE from, std::string& into) {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options) {
    if (options.file_size_limit >= 0 || options.address_space_limit >= 0 || options.third_stream) {
        throw std::logic_error("no resource limits or descriptor 3 on Windows: the test should skip");
    }
    std::wstring path;
    for (const char c : program) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    // Under Wine the build tree's Unix path lies on drive Z:.
    if (!path.empty() && path[0] == L'\\') path = L"Z:" + path;
    std::wstring line;
    append_quoted(line, path);
    for (const std::string& argument : arguments) {
        line += L' ';
        append_quoted(line, options.utf8_arguments ? wide_of_utf8(argument) : wide(argument));
    }
    std::wstring environment = environment_block(options.environment);
    const std::wstring directory = options.directory.empty() ? std::wstring() : options.directory.wstring();

    Pipe in(true), out(false), err(false);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in.read;
    start.hStdOutput = out.write;
    start.hStdError = options.merge_error ? out.write : err.write;
    PROCESS_INFORMATION child{};
    const BOOL started = ::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                                          directory.empty() ? nullptr : directory.c_str(), &start, &child);
    close(in.read);
    close(out.write);
    close(err.write);
    if (!started) {
        close(in.write);
        close(out.read);
        close(err.read);
        fail("CreateProcessW");
    }
    ::CloseHandle(child.hThread);

    ProcessResult result;
    std::thread out_reader(drain, out.read, std::ref(result.out));
    std::thread err_reader(drain, err.read, std::ref(result.err));
    std::thread feeder([&] {
        std::string_view left = options.standard_input;
        DWORD written = 0;
        while (!left.empty() &&
               ::WriteFile(in.write, left.data(), static_cast<DWORD>(std::min<std::size_t>(left.size(), 65536)),
                           &written, nullptr)) {
            left.remove_prefix(written);
        }
        close(in.write);
    });
    const DWORD wait = options.timeout_seconds > 0 ? static_cast<DWORD>(options.timeout_seconds) * 1000 : INFINITE;
    if (::WaitForSingleObject(child.hProcess, wait) == WAIT_TIMEOUT) {
        ::TerminateProcess(child.hProcess, 128 + 9);
        ::WaitForSingleObject(child.hProcess, INFINITE);
    }
    feeder.join();
    out_reader.join();
    err_reader.join();
    close(out.read);
    close(err.read);
    DWORD status = 0;
    ::GetExitCodeProcess(child.hProcess, &status);
    ::CloseHandle(child.hProcess);
    result.status = static_cast<int>(status);
    return result;
}

TempDir::TempDir() {
    static unsigned made = 0;
    for (;;) {
        path_ = std::filesystem::temp_directory_path() /
                ("dezarple-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(made++));
        // False means the name is already taken; the counter has moved on, so the next try uses a
        // new name. Other failures throw.
        if (std::filesystem::create_directory(path_)) return;
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    // Binary, because text mode on Windows turns CR LF into LF and takes a 0x1A as the end of the
    // file.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace dezarple::testing
