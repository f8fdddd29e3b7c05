/*
 * Turns the name a peer sends, or the user types, into one a received file can be stored under.
 * For a file header the engine runs StoredCase, then SafeReceivedName, then StoredVisible where
 * hidden names are not allowed. Only the search for a free name looks at the disk.
 */
#include "kermit/names.h"

#include "files/files.h"
#include "files/name_text.h"
#include "files/received_file.h"

namespace nuxkerm {

namespace {

// Control characters (C0, DEL and C1) and bytes that are no UTF-8 would
// reach terminals and shell commands that list the directory; one '_' for
// each keeps the rest of the name recognisable.
std::string Neutralised(std::string_view Name)
{
    std::string Out;
    Out.reserve(Name.size());
    for (std::size_t Pos = 0; Pos < Name.size();) {
        const files::NameChar C = files::NextNameChar(Name, Pos);
        if (C.Shown)
            Out.append(Name.substr(Pos, C.Length));
        else
            Out += '_';
        // A C1 control takes two bytes in UTF-8 yet adds one '_', so the result can be shorter
        // than Name.
        Pos += C.Length;
    }
    return Out;
}

} // namespace

std::string CutName(std::string_view Name, std::size_t Max) { return files::CutName(Name, Max); }

std::string SafeReceivedName(std::string_view Name)
{
    // The NUL cut comes first: "a/b\0c/d" gives "b", not "d".
    std::string Part = CutName(Neutralised(files::FileNamePart(Name.substr(0, Name.find('\0')))));
    if (Part.empty() || Part == "." || Part == "..")
        return std::string(kNoName);
    return Part;
}

std::string FreeAlternativeName(const std::string &Name)
{
    for (unsigned long long N = 1; N <= files::kMaxFreeNameTries; ++N) {
        const std::string Candidate = files::SuffixedName(Name, "", N);
        if (!files::FileExists(Candidate))
            return Candidate;
    }
    return {};
}

std::string StoredVisible(const std::string &Name)
{
    if (Name.empty() || Name[0] != '.')
        return Name;
    // Only the first dot changes: "..x" becomes "_.x".
    return '_' + Name.substr(1);
}

std::string TypedSaveAsName(std::string_view Typed, const std::string &Original)
{
    const std::string Name = CutName(Typed.substr(0, Typed.find('\0')));
    return Name.empty() ? FreeAlternativeName(Original) : Name;
}

} // namespace nuxkerm

namespace nuxkerm {

std::string StoredCase(std::string_view Name)
{
    std::string Out(Name);
    for (const char C : Name) {
        // Where char is signed, bytes beyond ASCII are negative and would miss the test for 128.
        const auto B = static_cast<unsigned char>(C);
        // One small letter settles it: "Makefile" stays, "README.TXT" becomes "readme.txt".
        if (B >= 128 || (B >= 'a' && B <= 'z'))
            return Out;
    }
    for (char &C : Out)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
    return Out;
}

} // namespace nuxkerm
