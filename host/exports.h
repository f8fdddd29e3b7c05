// The library's exports, found by name in the shared object as any host
// finds them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "nuxkerm.h"

namespace nuxkerm::host {

// Each pointer is empty when the library has no export of that name.
struct Exports {
    std::string Library; // the library as messages name it
    decltype(&WEP) Wep = nullptr;
    decltype(&COMMSETTINGS) CommSettings = nullptr;
    decltype(&KERMSETCOMM) KermSetComm = nullptr;
    decltype(&KERMSERVER) KermServer = nullptr;
    decltype(&KERMSENDFILE) KermSendFile = nullptr;
    decltype(&KERMSENDDONE) KermSendDone = nullptr;
    decltype(&KERMSETPARENTWND) KermSetParentWnd = nullptr;
    // Extensions; a library without them leaves them empty.
    decltype(&nuxkerm_batch_begin) BatchBegin = nullptr;
    decltype(&nuxkerm_batch_active) BatchActive = nullptr;
    decltype(&nuxkerm_batch_end) BatchEnd = nullptr;
    decltype(&nuxkerm_last_result) LastResult = nullptr;
    decltype(&nuxkerm_set_face) SetFace = nullptr;
    decltype(&nuxkerm_set_give_up) SetGiveUp = nullptr;
    decltype(&nuxkerm_set_log) SetLog = nullptr;
    decltype(&nuxkerm_set_device) SetDevice = nullptr;
    decltype(&nuxkerm_set_collision) SetCollision = nullptr;
    decltype(&nuxkerm_set_hidden) SetHidden = nullptr;
    decltype(&nuxkerm_set_prefixing) SetPrefixing = nullptr;
    decltype(&nuxkerm_receive) Receive = nullptr;
    decltype(&nuxkerm_get) Get = nullptr;
};

struct LoadError {
    std::string Message;
};

// Loads the library at Path, or without one the libnuxkerm.so.N beside the
// program (in the installed library directory or ../lib, relative to the
// executable's real path), else the one the dynamic linker finds. The library stays loaded until the process ends:
// it may still hold a dialog and an open port then, and Qt, which it
// brings in, is not made to be unloaded.
std::variant<Exports, LoadError> LoadExports(const std::optional<std::string> &Path);

// The names among Needed ("KERMSERVER", ...) that the library does not export.
std::vector<std::string_view> MissingExports(const Exports &E, std::span<const std::string_view> Needed);

} // namespace nuxkerm::host
