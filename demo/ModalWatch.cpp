#include "demo/ModalWatch.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace demo {
namespace {

constexpr int kPollMs = 10;
// A platform that never activates windows (none known) gets its modal window handled after
// this many polls, so that the step still ends.
constexpr int kPollsUntilActive = 500;

}  // namespace

bool withModal(const std::function<void()>& step, const std::function<void(QWidget&)>& handle) {
    bool appeared = false;
    int pollsWhileInactive = 0;
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        // The window is handled once it is active: by then it has been shown, has the focus
        // and has done the work it does on showing, whatever the machine's load.
        if (!modal->isActiveWindow() && ++pollsWhileInactive < kPollsUntilActive) return;
        poll.stop();
        appeared = true;
        if (handle) handle(*modal);
        if (modal->isVisible()) modal->close();
    });
    poll.start();
    step();
    return appeared;
}

}  // namespace demo
