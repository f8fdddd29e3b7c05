// libnuxkerm.so as a host loads it: resolved by name with dlopen and dlsym,
// and its dynamic symbol table holding the exports and nothing else.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "nuxkerm.h"

namespace {

// The seven exports of nuxkerm.h and its extensions.
const std::set<std::string> ExpectedExports{"WEP",
                                            "COMMSETTINGS",
                                            "KERMSETCOMM",
                                            "KERMSERVER",
                                            "KERMSENDFILE",
                                            "KERMSENDDONE",
                                            "KERMSETPARENTWND",
                                            "nuxkerm_batch_begin",
                                            "nuxkerm_batch_active",
                                            "nuxkerm_batch_end",
                                            "nuxkerm_last_result",
                                            "nuxkerm_set_face",
                                            "nuxkerm_set_give_up",
                                            "nuxkerm_set_log",
                                            "nuxkerm_set_device",
                                            "nuxkerm_set_collision",
                                            "nuxkerm_set_hidden",
                                            "nuxkerm_set_prefixing",

                                            "nuxkerm_receive",
                                            "nuxkerm_get"};

// Owns one dlopen handle for the length of a test. Function pointers resolved through it must not
// be called after the object is destroyed, since its dlclose may unload their code.
class Library {
public:
    // RTLD_NOW binds the library's undefined functions during the load, so an unresolvable one
    // makes dlopen return null here instead of failing at a first call. RTLD_LOCAL keeps its names
    // out of the global scope.
    Library() : Handle(dlopen(NUXKERM_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (Handle)
            dlclose(Handle);
    }
    // A copy would hold the same handle and call dlclose a second time for a single dlopen.
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // Null when the load failed. Each test asserts on it before any lookup, because glibc treats a
    // null handle as RTLD_DEFAULT and dlsym would search the whole process instead.
    void *Handle;
};

// Fn is a function type, given as decltype of the header's declaration. That operand is not
// evaluated, so naming it needs no link against the library. dlsym knows no types, so the
// signature is only as right as the header.
template <class Fn>
Fn *Resolve(const Library &L, const char *Name)
{
    return reinterpret_cast<Fn *>(dlsym(L.Handle, Name));
}

TEST(Exports, ResolvedByNameAndCallable)
{
    const Library L;
    ASSERT_NE(L.Handle, nullptr) << dlerror();
    for (const auto &Name : ExpectedExports)
        EXPECT_NE(dlsym(L.Handle, Name.c_str()), nullptr) << Name;

    const auto Wep = Resolve<decltype(WEP)>(L, "WEP");
    ASSERT_NE(Wep, nullptr);
    EXPECT_EQ(Wep(0), 1);
    EXPECT_EQ(Wep(1), 1);

    const auto SetComm = Resolve<decltype(KERMSETCOMM)>(L, "KERMSETCOMM");
    const auto SetParent = Resolve<decltype(KERMSETPARENTWND)>(L, "KERMSETPARENTWND");
    ASSERT_NE(SetComm, nullptr);
    ASSERT_NE(SetParent, nullptr);
    DCB D{};
    D.Id = 0x81;
    SetComm(&D);
    SetParent(0x1234);
    SetParent(0);
}

// The defined symbols of the ELF file's .dynsym (or, with Undefined, the
// ones it needs from elsewhere), read with <elf.h>.
std::set<std::string> DynamicSymbols(const std::string &Path, std::string &Error, bool Undefined = false)
{
    // A file that can't be opened yields an empty vector, which ends as "file too short" below.
    std::ifstream In(Path, std::ios::binary);
    const std::vector<char> File{std::istreambuf_iterator<char>(In), {}};
    // Subtracts instead of adding, so huge values from the file can't wrap around. With 100 bytes,
    // offset 90 and size 20 fail because 20 is more than the 10 left.
    const auto Fits = [&](uint64_t Offset, uint64_t Size) {
        return Offset <= File.size() && Size <= File.size() - Offset;
    };
    // Does no check of its own; the range has to pass Fits first.
    const auto At = [&](uint64_t Offset) { return File.data() + Offset; };

    std::set<std::string> Names;
    Elf64_Ehdr Header;
    if (!Fits(0, sizeof Header)) {
        Error = "file too short";
        return Names;
    }
    // Records are copied out with memcpy because an offset in a char buffer promises no alignment
    // for the ELF structs.
    std::memcpy(&Header, At(0), sizeof Header);
    if (std::memcmp(Header.e_ident, ELFMAG, SELFMAG) != 0 || Header.e_ident[EI_CLASS] != ELFCLASS64) {
        Error = "not a 64-bit ELF file";
        return Names;
    }
    // Reads section header Index into S. False means the index is past e_shnum or the header lies
    // outside the file, and S is then left unset.
    const auto Section = [&](size_t Index, Elf64_Shdr &S) {
        const uint64_t Offset = Header.e_shoff + Index * uint64_t{sizeof S};
        if (Index >= Header.e_shnum || !Fits(Offset, sizeof S))
            return false;
        std::memcpy(&S, At(Offset), sizeof S);
        return true;
    };
    for (size_t I = 0; I < Header.e_shnum; ++I) {
        Elf64_Shdr Symbols, Strings;
        if (!Section(I, Symbols) || Symbols.sh_type != SHT_DYNSYM)
            continue;
        // For a SHT_DYNSYM section, sh_link is the index of the string table that its st_name
        // offsets point into.
        if (!Section(Symbols.sh_link, Strings) || !Fits(Symbols.sh_offset, Symbols.sh_size) ||
            !Fits(Strings.sh_offset, Strings.sh_size)) {
            Error = "bad .dynsym";
            return Names;
        }
        // The bound drops a partial entry at the end: with 24-byte entries and sh_size 60, those
        // at 0 and 24 are read, and 48 is not, since 72 exceeds 60.
        for (uint64_t Pos = 0; Pos + sizeof(Elf64_Sym) <= Symbols.sh_size; Pos += sizeof(Elf64_Sym)) {
            Elf64_Sym Sym;
            std::memcpy(&Sym, At(Symbols.sh_offset + Pos), sizeof Sym);
            // Keeps defined symbols by default and undefined ones when Undefined is set. The
            // reserved first entry is undefined and nameless, so the second mode also yields an
            // empty string.
            if ((Sym.st_shndx == SHN_UNDEF) != Undefined || Sym.st_name >= Strings.sh_size)
                continue;
            const char *Name = At(Strings.sh_offset + Sym.st_name);
            // At least 1 after the check above. It stops strnlen at the table's end if the last
            // name has no terminator.
            const auto MaxLen = static_cast<size_t>(Strings.sh_size - Sym.st_name);
            Names.emplace(Name, strnlen(Name, MaxLen));
        }
        return Names;
    }
    Error = "no .dynsym";
    return Names;
}

// Comparing whole sets also catches an extra symbol, which the lookups by name in the first test
// can't see.
TEST(Exports, DynamicSymbolTableHoldsExactlyTheExports)
{
    std::string Error;
    const auto Names = DynamicSymbols(NUXKERM_LIBRARY_FILE, Error);
    ASSERT_TRUE(Error.empty()) << Error;
    EXPECT_EQ(Names, ExpectedExports);
}

// The library reads the environment and never writes it: a host's threads
// (Qt's own among them) may read it at any time, and its children inherit it.
TEST(Exports, NothingWritesTheEnvironment)
{
    std::string Error;
    const auto Needed = DynamicSymbols(NUXKERM_LIBRARY_FILE, Error, true);
    ASSERT_TRUE(Error.empty()) << Error;
    // Guards the checks below, which would pass on an empty set without proving anything.
    ASSERT_TRUE(Needed.contains("getenv")) << "the undefined symbols are read";
    for (const char *Writer : {"setenv", "putenv", "unsetenv", "clearenv"})
        EXPECT_FALSE(Needed.contains(Writer)) << Writer;
}

// A missing result never reads as done, and the settings take what they
// document and refuse the rest.
TEST(Exports, ExtensionsAnswerWithoutATransfer)
{
    const Library L;
    ASSERT_NE(L.Handle, nullptr) << dlerror();
    const auto Last = Resolve<decltype(nuxkerm_last_result)>(L, "nuxkerm_last_result");
    const auto Face = Resolve<decltype(nuxkerm_set_face)>(L, "nuxkerm_set_face");
    const auto GiveUp = Resolve<decltype(nuxkerm_set_give_up)>(L, "nuxkerm_set_give_up");
    const auto Log = Resolve<decltype(nuxkerm_set_log)>(L, "nuxkerm_set_log");
    const auto Device = Resolve<decltype(nuxkerm_set_device)>(L, "nuxkerm_set_device");
    const auto Collision = Resolve<decltype(nuxkerm_set_collision)>(L, "nuxkerm_set_collision");
    const auto Hidden = Resolve<decltype(nuxkerm_set_hidden)>(L, "nuxkerm_set_hidden");
    const auto Prefixing = Resolve<decltype(nuxkerm_set_prefixing)>(L, "nuxkerm_set_prefixing");
    ASSERT_TRUE(Last && Face && GiveUp && Log && Device && Collision && Hidden && Prefixing);
    nuxkerm_result R;
    // A nonzero fill shows that the zeros expected below were written by the call.
    std::memset(&R, 0xAB, sizeof R);
    EXPECT_EQ(Last(&R, sizeof R), NUXKERM_RESULT_NONE);
    EXPECT_EQ(R.outcome, NUXKERM_RESULT_NONE);
    EXPECT_EQ(R.sent + R.received + R.failed, 0u);
    EXPECT_EQ(Last(nullptr, 0), NUXKERM_RESULT_NONE);
    // A shorter record of an older host is filled no further than its size.
    uint32_t Short[2] = {7, 7};
    EXPECT_EQ(Last(reinterpret_cast<nuxkerm_result *>(Short), sizeof(uint32_t)), NUXKERM_RESULT_NONE);
    EXPECT_EQ(Short[1], 7u);

    const std::string Long(5000, 'x');
    // The calls run while the array is initialised, top to bottom, so each "back" row follows the
    // setting it resets. In the wrapping row, 4294968 seconds is 4294968000 ms, which cut to 32
    // bits would be 704 and look like a short, valid time.
    const struct {
        const char *Name;
        int Got, Want;
    } Rows[] = {
        {"face_plain", Face("plain"), 1},
        {"face_back_to_the_environment", Face(nullptr), 1},
        {"face_unknown", Face("fancy"), 0},
        {"give_up_a_day", GiveUp(86400), 1},
        {"give_up_never", GiveUp(0), 1},
        {"give_up_back", GiveUp(-1), 1},
        {"give_up_past_a_day", GiveUp(86401), 0},
        {"give_up_wrapping_32_bits", GiveUp(4294968), 0},
        {"log_a_file", Log("transfers.log"), 1},
        {"log_none", Log(""), 1},
        {"log_too_long", Log(Long.c_str()), 0},
        {"log_back", Log(nullptr), 1},
        {"device_com2", Device("com2", "/dev/ttyUSB0"), 1},
        {"device_back", Device("COM2", nullptr), 1},
        {"device_unknown_port", Device("COM9", "/dev/ttyS8"), 0},
        {"device_no_port", Device(nullptr, "/dev/ttyS8"), 0},
        {"device_too_long", Device("LPT1", Long.c_str()), 0},
        {"collision_skip", Collision("skip"), 1},
        {"collision_back", Collision(nullptr), 1},
        {"collision_unknown", Collision("clobber"), 0},
        {"hidden_allowed", Hidden(1), 1},
        {"hidden_back", Hidden(-1), 1},
        {"hidden_other", Hidden(2), 0},
        {"prefixing_all", Prefixing("all"), 1},
        {"prefixing_back", Prefixing(nullptr), 1},
        {"prefixing_unknown", Prefixing("none"), 0},
    };
    for (const auto &Row : Rows)
        EXPECT_EQ(Row.Got, Row.Want) << Row.Name;
}

} // namespace
