// Files to send through the peers, all made the same way on every run, and a
// byte-for-byte comparison for what arrives.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace nuxkerm::interop {

// Enough bytes for more than 64 full 990-byte packets, so that the sequence
// numbers of the data packets wrap from 63 to 0 at least once.
constexpr std::size_t SequenceWrapBytes = 100 * 1024;

// Text: lines of words ending in LF, as a text file on this system has.
std::string TextContents(std::size_t Size);
// Binary: every block of 256 bytes holds each byte value once, in an order
// drawn from a fixed seed; a last partial block takes the first of its order.
std::string BinaryContents(std::size_t Size);

// The size of Contents in data fields with every control character (0..31,
// 127, their 8-bit twins and 255) and the prefix '#' (with its twin 163)
// prefixed, as a peer without windows gets them: two characters each.
std::size_t AllPrefixedSize(const std::string &Contents);

void WriteFile(const std::filesystem::path &Path, const std::string &Contents);
std::string ReadFile(const std::filesystem::path &Path);

// Empty when the two files hold the same bytes; otherwise what differs (a
// missing file, the sizes, the first differing offset).
std::optional<std::string> FileDifference(const std::filesystem::path &Expected,
                                          const std::filesystem::path &Actual);

} // namespace nuxkerm::interop
