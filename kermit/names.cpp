#include "kermit/names.h"

#include <algorithm>

#include "files/files.h"

namespace nuxkerm {

namespace {

bool IsContinuation(char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }
bool IsLead(char C) { return static_cast<unsigned char>(C) >= 0xC0; }

// Control characters would reach terminals and shell commands that list
// the directory; '_' keeps the rest of the name recognisable.
char Printable(char C)
{
    const auto B = static_cast<unsigned char>(C);
    return (B < 32 || B == 127) ? '_' : C;
}

} // namespace

std::string CutName(std::string_view Name, std::size_t Max)
{
    if (Name.size() <= Max)
        return std::string(Name);
    // Back over the continuation bytes of the sequence that the cut falls
    // into, to its lead byte; a UTF-8 sequence has at most three of them.
    std::size_t Cut = Max;
    while (Cut > 0 && Max - Cut < 3 && IsContinuation(Name[Cut]))
        --Cut;
    if (Cut == Max || !IsLead(Name[Cut]))
        Cut = Max;
    return std::string(Name.substr(0, Cut));
}

std::string SafeReceivedName(std::string_view Name)
{
    std::string Part = files::FileNamePart(Name.substr(0, Name.find('\0')));
    std::transform(Part.begin(), Part.end(), Part.begin(), Printable);
    Part = CutName(Part);
    if (Part.empty() || Part == "." || Part == "..")
        return std::string(kNoName);
    return Part;
}

std::string FreeAlternativeName(const std::string &Name)
{
    for (unsigned long long N = 1;; ++N) {
        const std::string Suffix = ".~" + std::to_string(N) + "~";
        const std::size_t Room = kMaxNameLen > Suffix.size() ? kMaxNameLen - Suffix.size() : 0;
        const std::string Candidate = CutName(Name, Room) + Suffix;
        if (!files::FileExists(Candidate))
            return Candidate;
    }
}

std::string TypedSaveAsName(std::string_view Typed, const std::string &Original)
{
    const std::string Name = CutName(Typed.substr(0, Typed.find('\0')));
    return Name.empty() ? FreeAlternativeName(Original) : Name;
}

} // namespace nuxkerm
