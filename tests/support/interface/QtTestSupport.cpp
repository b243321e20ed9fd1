#include "support/interface/QtTestSupport.h"

#include <cstdlib>

#include <QApplication>

#include "platform/foundation/RunLoop.h"

namespace testing_support {

void ensureQtApplication()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "interface-tests";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static auto* application = new QApplication(argc, argv); // lives as long as the test process
    (void)application;
}

void pumpEvents()
{
    constexpr int kQuietRounds = 2;
    constexpr int kMaximumRounds = 1000;
    int quiet = 0;
    for (int round = 0; round < kMaximumRounds && quiet < kQuietRounds; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const auto ran = foundation::RunLoop::main().runUntilIdle();
        quiet = ran == 0 && !foundation::RunLoop::main().hasPendingWork() ? quiet + 1 : 0;
    }
}

} // namespace testing_support
