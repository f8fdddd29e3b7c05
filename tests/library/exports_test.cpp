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
                                            "nuxkerm_batch_end"};

class Library {
public:
    Library() : Handle(dlopen(NUXKERM_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (Handle)
            dlclose(Handle);
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    void *Handle;
};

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

// The defined symbols of the ELF file's .dynsym, read with <elf.h>.
std::set<std::string> DefinedDynamicSymbols(const std::string &Path, std::string &Error)
{
    std::ifstream In(Path, std::ios::binary);
    const std::vector<char> File{std::istreambuf_iterator<char>(In), {}};
    const auto Fits = [&](uint64_t Offset, uint64_t Size) {
        return Offset <= File.size() && Size <= File.size() - Offset;
    };
    const auto At = [&](uint64_t Offset) { return File.data() + Offset; };

    std::set<std::string> Names;
    Elf64_Ehdr Header;
    if (!Fits(0, sizeof Header)) {
        Error = "file too short";
        return Names;
    }
    std::memcpy(&Header, At(0), sizeof Header);
    if (std::memcmp(Header.e_ident, ELFMAG, SELFMAG) != 0 || Header.e_ident[EI_CLASS] != ELFCLASS64) {
        Error = "not a 64-bit ELF file";
        return Names;
    }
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
        if (!Section(Symbols.sh_link, Strings) || !Fits(Symbols.sh_offset, Symbols.sh_size) ||
            !Fits(Strings.sh_offset, Strings.sh_size)) {
            Error = "bad .dynsym";
            return Names;
        }
        for (uint64_t Pos = 0; Pos + sizeof(Elf64_Sym) <= Symbols.sh_size; Pos += sizeof(Elf64_Sym)) {
            Elf64_Sym Sym;
            std::memcpy(&Sym, At(Symbols.sh_offset + Pos), sizeof Sym);
            if (Sym.st_shndx == SHN_UNDEF || Sym.st_name >= Strings.sh_size)
                continue;
            const char *Name = At(Strings.sh_offset + Sym.st_name);
            const auto MaxLen = static_cast<size_t>(Strings.sh_size - Sym.st_name);
            Names.emplace(Name, strnlen(Name, MaxLen));
        }
        return Names;
    }
    Error = "no .dynsym";
    return Names;
}

TEST(Exports, DynamicSymbolTableHoldsExactlyTheExports)
{
    std::string Error;
    const auto Names = DefinedDynamicSymbols(NUXKERM_LIBRARY_FILE, Error);
    ASSERT_TRUE(Error.empty()) << Error;
    EXPECT_EQ(Names, ExpectedExports);
}

} // namespace
