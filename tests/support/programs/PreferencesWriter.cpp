// A second program for the preferences tests: it opens a suite, writes its own keys while reading
// the peer's, and then checks that it sees every key the peer wrote. Driven over standard input:
//
//   preferences_writer <suite> <prefix> <count> <peer prefix>
//
// waits for a line ("go"), writes <prefix>-0 .. <prefix>-<count-1> (the integer i under key i),
// prints "written", waits for a second line, reads <peer prefix>-0 .. through the same object and
// prints "missing <n>". It ends without closing anything (std::_Exit), as a killed program would,
// so the parent also learns that every write was on disk without a synchronise step.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/foundation/ProcessSignals.h"
#include "platform/foundation/UserDefaults.h"

int main(int argc, char** argv)
{
    // As every program of ours: a file-size limit fails a write instead of killing the program.
    foundation::ProcessSignals::ignoreFileSizeSignal();
    if (argc != 5)
        return 2;
    std::string suiteName = argv[1];
    std::string prefix = argv[2];
    int count = std::atoi(argv[3]);
    std::string peer = argv[4];

    auto defaults = foundation::UserDefaults::suite(suiteName);
    if (!defaults || !(*defaults)->isPersistent())
        return 3;

    std::string line;
    if (!std::getline(std::cin, line))
        return 4;
    for (int i = 0; i < count; ++i) {
        (*defaults)->set(prefix + "-" + std::to_string(i), foundation::PropertyList(i));
        // Reading between writes makes this side reload whenever the peer has committed.
        (void)(*defaults)->object(peer + "-" + std::to_string(i));
    }
    std::cout << "written" << std::endl;

    if (!std::getline(std::cin, line))
        return 5;
    int missing = 0;
    for (int i = 0; i < count; ++i) {
        auto value = (*defaults)->object(peer + "-" + std::to_string(i));
        if (!value || value->integer() != i)
            ++missing;
    }
    std::cout << "missing " << missing << std::endl;
    std::fflush(stdout);
    std::_Exit(missing == 0 ? 0 : 1);
}
