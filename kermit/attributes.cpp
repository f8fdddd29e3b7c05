/*
 * Turns a file's attributes into the tagged fields of an attributes packet and back. Building
 * appends one tag, length character and value for each attribute that is set; parsing walks the
 * same layout, keeps what it understands and settles at the end which length counts. Dates pass
 * through the C library's local-time calls in both directions, so the two ends agree on the
 * instant only when their time zones do. Nothing is kept between calls.
 */
#include "kermit/attributes.h"

#include <ctime>
#include <limits>

#include "kermit/chars.h"

namespace nuxkerm {

namespace {

// The length travels as one character: a 17-character date gets '1' (17 + 32 = 49).
void Put(std::string &Out, char Tag, const std::string &Value)
{
    Out += Tag;
    Out += static_cast<char>(tochar(static_cast<uint8_t>(Value.size())));
    Out += Value;
}

// The digits of Text[At..At+N) as a number, or -1 when one is no digit.
int Digits(std::string_view Text, std::size_t At, std::size_t N)
{
    // Text that is too short counts as bad digits, so callers may pass a time of any length.
    if (At + N > Text.size())
        return -1;
    int V = 0;
    for (std::size_t I = At; I < At + N; ++I) {
        if (Text[I] < '0' || Text[I] > '9')
            return -1;
        V = V * 10 + (Text[I] - '0');
    }
    return V;
}

// A length no file can have (beyond what a signed 64-bit size holds) is no
// length at all.
std::optional<std::uint64_t> Number(std::string_view Text)
{
    constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Nineteen digits stay below 2^64, so V cannot wrap before it is compared with kMax.
    if (Text.empty() || Text.size() > 19)
        return std::nullopt;
    std::uint64_t V = 0;
    for (const char C : Text) {
        if (C < '0' || C > '9')
            return std::nullopt;
        V = V * 10 + static_cast<std::uint64_t>(C - '0');
    }
    return V <= kMax ? std::optional<std::uint64_t>(V) : std::nullopt;
}

} // namespace

std::string BuildAttributes(const TFileAttributes &A)
{
    std::string Out;
    if (!A.System.empty())
        Put(Out, kAttrSystem, A.System);
    if (A.Text)
        Put(Out, kAttrType, *A.Text ? "AMJ" : "B8");
    if (A.Modified)
        Put(Out, kAttrDate, FormatAttributeDate(*A.Modified));
    if (A.Length) {
        // Rounds up: 1025 bytes give 2, and an empty file gives 0.
        Put(Out, kAttrLengthK, std::to_string((*A.Length + 1023) / 1024));
        Put(Out, kAttrLengthExact, std::to_string(*A.Length));
    }
    return Out;
}

TFileAttributes ParseAttributes(std::string_view Field)
{
    TFileAttributes A;
    std::optional<std::uint64_t> InK;
    std::size_t I = 0;
    while (I + 2 <= Field.size()) {
        const char Tag = Field[I];
        const std::size_t N = unchar(static_cast<uint8_t>(Field[I + 1]));
        // unchar wraps, so a length character below a space comes out as 224 or more and is caught
        // here too. Past a bad length the next tag cannot be found, so parsing ends with what it
        // has.
        if (N > 94 || I + 2 + N > Field.size())
            break;
        const std::string_view Value = Field.substr(I + 2, N);
        I += 2 + N;
        switch (Tag) {
        case kAttrType:
            // Only the first character decides; another letter leaves Text unset rather than
            // binary.
            if (!Value.empty() && (Value[0] == 'A' || Value[0] == 'B'))
                A.Text = Value[0] == 'A';
            break;
        case kAttrDate:
            if (auto D = ParseAttributeDate(Value))
                A.Modified = D;
            break;
        case kAttrLengthExact:
            if (auto L = Number(Value)) {
                A.Length = L;
                A.LengthTag = kAttrLengthExact;
            }
            break;
        case kAttrSystem: A.System = std::string(Value); break;
        case kAttrLengthK:
            // Below 2^53 the product with 1024 stays under 2^63, the same bound Number keeps.
            if (auto L = Number(Value); L && *L < (std::uint64_t{1} << 53))
                InK = *L * 1024;
            break;
        default: break;
        }
    }
    // Decided after the loop, so the exact length wins whichever order the two came in.
    if (!A.Length && InK) {
        A.Length = InK;
        A.LengthTag = kAttrLengthK;
    }
    return A;
}

std::string FormatAttributeDate(std::int64_t Seconds)
{
    const auto T = static_cast<std::time_t>(Seconds);
    std::tm Local{};
    if (!::localtime_r(&T, &Local))
        return {};
    char Text[32];
    const std::size_t N = std::strftime(Text, sizeof Text, "%Y%m%d %H:%M:%S", &Local);
    return std::string(Text, N);
}

std::optional<std::int64_t> ParseAttributeDate(std::string_view Text)
{
    // yyyymmdd or yymmdd (19yy), then optionally " hh:mm" and ":ss".
    const std::size_t Space = Text.find(' ');
    const std::string_view Day = Text.substr(0, Space);
    int Year = 0;
    std::size_t At = 0;
    if (Day.size() == 8) {
        Year = Digits(Day, 0, 4);
        At = 4;
    } else if (Day.size() == 6) {
        // Two-digit years as POSIX reads them: 69..99 the 1900s, 00..68 the 2000s.
        Year = Digits(Day, 0, 2);
        // A failed Digits must stay -1: added to 2000 it would pass as 1999.
        Year = Year < 0 ? -1 : (Year >= 69 ? 1900 : 2000) + Year;
        At = 2;
    } else {
        return std::nullopt;
    }
    const int Month = Digits(Day, At, 2), Date = Digits(Day, At + 2, 2);
    if (Year < 0 || Month < 1 || Month > 12 || Date < 1 || Date > 31)
        return std::nullopt;
    int Hour = 0, Minute = 0, Second = 0;
    if (Space != std::string_view::npos) {
        const std::string_view Time = Text.substr(Space + 1);
        Hour = Digits(Time, 0, 2);
        Minute = Time.size() >= 5 && Time[2] == ':' ? Digits(Time, 3, 2) : -1;
        // "12:30" gets 0 seconds, while "12:30:" or "12:30:5" is rejected; characters after the
        // seconds are ignored.
        Second = Time.size() >= 8 && Time[5] == ':' ? Digits(Time, 6, 2) : (Time.size() == 5 ? 0 : -1);
        if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 60)
            return std::nullopt;
    }
    std::tm Local{};
    Local.tm_year = Year - 1900;
    Local.tm_mon = Month - 1;
    Local.tm_mday = Date;
    Local.tm_hour = Hour;
    Local.tm_min = Minute;
    Local.tm_sec = Second;
    // Lets mktime work out whether daylight saving applied on that date; 0 would shift summer
    // times by an hour.
    Local.tm_isdst = -1;
    const std::time_t T = std::mktime(&Local);
    if (T == static_cast<std::time_t>(-1))
        return std::nullopt;
    return static_cast<std::int64_t>(T);
}

bool AttributesRefused(std::string_view Reply) { return !Reply.empty() && Reply[0] == 'N'; }

} // namespace nuxkerm
