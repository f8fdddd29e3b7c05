// How a transfer shows itself and who stands in for the user: as the host
// set it through the extension exports, else as the user set it in the
// environment, else by default. The library only reads the environment.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kermit/control_prefix.h"
#include "kermit/overwrite_question.h"

namespace nuxkerm::library {

enum class TFaceKind : uint8_t {
    None,     // nothing on standard error but errors
    Plain,    // a line when each file starts and one when it ends
    Terminal, // a status line updated in place, keys for the buttons
};

struct TFaceSettings {
    TFaceKind Face = TFaceKind::None;
    // Seconds without a packet from the peer after which Abort is pressed
    // for the user; 0 never.
    uint32_t GiveUpSeconds = 0;
    // The transaction log, one line per file; empty for none.
    std::string LogPath;
    // What a received file's taken name gets (Ask: the question where
    // someone can answer it, a free NAME.~N~ where nobody can).
    TCollision Collision = TCollision::Ask;
    // Whether a received file may make a hidden file.
    bool AllowHidden = false;
    // How far the control characters of what is sent are prefixed when the
    // peer agrees to a window.
    TPrefixing Prefixing = TPrefixing::Cautious;

    bool operator==(const TFaceSettings &) const = default;
};

// The stand-in's time when the variable does not set one: a person at a
// screen has the Abort button; without a display nobody does.
inline constexpr uint32_t kHeadlessGiveUpSeconds = 60;
// The longest give-up time taken: a day, as the host's option allows.
inline constexpr uint32_t kMaxGiveUpSeconds = 86400;

// Reads NUXKERM_FACE (auto, terminal, plain or none), NUXKERM_GIVE_UP
// (seconds from 0, never, to kMaxGiveUpSeconds), NUXKERM_LOG (a file),
// NUXKERM_COLLISION (ask, rename, backup, overwrite or skip),
// NUXKERM_HIDDEN (1 allows hidden names) and NUXKERM_PREFIXING (cautious or
// all) through Get. An unset value takes its default, and so does one that
// cannot be read or is out of range, which Warning (when given) then tells
// for the face, the give-up time and the prefixing, in words for the user:
// auto is the terminal face on a terminal, display or not, and elsewhere
// plain lines without a display and no face with one; ask; no hidden names;
// cautious. A prefixing that cannot be read is all: whoever set it wanted
// more prefixed than the default.
TFaceSettings ReadFaceSettings(const std::function<const char *(const char *)> &Get, bool HasDisplay,
                               bool StderrIsTerminal, std::string *Warning = nullptr);

// What the host set; an empty field leaves the setting to the environment.
struct THostFaceSettings {
    std::optional<std::string> Face;
    std::optional<uint32_t> GiveUpSeconds;
    std::optional<std::string> LogPath;
    std::optional<std::string> Collision;
    std::optional<bool> AllowHidden;
    std::optional<std::string> Prefixing;
};
THostFaceSettings &HostFaceSettings();

// The longest log path taken: what the system can open.
inline constexpr std::size_t kMaxLogPath = 4095;

// Whether Name names a face (auto, terminal, plain, none), what a taken
// name does (ask, rename, backup, overwrite, skip), or a prefixing
// (cautious, all).
bool IsFaceName(std::string_view Name);
bool IsCollisionName(std::string_view Name);
bool IsPrefixingName(std::string_view Name);

// The same from what the host set, the process's environment and standard
// error, for the port just opened: no face at all when standard error is
// its line. A value not taken is said on standard error (unless it is the
// line), once in the process.
TFaceSettings CurrentFaceSettings();

} // namespace nuxkerm::library
