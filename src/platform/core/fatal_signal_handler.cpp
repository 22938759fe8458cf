/*
 * Turns a fatal signal into a JSON crash report on disk, then lets the signal end the process.
 * Work that may allocate is done in install: it fixes both file paths and the metadata, lists the
 * loaded modules and then registers the handler. When a signal arrives, handle calls writePayload,
 * which maps each backtrace address to a module, builds the text in a static buffer and renames
 * the finished file into place. Both sides share the prepared record, so it has to be filled
 * before the handler is registered.
 */
#include "platform/core/fatal_signal_handler.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

namespace kiv::FatalSignalHandler {
namespace {

// Everything below is written before any signal can arrive and only read inside the handler.
constexpr std::size_t pathCapacity = 4096;
// Modules beyond this number are not recorded, and frames in them are written with "?" as their
// name.
constexpr std::size_t maxModules = 512;
constexpr int maxFrames = 64;

// The address range [start, end) spans the loadable segments, while base is the load address that
// offsets are measured from. The text is held in fixed arrays so the handler can read it without
// allocating.
struct Module {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::uintptr_t base = 0;
    std::array<char, 128> name{};
    std::array<char, 48> buildId{};
};

struct Prepared {
    std::array<char, pathCapacity> temporaryPath{};
    std::array<char, pathCapacity> finalPath{};
    std::array<char, 2048> metadata{};  // JSON members of the run, without braces
    std::array<Module, maxModules> modules{};
    std::size_t moduleCount = 0;
};

Prepared prepared;
// Set by the first install, so later calls renew the paths, metadata and modules but do not
// register the handlers again.
std::atomic<bool> installed{false};
// Set by the first signal handled, so a further one, such as a fault while the report is being
// written, does not start a second report.
std::atomic_flag handling = ATOMIC_FLAG_INIT;

// A small writer into a fixed buffer; nothing here allocates.
struct Out {
    char* data;
    std::size_t capacity;
    std::size_t size = 0;

    // Drops characters once the buffer is full and keeps the last byte free, so a terminator can
    // still be stored at data[size].
    void put(char c) {
        if (size + 1 < capacity) data[size++] = c;
    }
    void put(const char* text) {
        while (*text) put(*text++);
    }
    // Makes text fit for a JSON string: quotes and backslashes get a backslash in front, and
    // control characters become "?".
    void putEscaped(const char* text) {
        for (; *text; ++text) {
            const auto c = static_cast<unsigned char>(*text);
            if (c == '"' || c == '\\') put('\\');
            put(c < 0x20 ? '?' : static_cast<char>(c));
        }
    }
    // Digits are gathered from the lowest up and then written in reverse. The value 5 with
    // minDigits 2 gathers "5", is padded with "0" and comes out as "05".
    void putUnsigned(std::uint64_t value, unsigned base = 10, int minDigits = 1) {
        char digits[32];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value && count < 32);
        while (count < minDigits && count < 32) digits[count++] = '0';
        while (count) put(digits[--count]);
    }
};

// Cuts text that is too long to capacity - 1 bytes and terminates it in either case; capacity must
// be at least 1.
void copyInto(char* target, std::size_t capacity, const QByteArray& bytes) {
    const std::size_t n = std::min<std::size_t>(capacity - 1, static_cast<std::size_t>(bytes.size()));
    std::memcpy(target, bytes.constData(), n);
    target[n] = '\0';
}

// Walks the ELF notes of the loaded module and stores the GNU build id in hex. At most 20 bytes
// are taken, which makes 40 digits and fits the 48-byte field. Without such a note the field keeps
// what the caller put there.
void readBuildId(const dl_phdr_info* info, Module& module) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE) continue;
        auto* note = reinterpret_cast<const unsigned char*>(info->dlpi_addr + header.p_vaddr);
        const unsigned char* end = note + header.p_memsz;
        while (note + sizeof(ElfW(Nhdr)) <= end) {
            const auto* nhdr = reinterpret_cast<const ElfW(Nhdr)*>(note);
            const unsigned char* name = note + sizeof(ElfW(Nhdr));
            // Name and descriptor are padded to 4 bytes: a length of 5 takes up 8, and a length of
            // 4 stays 4.
            const unsigned char* desc = name + ((nhdr->n_namesz + 3) & ~3u);
            if (nhdr->n_type == NT_GNU_BUILD_ID && nhdr->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                Out out{module.buildId.data(), module.buildId.size()};
                for (unsigned j = 0; j < nhdr->n_descsz && j < 20; ++j) out.putUnsigned(desc[j], 16, 2);
                module.buildId[out.size] = '\0';
                return;
            }
            note = desc + ((nhdr->n_descsz + 3) & ~3u);
        }
    }
}

