// COM1..COM4 for one test: the ports named present are pseudo-terminals,
// the others name a device that does not exist. The line settings a port
// was given are read back from its terminal, as the driver left them.
#pragma once

#include <termios.h>

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "pty_end.h"
#include "scoped_env.h"

namespace nuxkerm::test {

class ComPorts {
public:
    explicit ComPorts(std::initializer_list<int> Present)
    {
        for (const int N : Present)
            ports_.at(N - 1) = testing::PtyEnd::Open();
        for (int N = 1; N <= 4; ++N) {
            const std::string Path = ports_[N - 1] ? ports_[N - 1]->Path() : "/nonexistent/nuxkerm-com" + std::to_string(N);
            env_.push_back(std::make_unique<testing::ScopedEnv>(Variable(N), Path));
        }
    }
    ComPorts(const ComPorts &) = delete;
    ComPorts &operator=(const ComPorts &) = delete;

    // True when this process can open COMn now: it is there and no one
    // holds it.
    static bool Free(int N)
    {
        const std::string Name = "COM" + std::to_string(N);
        const int16_t Id = comm::OpenComm(Name.c_str(), 1024, 1024);
        if (Id < 0)
            return false;
        comm::CloseComm(Id);
        return true;
    }

    // The terminal settings of COMn's device (present ports only).
    termios Terminal(int N) const
    {
        termios T{};
        ::tcgetattr(ports_.at(N - 1)->OwnSlave(), &T);
        return T;
    }

    speed_t Speed(int N) const
    {
        const termios T = Terminal(N);
        return cfgetospeed(&T);
    }

private:
    static std::string Variable(int N) { return "NUXKERM_COM" + std::to_string(N); }

    std::array<std::optional<testing::PtyEnd>, 4> ports_;
    std::vector<std::unique_ptr<testing::ScopedEnv>> env_; // COM1..COM4 as they were, back at the end
};

} // namespace nuxkerm::test
