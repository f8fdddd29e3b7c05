#include "library/face_settings.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "app/application.h"
#include "comm/comm.h"

namespace nuxkerm::library {

namespace {

std::optional<TFaceKind> FaceByName(std::string_view Name, bool HasDisplay, bool StderrIsTerminal)
{
    if (Name.empty() || Name == "auto") {
        if (HasDisplay)
            return TFaceKind::None;
        return StderrIsTerminal ? TFaceKind::Terminal : TFaceKind::Plain;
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

std::optional<uint32_t> Seconds(std::string_view Text)
{
    uint32_t Value = 0;
    const char *End = Text.data() + Text.size();
    const auto [Ptr, Error] = std::from_chars(Text.data(), End, Value);
    if (Text.empty() || Error != std::errc() || Ptr != End)
        return std::nullopt;
    return Value;
}

} // namespace

TFaceSettings ReadFaceSettings(const std::function<const char *(const char *)> &Get, bool HasDisplay,
                               bool StderrIsTerminal)
{
    const auto Value = [&Get](const char *Name) {
        const char *Text = Get(Name);
        return std::string_view(Text != nullptr ? Text : "");
    };
    TFaceSettings S;
    S.Face = FaceByName(Value("NUXKERM_FACE"), HasDisplay, StderrIsTerminal)
                 .value_or(*FaceByName("auto", HasDisplay, StderrIsTerminal));
    S.GiveUpSeconds = Seconds(Value("NUXKERM_GIVE_UP")).value_or(HasDisplay ? 0 : kHeadlessGiveUpSeconds);
    S.LogPath = std::string(Value("NUXKERM_LOG"));
    S.Collision = CollisionByName(Value("NUXKERM_COLLISION")).value_or(TCollision::Ask);
    S.AllowHidden = Value("NUXKERM_HIDDEN") == "1";
    return S;
}

TFaceSettings CurrentFaceSettings()
{
    TFaceSettings S = ReadFaceSettings([](const char *Name) { return std::getenv(Name); }, app::HasDisplay(),
                                       ::isatty(STDERR_FILENO) == 1);
    // At the far end of a shell session standard error is the line itself:
    // anything written there would go to the peer between its packets.
    if (comm::IsOpenLine(STDERR_FILENO))
        S.Face = TFaceKind::None;
    return S;
}

} // namespace nuxkerm::library
