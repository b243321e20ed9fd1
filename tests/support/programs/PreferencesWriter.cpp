// A second program for the preferences tests: it opens a suite, writes its own keys while reading
// the peer's, and then checks that it sees every key the peer wrote. Driven over standard input:
//
//   preferences_writer <suite> <prefix> <count> <peer prefix>
//
// waits for a line ("go"), writes <prefix>-0 .. <prefix>-<count-1> (the integer i under key i),
// stores them (synchronize: a write that met the peer's lock is retried), prints "written", waits
// for a second line, reads <peer prefix>-0 .. through the same object and prints "missing <n>". It
// ends without closing anything or running its exit handlers (std::_Exit), as a killed program
// would, so the parent also learns that what it stored is on disk.
//
//   preferences_writer <suite> --set <key> <integer, or "nan">
//
// sets the key (to a real NaN for "nan"), prints "set <value read back>", waits for a line and ends as programs do (returning
// from main), so that what is still waiting for the database is stored, or named, at exit.

#include <cmath>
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
    if (argc == 5 && std::string(argv[2]) == "--set") {
        auto defaults = foundation::UserDefaults::suite(argv[1]);
        if (!defaults)
            return 3;
        const std::string given = argv[4];
        if (given == "nan")
            (*defaults)->set(argv[3], foundation::PropertyList(std::nan("")));
        else
            (*defaults)->set(argv[3], foundation::PropertyList(std::atoll(given.c_str())));
        auto value = (*defaults)->object(argv[3]);
        std::string read = "nothing";
        if (value && value->integer())
            read = std::to_string(*value->integer());
        else if (value && value->real() && std::isnan(*value->real()))
            read = "nan";
        std::cout << "set " << read << std::endl;
        std::string line;
        std::getline(std::cin, line);
        return 0;
    }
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
    if (!(*defaults)->synchronize(std::chrono::seconds(30)))
        return 6;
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
