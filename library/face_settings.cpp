#include "library/face_settings.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "app/app_object.h"
#include "app/standard_error.h"
#include "comm/comm.h"

namespace nuxkerm::library {

namespace {

std::optional<TFaceKind> FaceByName(std::string_view Name, bool HasDisplay, bool StderrIsTerminal)
{
    // Whoever started the transfer from a terminal watches that terminal,
    // display or not: it says what the transfer does and why it stopped.
    // Elsewhere plain lines go to a log, unless a display shows the dialog
    // (a program's own standard error there is read by nobody).
    if (Name.empty() || Name == "auto") {
        if (StderrIsTerminal)
            return TFaceKind::Terminal;
        return HasDisplay ? TFaceKind::None : TFaceKind::Plain;
    }
    if (Name == "none")
        return TFaceKind::None;
    if (Name == "plain")
        return TFaceKind::Plain;
    // Asked for where standard error is no terminal, the terminal face would
    // fill a log with control sequences: plain lines instead.
    if (Name == "terminal")
        return StderrIsTerminal ? TFaceKind::Terminal : TFaceKind::Plain;
    return std::nullopt;
}

std::optional<TCollision> CollisionByName(std::string_view Name)
{
    static constexpr std::pair<std::string_view, TCollision> Names[] = {
        {"ask", TCollision::Ask},         {"rename", TCollision::Rename}, {"backup", TCollision::Backup},
        {"overwrite", TCollision::Overwrite}, {"skip", TCollision::Skip},
    };
    for (const auto &[Text, Value] : Names)
        if (Text == Name)
            return Value;
    return std::nullopt;
}

// Out of range is unreadable too: a larger count would overflow the
// milliseconds the stand-in counts in, and give up at once.
std::optional<uint32_t> Seconds(std::string_view Text)
{
    uint32_t Value = 0;
    const char *End = Text.data() + Text.size();
    const auto [Ptr, Error] = std::from_chars(Text.data(), End, Value);
    if (Text.empty() || Error != std::errc() || Ptr != End || Value > kMaxGiveUpSeconds)
        return std::nullopt;
    return Value;
}

void Warn(std::string &Warning, const std::string &Text)
{
    Warning += (Warning.empty() ? "" : "; ") + Text;
}

} // namespace

TFaceSettings ReadFaceSettings(const std::function<const char *(const char *)> &Get, bool HasDisplay,
                               bool StderrIsTerminal, std::string *Warning)
{
    std::string Unused;
    std::string &Said = Warning != nullptr ? *Warning : Unused;
    Said.clear();
    const auto Value = [&Get](const char *Name) {
        const char *Text = Get(Name);
        return std::string_view(Text != nullptr ? Text : "");
    };
    TFaceSettings S;
    const std::string_view Face = Value("NUXKERM_FACE");
    const std::optional<TFaceKind> Kind = FaceByName(Face, HasDisplay, StderrIsTerminal);
    S.Face = Kind.value_or(*FaceByName("auto", HasDisplay, StderrIsTerminal));
    if (!Kind)
        Warn(Said, "NUXKERM_FACE '" + std::string(Face) + "' is not auto, terminal, plain or none; auto is used");
    const std::string_view GiveUp = Value("NUXKERM_GIVE_UP");
    const uint32_t GiveUpDefault = HasDisplay ? 0 : kHeadlessGiveUpSeconds;
    const std::optional<uint32_t> Given = GiveUp.empty() ? std::nullopt : Seconds(GiveUp);
    S.GiveUpSeconds = Given.value_or(GiveUpDefault);
    if (!GiveUp.empty() && !Given)
        Warn(Said, "NUXKERM_GIVE_UP '" + std::string(GiveUp) + "' is not a number of seconds from 0 (never) to " +
                            std::to_string(kMaxGiveUpSeconds) + "; the default, " +
                            (GiveUpDefault == 0 ? std::string("never") : std::to_string(GiveUpDefault) + " s") +
                            ", is used");
    // A longer path than the system opens is no path.
    const std::string_view Log = Value("NUXKERM_LOG");
    S.LogPath = Log.size() <= kMaxLogPath ? std::string(Log) : std::string();
    S.Collision = CollisionByName(Value("NUXKERM_COLLISION")).value_or(TCollision::Ask);
    S.AllowHidden = Value("NUXKERM_HIDDEN") == "1";
    const std::string_view Prefixing = Value("NUXKERM_PREFIXING");
    const std::optional<TPrefixing> Named = PrefixingByName(Prefixing);
    S.Prefixing = Prefixing.empty() ? TPrefixing::Cautious : Named.value_or(TPrefixing::All);
    if (!Prefixing.empty() && !Named)
        Warn(Said, "NUXKERM_PREFIXING '" + std::string(Prefixing) + "' is not cautious or all; all is used");
    return S;
}

THostFaceSettings &HostFaceSettings()
{
    static THostFaceSettings Settings;
    return Settings;
}

bool IsFaceName(std::string_view Name) { return FaceByName(Name, false, false).has_value() && !Name.empty(); }

bool IsCollisionName(std::string_view Name) { return CollisionByName(Name).has_value(); }

bool IsPrefixingName(std::string_view Name) { return PrefixingByName(Name).has_value(); }

TFaceSettings CurrentFaceSettings()
{
    const THostFaceSettings &Host = HostFaceSettings();
    const std::string GiveUp = Host.GiveUpSeconds ? std::to_string(*Host.GiveUpSeconds) : std::string();
    const auto Get = [&](const char *Name) -> const char * {
        const std::string_view N = Name;
        if (N == "NUXKERM_FACE" && Host.Face)
            return Host.Face->c_str();
        if (N == "NUXKERM_GIVE_UP" && Host.GiveUpSeconds)
            return GiveUp.c_str();
        if (N == "NUXKERM_LOG" && Host.LogPath)
            return Host.LogPath->c_str();
        if (N == "NUXKERM_COLLISION" && Host.Collision)
            return Host.Collision->c_str();
        if (N == "NUXKERM_HIDDEN" && Host.AllowHidden)
            return *Host.AllowHidden ? "1" : "0";
        if (N == "NUXKERM_PREFIXING" && Host.Prefixing)
            return Host.Prefixing->c_str();
        return std::getenv(Name);
    };
    std::string Warning;
    TFaceSettings S = ReadFaceSettings(Get, app::HasDisplay(), ::isatty(STDERR_FILENO) == 1, &Warning);
    // At the far end of a shell session standard error is the line itself:
    // anything written there would go to the peer between its packets.
    if (comm::IsOpenLine(STDERR_FILENO)) {
        S.Face = TFaceKind::None;
        return S;
    }
    static std::string Told;
    if (!Warning.empty() && Warning != Told) {
        Told = Warning;
        app::ErrorLine("nuxkerm: " + Warning);
    }
    return S;
}

} // namespace nuxkerm::library