// Callback of dl_iterate_phdr, where a nonzero result ends the walk; that happens once the table
// is full. It uses Qt strings and allocates, so it must not be called from the handler.
int collectModule(dl_phdr_info* info, size_t, void*) {
    if (prepared.moduleCount >= maxModules) return 1;
    Module module;
    module.base = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
        const std::uintptr_t end = start + header.p_memsz;
        // A start of 0 means no segment has been seen yet.
        if (module.start == 0 || start < module.start) module.start = start;
        if (end > module.end) module.end = end;
    }
    QByteArray name = QFile::encodeName(QFileInfo(QFile::decodeName(info->dlpi_name)).fileName());
    // The main program is listed with an empty name, so its name is taken from the link to the
    // running executable.
    if (name.isEmpty()) name = QFile::encodeName(QFileInfo("/proc/self/exe").symLinkTarget()).split('/').last();
    copyInto(module.name.data(), module.name.size(), name);
    // Stands for an unknown build id until readBuildId finds one.
    std::strcpy(module.buildId.data(), "?");
    readBuildId(info, module);
    prepared.modules[prepared.moduleCount++] = module;
    return 0;
}

const Module* moduleOf(std::uintptr_t address) {
    for (std::size_t i = 0; i < prepared.moduleCount; ++i)
        if (address >= prepared.modules[i].start && address < prepared.modules[i].end) return &prepared.modules[i];
    return nullptr;
}

int exceptionTypeOf(int signal) {
    switch (signal) {
        case SIGSEGV:
        case SIGBUS: return 1;   // bad access
        case SIGILL: return 2;   // bad instruction
        case SIGFPE: return 3;   // arithmetic
        case SIGTRAP: return 6;  // breakpoint
        default: return 10;      // crash
    }
}

// Years are counted from 1 March, which puts the leap day at the end, and 146097 is the number of
// days in 400 years. For 1 January 1970 days becomes 719468, giving era 4, yearOfEra 369,
// dayOfYear 306 and mp 10, hence day 1, month 1 and, as January belongs to the next civil year,
// 369 + 1600 + 1 = 1970.
void putTimestamp(Out& out) {
    // Civil date from the epoch day count, without the C library's time-zone machinery.
    const std::int64_t seconds = static_cast<std::int64_t>(::time(nullptr));
    std::int64_t days = seconds / 86400;
    const std::int64_t rest = seconds % 86400;
    days += 719468;
    const std::int64_t era = days / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    out.putUnsigned(static_cast<std::uint64_t>(year), 10, 4);
    out.put('-');
    out.putUnsigned(static_cast<std::uint64_t>(month), 10, 2);
    out.put('-');
    out.putUnsigned(static_cast<std::uint64_t>(day), 10, 2);
    out.put(' ');
    out.putUnsigned(static_cast<std::uint64_t>(rest / 3600), 10, 2);
    out.put(':');
    out.putUnsigned(static_cast<std::uint64_t>(rest / 60 % 60), 10, 2);
    out.put(':');
    out.putUnsigned(static_cast<std::uint64_t>(rest % 60), 10, 2);
    out.put(" +0000");
}

