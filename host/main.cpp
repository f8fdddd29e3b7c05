// nuxkerm: Kermit file transfer from the command line, through the library's
// exports.
#include <iostream>
#include <string_view>
#include <vector>

#include "host/commands.h"
#include "host/options.h"

int main(int argc, char **argv)
{
    using namespace nuxkerm::host;
    // With argc 0 both ends are argv, so the list is empty instead of a range that runs backwards.
    const std::vector<std::string_view> Args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParseResult Parsed = ParseOptions(Args);

    if (const auto *Error = std::get_if<UsageError>(&Parsed)) {
        std::cerr << "nuxkerm: " << Error->Message << "\nTry 'nuxkerm --help'.\n";
        return ExitUsage;
    }
    if (const auto *Request = std::get_if<InfoRequest>(&Parsed)) {
        std::cout << (*Request == InfoRequest::Help ? UsageText() : "nuxkerm " NUXKERM_VERSION "\n");
        return ExitDone;
    }
    // std::get throws if the variant holds anything but Options, so the usage error and the
    // information request must have returned before this.
    return RunCommand(std::get<Options>(Parsed), std::cout, std::cerr);
}
