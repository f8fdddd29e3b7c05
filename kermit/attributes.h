// The file attributes packet ('A'): what a sender tells of a file between its
// header and its data, and the receiver's answer. Its data field is a run of
// attributes, each a tag character, tochar(length) and that many characters
// of value, all printable and sent as they are, without the prefixes of
// other fields. Used only when both sides' Send-Init capabilities offer it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuxkerm {

inline constexpr char kAttrLengthK = '!';   // length in units of 1024 bytes, rounded up
inline constexpr char kAttrType = '"';      // 'A' text, 'B' binary (then '8': 8-bit)
inline constexpr char kAttrDate = '#';      // "yyyymmdd hh:mm:ss", the sender's local time
inline constexpr char kAttrLengthExact = '1'; // length in bytes
inline constexpr char kAttrSystem = '.';    // the sender's system type

// The system type of this side, in attributes and the Send-Init: UNIX.
// Kermits of a like system take it for a compatible file system and then
// send names as they are and files in binary.
inline constexpr std::string_view kOwnSystemId = "U1";

struct TFileAttributes {
    std::optional<std::uint64_t> Length; // bytes; from '1', else '!' times 1024
    char LengthTag = 0;                   // the tag Length came with
    std::optional<std::int64_t> Modified; // seconds since the epoch
    std::optional<bool> Text;
    std::string System;                   // the sender's system type; empty: not told
};

// The field a sender of the file builds: its system, type, date and length.
std::string BuildAttributes(const TFileAttributes &A);

// What a received field says. Attributes of other tags, values that do not
// parse and an attribute cut off by the end of the field are ignored.
TFileAttributes ParseAttributes(std::string_view Field);

// The date as "yyyymmdd hh:mm:ss" in local time, and back; nothing for a
// text that is no such date ("yymmdd" and a missing time or one without
// seconds are taken too).
std::string FormatAttributeDate(std::int64_t Seconds);
std::optional<std::int64_t> ParseAttributeDate(std::string_view Text);

// The receiver's answer in the acknowledgement: empty or "Y" accepts the
// file; "N" and the tags of the attributes that made it refuse.
bool AttributesRefused(std::string_view Reply);

} // namespace nuxkerm