void writePayload(int signal) {
    // Static because it is as large as the whole alternate stack the handler runs on. The handling
    // flag lets one call in, so it is not shared.
    static char buffer[64 * 1024];
    Out out{buffer, sizeof buffer};
    void* frames[maxFrames];
    const int frameCount = ::backtrace(frames, maxFrames);

    out.put("{\"timeStampEnd\":\"");
    putTimestamp(out);
    out.put("\",\"crashDiagnostics\":[{\"diagnosticMetaData\":{");
    out.put(prepared.metadata.data());
    out.put(",\"exceptionType\":");
    out.putUnsigned(static_cast<std::uint64_t>(exceptionTypeOf(signal)));
    out.put(",\"signal\":");
    out.putUnsigned(static_cast<std::uint64_t>(signal));
    out.put("},\"callStackTree\":{\"callStacks\":[{\"threadAttributed\":true,\"callStackRootFrames\":[");
    // Frames are written as a caller chain: each frame's caller is its only sub-frame.
    int opened = 0;
    for (int i = 0; i < frameCount; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        const Module* module = moduleOf(address);
        if (i > 0) out.put(",\"subFrames\":[");
        out.put("{\"binaryName\":\"");
        out.putEscaped(module ? module->name.data() : "?");
        out.put("\",\"binaryUUID\":\"");
        out.putEscaped(module ? module->buildId.data() : "?");
        out.put("\",\"offsetIntoBinaryTextSegment\":");
        // The offset from the load address stays the same wherever the module is loaded; an
        // address outside the known modules is written as it is.
        out.putUnsigned(module ? address - module->base : address);
        out.put(",\"sampleCount\":1");
        ++opened;
    }
    // The innermost frame has no sub-frames and closes with a brace alone; each outer one also
    // closes its subFrames array. Two frames end in "}" and then "]}".
    for (int i = opened; i > 0; --i) out.put(i == opened ? "}" : "]}");
    out.put("]}]}}]}");

    const int fd = ::open(prepared.temporaryPath.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::size_t written = 0;
    while (written < out.size) {
        const ssize_t n = ::write(fd, buffer + written, out.size - written);
        // An interrupted write is tried again; any other failure leaves written short, and the
        // partial file is then removed.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    // The final name appears only once the whole text is written, so a reader of the folder does
    // not meet half a report.
    if (written == out.size) ::rename(prepared.temporaryPath.data(), prepared.finalPath.data());
    else ::unlink(prepared.temporaryPath.data());
}

// The signal is blocked while its handler runs, so the raised one stays pending and takes the
// default action once this function returns.
void handle(int signal) {
    const int savedErrno = errno;
    if (!handling.test_and_set()) writePayload(signal);
    // Let the signal end the process as it would have without us.
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    errno = savedErrno;
    ::raise(signal);
}

// Built by QJsonDocument, which does the escaping, so the handler can paste the bytes between its
// own members as they are.
QByteArray metadataMembers(const RunDescription& run) {
    const QJsonObject members{{"appVersion", run.appVersion},    {"appBuildVersion", run.appBuild},
                              {"osVersion", run.system},         {"deviceType", run.model},
                              {"platformArchitecture", run.arch}};
    QByteArray json = QJsonDocument(members).toJson(QJsonDocument::Compact);
    return json.mid(1, json.size() - 2);  // without the braces
}

}  // namespace

void refreshLoadedLibraries() {
    // Starting again from zero overwrites the old entries, so libraries are not listed twice.
    prepared.moduleCount = 0;
    ::dl_iterate_phdr(collectModule, nullptr);
}

void install(const QString& pendingFolder, const RunDescription& run) {
    QDir().mkpath(pendingFolder);
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Both names share one folder, which keeps the later rename within a single file system, and
    // one UUID, which is new for each call.
    copyInto(prepared.finalPath.data(), pathCapacity, QFile::encodeName(pendingFolder + "/metrickit-" + uuid + ".json"));
    copyInto(prepared.temporaryPath.data(), pathCapacity,
             QFile::encodeName(pendingFolder + "/.metrickit-" + uuid + ".json.partial"));
    copyInto(prepared.metadata.data(), prepared.metadata.size(), metadataMembers(run));
    refreshLoadedLibraries();
    void* warmUp[1];
    ::backtrace(warmUp, 1);  // loads the unwinder now rather than inside the handler
    if (installed.exchange(true)) return;
    // A stack of its own, so that a stack overflow can still be reported.
    static std::array<char, 64 * 1024> alternateStack;
    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    ::sigaltstack(&stack, nullptr);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        struct sigaction action{};
        action.sa_handler = handle;
        sigemptyset(&action.sa_mask);
        // SA_ONSTACK runs the handler on the alternate stack, and SA_RESETHAND restores the
        // default action as soon as the handler is entered.
        action.sa_flags = SA_ONSTACK | SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace kiv::FatalSignalHandler
