// The names received files are stored under, from any bytes a peer sends as
// a name: always a plain name of the current directory that a file can be
// created under, and the file lands there and nowhere else. The alternative
// name for a taken one obeys the same rules.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/received_file.h"
#include "fuzz_support.h"
#include "kermit/names.h"

namespace nuxkerm::fuzz {
namespace {

void CheckPlainName(const std::string &Name)
{
    FUZZ_CHECK(!Name.empty(), "an empty name");
    FUZZ_CHECK(Name != "." && Name != "..", "a name for a directory: " + Name);
    FUZZ_CHECK(Name.size() <= kMaxNameLen, "a name longer than 255 bytes");
    FUZZ_CHECK(Name.find('/') == std::string::npos, "a name with a directory: " + Name);
    FUZZ_CHECK(Name.find('\0') == std::string::npos, "a name with a NUL");
    for (char C : Name) {
        const auto B = static_cast<unsigned char>(C);
        FUZZ_CHECK(B >= 32 && B != 127, "a name with a control character");
    }
}

// Creates Name as the engine does and checks that work/ then holds exactly
// Expected, Name among them, and nothing appeared outside.
void CreateAndCheck(const std::string &Name, std::vector<std::string> Expected)
{
    {
        files::ReceivedFile File(Name);
        File.Write("x", 1);
        File.Complete(files::ExistingFile::KeepOld);
    }
    const Scratch &Dir = Scratch::Get();
    Dir.CheckNothingOutside();
    std::sort(Expected.begin(), Expected.end());
    FUZZ_CHECK(Dir.List() == Expected, "the file is not in the current directory under its name: " + Name);
}

} // namespace
} // namespace nuxkerm::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    using namespace nuxkerm;
    using namespace nuxkerm::fuzz;
    const std::string_view Sent(reinterpret_cast<const char *>(Data), Size);
    Scratch &Dir = Scratch::Get();
    Dir.Reset();

    const std::string Name = SafeReceivedName(Sent);
    CheckPlainName(Name);
    CreateAndCheck(Name, {Name});

    // The name is taken now: the alternative is another plain name, free.
    const std::string Other = FreeAlternativeName(Name);
    CheckPlainName(Other);
    FUZZ_CHECK(Other != Name, "the alternative is the taken name");
    CreateAndCheck(Other, {Name, Other});

    // Cutting never passes the bound, and keeps a prefix of the name.
    for (std::size_t Max : {std::size_t{0}, std::size_t{1}, std::size_t{4}, kMaxNameLen}) {
        const std::string Cut = CutName(Sent, Max);
        FUZZ_CHECK(Cut.size() <= Max, "a cut name passes its bound");
        FUZZ_CHECK(Sent.substr(0, Cut.size()) == Cut, "a cut name is not a prefix of the name");
        FUZZ_CHECK(Cut.size() + 3 >= std::min(Max, Sent.size()), "a cut takes off more than a UTF-8 sequence");
    }

    // What the local user typed is used as typed, a directory included; it
    // is only bounded and never empty.
    const std::string Typed = TypedSaveAsName(Sent, Name);
    FUZZ_CHECK(!Typed.empty() && Typed.size() <= kMaxNameLen, "a typed name out of bounds");
    FUZZ_CHECK(Typed.find('\0') == std::string::npos, "a typed name with a NUL");
    return 0;
}
