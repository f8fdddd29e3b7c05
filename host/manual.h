// The manual: one source (host/manual.txt) from which both the man page
// nuxkerm(1) and the text of --help are made, so that the two cannot tell
// different stories.
//
// The source's first line is "NAME - summary". A line "# TITLE" starts a
// section, "# TITLE [help]" one that --help shows too. In a section, a line
// "= TERM" starts an item whose text is the lines after it; lines indented
// by four spaces are an example, kept as they are; other lines are
// paragraphs, ended by a blank line. "@NAME@" stands for a value the build
// or the program fills in.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuxkerm::host {

struct ManualBlock {
    enum class Kind { Paragraph, Item, Example };
    Kind What = Kind::Paragraph;
    std::string Term;               // items only
    std::vector<std::string> Lines; // as written, without the indent of an example
};

struct ManualSection {
    std::string Title;
    bool InHelp = false;
    std::vector<ManualBlock> Blocks;
};

struct Manual {
    std::string Name;
    std::string Summary;
    std::vector<ManualSection> Sections;
};

using ManualValues = std::span<const std::pair<std::string_view, std::string>>;

// Source with each "@NAME@" of Values replaced by its value.
std::string ExpandManual(std::string_view Source, ManualValues Values);

Manual ParseManual(std::string_view Source);

// The sections marked [help], as the program prints them: the synopsis as
// "Usage:" lines, the summary, then each section with its items in two
// columns, wrapped to 78 columns.
std::string HelpText(const Manual &M);

// The man page in roff (man macros), for man(1).
std::string ManPage(const Manual &M, std::string_view Version, std::string_view Date);

// The manual of this program, its values filled in (the speeds, the
// installed paths).
const Manual &ProgramManual();

} // namespace nuxkerm::host
