// The nuxkerm_* extensions: the result of the last transfer call, and the
// settings a host passes to the library directly rather than through the
// environment, which the library only reads.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "comm/devices.h"
#include "library/call_result.h"
#include "library/export_guard.h"
#include "library/face_settings.h"
#include "nuxkerm.h"

namespace nuxkerm::library {

namespace {

// The longest device path taken: what the system can open.
constexpr std::size_t kMaxDevicePath = 4095;

uint32_t OutcomeCode(const std::optional<TCallRecord> &R)
{
    if (!R)
        return NUXKERM_RESULT_NONE;
    switch (R->Result) {
    case TCallResult::Done: return NUXKERM_RESULT_DONE;
    case TCallResult::Failed: return NUXKERM_RESULT_FAILED;
    case TCallResult::Stopped: return NUXKERM_RESULT_STOPPED;
    }
    return NUXKERM_RESULT_FAILED;
}

// A string of at most Max bytes from a host; nothing when it is longer.
std::optional<std::string> Bounded(const char *Text, std::size_t Max)
{
    const std::size_t N = ::strnlen(Text, Max + 1);
    if (N > Max)
        return std::nullopt;
    return std::string(Text, N);
}

// A setting named by a word: Text when Valid takes it, back to the
// environment's for NULL; 1 when set.
int SetNamed(std::optional<std::string> &Slot, const char *Text, bool (*Valid)(std::string_view))
{
    int Done = 0;
    RunExport([&] {
        if (Text == nullptr) {
            Slot.reset();
            Done = 1;
        } else if (const auto Name = Bounded(Text, 16); Name && Valid(*Name)) {
            Slot = *Name;
            Done = 1;
        }
    });
    return Done;
}

} // namespace

} // namespace nuxkerm::library

using namespace nuxkerm;

uint32_t nuxkerm_last_result(struct nuxkerm_result *Result, size_t Size)
{
    uint32_t Outcome = NUXKERM_RESULT_NONE;
    library::RunExport([&] {
        const std::optional<library::TCallRecord> &R = library::LastCall();
        Outcome = library::OutcomeCode(R);
        if (Result == nullptr)
            return;
        nuxkerm_result Full{};
        Full.outcome = Outcome;
        if (R) {
            const library::TTallyCounts &C = R->Counts;
            Full.sent = C.Sent;
            Full.received = C.Received;
            Full.served = C.Served;
            Full.refused = C.Refused;
            Full.discarded = C.Discarded;
            Full.failed = C.Failed;
            Full.stopped = C.Stopped;
        }
        std::memcpy(Result, &Full, std::min(Size, sizeof Full));
    });
    return Outcome;
}

int nuxkerm_set_face(const char *Face)
{
    return library::SetNamed(library::HostFaceSettings().Face, Face, library::IsFaceName);
}

int nuxkerm_set_give_up(long Seconds)
{
    int Done = 0;
    library::RunExport([&] {
        if (Seconds == -1) {
            library::HostFaceSettings().GiveUpSeconds.reset();
            Done = 1;
        } else if (Seconds >= 0 && Seconds <= static_cast<long>(library::kMaxGiveUpSeconds)) {
            library::HostFaceSettings().GiveUpSeconds = static_cast<uint32_t>(Seconds);
            Done = 1;
        }
    });
    return Done;
}

// Absolute: the server's Change Dir moves the current directory.
int nuxkerm_set_log(const char *Path)
{
    int Done = 0;
    library::RunExport([&] {
        if (Path == nullptr) {
            library::HostFaceSettings().LogPath.reset();
            Done = 1;
            return;
        }
        const auto Text = library::Bounded(Path, library::kMaxLogPath);
        if (!Text)
            return;
        std::string Absolute;
        if (!Text->empty()) {
            std::error_code Error;
            Absolute = std::filesystem::absolute(*Text, Error).string();
            if (Error || Absolute.size() > library::kMaxLogPath)
                return;
        }
        library::HostFaceSettings().LogPath = Absolute;
        Done = 1;
    });
    return Done;
}

int nuxkerm_set_device(const char *Port, const char *Path)
{
    int Done = 0;
    library::RunExport([&] {
        if (Port == nullptr)
            return;
        const auto Name = library::Bounded(Port, 8);
        const comm::detail::Device *D = Name ? comm::detail::DeviceByName(*Name) : nullptr;
        if (D == nullptr)
            return;
        // An empty path is no path, as in the environment.
        if (Path == nullptr || *Path == '\0') {
            comm::detail::SetDevicePath(*D, std::nullopt);
            Done = 1;
        } else if (const auto Text = library::Bounded(Path, library::kMaxDevicePath)) {
            comm::detail::SetDevicePath(*D, *Text);
            Done = 1;
        }
    });
    return Done;
}

int nuxkerm_set_collision(const char *What)
{
    return library::SetNamed(library::HostFaceSettings().Collision, What, library::IsCollisionName);
}

int nuxkerm_set_prefixing(const char *How)
{
    return library::SetNamed(library::HostFaceSettings().Prefixing, How, library::IsPrefixingName);
}

int nuxkerm_set_hidden(int Allow)
{
    int Done = 0;
    library::RunExport([&] {
        if (Allow == -1)
            library::HostFaceSettings().AllowHidden.reset();
        else if (Allow == 0 || Allow == 1)
            library::HostFaceSettings().AllowHidden = Allow == 1;
        else
            return;
        Done = 1;
    });
    return Done;
}
